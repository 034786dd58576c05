/*
 * Judges rules while packets arrive: each packet gets a number and a time in seconds and goes to
 * the checker, which calls back into found. There a broken rule becomes a violation with three
 * texts: an alarm object, an event line and a message. The origin fixed by the first packet with a
 * UTC time turns the rules' seconds back into wall-clock times. end lets the checker finish, which
 * belongs after the last packet.
 */
#include "live_rule_judge.h"

#include "packet_log.h"
#include "timed_capture.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>

namespace vantor {

namespace {

// Three decimals, and a point whatever the locale, as JSON needs: 12.5 becomes 12.500.
void appendNumber(std::string& out, double seconds) { out += QByteArray::number(seconds, 'f', 3).toStdString(); }

void appendText(std::string& out, const QString& text) { appendJsonString(out, text.toStdString()); }

}  // namespace

LiveRuleJudge::LiveRuleJudge(const vantor::core::RuleSet& rules)
    : rules_(rules.rules()), checker_(std::make_unique<vantor::core::RuleChecker>(rules)) {
    // The callback holds this, so the judge must stay at its address while the checker lives.
    checker_->found = [this](std::size_t rule, const vantor::core::RuleFinding& finding) { found(rule, finding); };
}

LiveRuleJudge::~LiveRuleJudge() = default;

void LiveRuleJudge::packet(const vantor::core::RegisterImage& image, std::int64_t lineMillis, std::int64_t utcMicros) {
    vantor::core::RulePacket p;
    p.number = ++packets_;
    p.image = image;
    // The line's own time comes first, then UTC counted from the origin. The first UTC time
    // without a line time starts at 0, and a packet with neither is set a fixed step after the
    // last one.
    double t = lineMillis >= 0            ? double(lineMillis) / 1000.0
               : utcMicros >= 0 && clock_ ? double(utcMicros - clockOrigin_) / 1e6
               : utcMicros >= 0           ? 0.0
                                          : last_ + double(vantor::core::kPacketLength) * 10.0 / 4800.0;
    // Fixed once, so that origin plus seconds gives UTC: a line time of 2500 ms at UTC 1000000000
    // µs puts the origin at 997500000.
    if (utcMicros >= 0 && !clock_) {
        clock_ = true;
        clockOrigin_ = utcMicros - std::llround(t * 1e6);
    }
    // A clock set back must not run the rules' time backwards.
    if (packets_ > 1)
        t = std::max(t, last_);
    // Kept after the clamp: a packet computed at 3.0 s after one at 5.0 s is also taken as 5.0 s.
    last_ = t;
    p.time = t;
    checker_->packet(p);
}

void LiveRuleJudge::gap() {
    if (packets_ > 0)
        checker_->gap();
}

void LiveRuleJudge::end() {
    if (ended_)
        return;
    ended_ = true;
    checker_->finish();
}

QString LiveRuleJudge::timeText(double seconds) const {
    if (!clock_)
        return QStringLiteral("%1 s").arg(seconds, 0, 'f', 3);
    // The offset is looked up for the moment itself, so times on either side of a clock change
    // each get their own.
    const std::int64_t utc = clockOrigin_ + std::llround(seconds * 1e6);
    return QString::fromStdString(stampAt(utc, vantor::core::utcOffsetAt(utc)).time);
}

// Writes a leading comma, so another member has to stand before it; without a clock the value is
// null.
void LiveRuleJudge::appendTime(std::string& out, const char* key, double seconds) const {
    out += ",\"";
    out += key;
    out += "\":";
    if (!clock_) {
        out += "null";
        return;
    }
    const std::int64_t utc = clockOrigin_ + std::llround(seconds * 1e6);
    appendJsonString(out, stampAt(utc, vantor::core::utcOffsetAt(utc)).localTime);
}

// Packets are numbered from 1, so a first packet of 0 points at none. The index must refer to the
// same rule set the checker was built from.
void LiveRuleJudge::found(std::size_t i, const vantor::core::RuleFinding& f) {
    // An undecided rule broke nothing; vantor-check reports those from the recorded run.
    if (!f.broken || f.first.packet == 0)
        return;
    ++violated_;
    const vantor::core::Rule& rule = rules_[i];
    const QString values = vantor::core::ruleValuesText(rule, f);
    RuleViolation v;
    v.line = rule.line;

    // Built without braces because it is used twice: wrapped as the alarm, and behind the event's
    // own members in the event line.
    std::string body = "\"rule\":";
    appendText(body, rule.text);
    body += ",\"line\":" + std::to_string(rule.line);
    appendTime(body, "start", f.first.time);
    appendTime(body, "end", f.last.time);
    body += ",\"start s\":";
    appendNumber(body, f.first.time);
    body += ",\"end s\":";
    appendNumber(body, f.last.time);
    body += ",\"first packet\":" + std::to_string(f.first.packet);
    body += ",\"last packet\":" + std::to_string(f.last.packet);
    body += ",\"why\":";
    appendText(body, f.why);
    body += ",\"values\":";
    appendText(body, values);
    v.alarm = "{" + body + "}";

    v.eventLine = "{\"event\":\"rule\",\"time\":";
    if (clock_) {
        const std::int64_t utc = clockOrigin_ + std::llround(f.first.time * 1e6);
        const Stamp stamp = stampAt(utc, vantor::core::utcOffsetAt(utc));
        appendJsonString(v.eventLine, stamp.time);
        v.eventLine += ",\"local time\":";
        appendJsonString(v.eventLine, stamp.localTime);
    } else {
        v.eventLine += "null,\"local time\":null";
    }
    v.eventLine += ",\"line time s\":";
    appendNumber(v.eventLine, f.first.time);
    v.eventLine += ",";
    v.eventLine += body;
    v.eventLine += "}\n";

    // One packet gives "packet 7 (time)", a stretch "packets 7-9 (time to time)".
    const QString where = f.first.packet == f.last.packet
                              ? QStringLiteral("packet %1 (%2)").arg(f.first.packet).arg(timeText(f.first.time))
                              : QStringLiteral("packets %1-%2 (%3 to %4)")
                                    .arg(f.first.packet)
                                    .arg(f.last.packet)
                                    .arg(timeText(f.first.time), timeText(f.last.time));
    // The texts go in with a single arg call, so a %1 inside a rule's text is not taken for a
    // place to fill.
    v.message = QStringLiteral("rule broken, line %1: %2: %3: %4%5")
                    .arg(rule.line)
                    .arg(rule.text, where, f.why, values.isEmpty() ? QString() : QStringLiteral("; ") + values);
    violations_.push_back(std::move(v));
}

}  // namespace vantor
