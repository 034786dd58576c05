/*
 * Judges a run of packets against a set of rules and keeps, per rule, what was decided, broken or
 * left undecided. packet() passes each packet to one of three judges by the rule's kind:
 * invariant(), phase() or response(). What spans several packets waits in the rule's State until
 * it can be decided, and findings are counted, stored and announced in add(). Packets must come in
 * order of time. gap() belongs between the packets around an interruption and finish() after the
 * last one, because both report what is still open.
 */
#include "rule_checker.h"

#include "appliance_status.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vantor::core {

namespace {

// Walks the condition's tree from node at; children are indexes into the same node list. Truth is
// a number here: comparisons, And, Or and Not give 0 or 1, while a bare value counts as true when
// it is not 0, so a lone temperature holds at 20 and fails at 0.
std::int32_t evaluate(const Condition& c, int at, const RegisterImage& image) {
    const RuleNode& n = c.nodes[std::size_t(at)];
    using K = RuleNode::Kind;
    switch (n.kind) {
    case K::Constant:
        return n.constant;
    case K::Value:
        return ruleValueOf(c.values[std::size_t(n.value)], image);
    // Has to return before both children are read further down: the parser gives Not a right child
    // of -1, which is no index.
    case K::Not:
        return evaluate(c, n.left, image) == 0;
    case K::And:
        return evaluate(c, n.left, image) != 0 && evaluate(c, n.right, image) != 0;
    case K::Or:
        return evaluate(c, n.left, image) != 0 || evaluate(c, n.right, image) != 0;
    default:
        break;
    }
    const std::int32_t a = evaluate(c, n.left, image), b = evaluate(c, n.right, image);
    switch (n.kind) {
    case K::Less:
        return a < b;
    case K::LessEqual:
        return a <= b;
    case K::Greater:
        return a > b;
    case K::GreaterEqual:
        return a >= b;
    case K::Equal:
        return a == b;
    // The last comparison the parser builds, NotEqual, ends here.
    default:
        return a != b;
    }
}

// All needed columns must be present. With one of two missing, a condition is not judged even
// where the other column would settle an "or".
bool knows(const RulePacket& p, const Condition& c) { return (p.known & c.needs) == c.needs; }

// The names a condition reads, as the rule wrote them.
QStringList namesOf(const Condition& c) {
    QStringList names;
    for (const RuleValue& v : c.values)
        names << v.name;
    return names;
}

// These kinds go through phase() and need the wash mode and sub-mode on top of what their
// condition reads.
bool isPhaseRule(Rule::Kind k) {
    return k == Rule::Kind::PhaseAlways || k == Rule::Kind::PhaseReaches || k == Rule::Kind::PhaseAtMost ||
           k == Rule::Kind::PhaseAtLeast;
}

// "Wash 3 ": the phase a finding is about, by the name the logs give its wash mode.
QString phaseName(int mode, int sub) {
    // A mode past the table of names still gets a readable text, such as "mode 9".
    const QString name = mode < int(kWashModeNames.size()) ? QString::fromLatin1(kWashModeNames[std::size_t(mode)])
                                                           : QStringLiteral("mode %1").arg(mode);
    return QStringLiteral("%1 %2").arg(name).arg(sub);
}

// Both B6 and B7 are asked for, even when the rule names no sub-mode.
constexpr std::uint32_t kPhaseNeeds = 1u << (rule_known::kB0 + 6) | 1u << (rule_known::kB0 + 7);

}  // namespace

bool ruleHolds(const Condition& c, const RegisterImage& image) { return evaluate(c, c.root, image) != 0; }

QString ruleValuesText(const Rule& rule, const RuleFinding& f) {
    const auto text = [](std::int32_t v) { return v == kUnknownValue ? QStringLiteral("?") : QString::number(v); };
    QStringList parts;
    // Snapshots follow the order of rule.values, so index k means the same value in both. A
    // snapshot can be shorter: finish() reports a rule whose columns never came with two empty
    // ones, and its values then read "?".
    for (std::size_t k = 0; k < rule.values.size(); ++k) {
        const std::int32_t a = k < f.first.values.size() ? f.first.values[k] : kUnknownValue;
        const std::int32_t b = k < f.last.values.size() ? f.last.values[k] : kUnknownValue;
        // A range needs two different packets and two different values; 76 at both ends gives just
        // "temperature 76".
        parts << (a == b || f.first.packet == f.last.packet
                      ? QStringLiteral("%1 %2").arg(rule.values[k].name, text(a))
                      : QStringLiteral("%1 %2 to %3").arg(rule.values[k].name, text(a), text(b)));
    }
    return parts.join(QStringLiteral(", "));
}

QString ruleDurationText(double seconds) {
    if (seconds < 60) {
        // Rounded to tenths before printing: 1.26 s is 12.6 tenths, becomes 13 and reads "1.3 s".
        const double tenths = std::round(seconds * 10) / 10;
        return QStringLiteral("%1 s").arg(tenths, 0, 'g', 6);
    }
    const auto whole = static_cast<long long>(std::llround(seconds));
    // 7325 s gives h = 2, m = 122 % 60 = 2 and s = 5, so "2 h 2 min 5 s". Zero minutes are dropped
    // beside hours: 3605 s reads "1 h 5 s".
    const long long h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
    QString text = h > 0 ? QStringLiteral("%1 h").arg(h) : QString();
    if (m > 0 || h == 0)
        text += QStringLiteral("%1%2 min").arg(text.isEmpty() ? QString() : QStringLiteral(" ")).arg(m);
    if (s > 0)
        text += QStringLiteral(" %1 s").arg(s);
    return text;
}

// rules_ is the checker's own copy, and the three lists share one index per rule. Taking both
// sizes from rules_ works because it is declared before the other two, and members are built in
// order of declaration.
RuleChecker::RuleChecker(const RuleSet& rules) : rules_(rules.rules()), outcomes_(rules_.size()), states_(rules_.size()) {}

// What a packet must carry for the rule to judge anything in it.
std::uint32_t RuleChecker::needs(const Rule& r) {
    // finish() compares this mask with the columns the run carried.
    std::uint32_t n = r.condition.needs | r.trigger.needs;
    if (r.kind == Rule::Kind::RespondChanges)
        n |= ruleValueNeeds(r.changing);
    if (isPhaseRule(r.kind))
        n |= kPhaseNeeds;
    return n;
}

// A violation that is still running is not in broken yet; closeViolation() adds it when it ends.
bool RuleChecker::anyBroken() const {
    return std::any_of(outcomes_.begin(), outcomes_.end(), [](const RuleOutcome& o) { return o.broken > 0; });
}

// Keeps the order of the rule's value list. A value the packet did not carry becomes
// kUnknownValue, whatever the image holds in its place.
RuleSnapshot RuleChecker::snapshot(std::size_t i, const RulePacket& p) const {
    RuleSnapshot s{p.number, p.time, {}};
    s.values.reserve(rules_[i].values.size());
    for (const RuleValue& v : rules_[i].values) {
        const std::uint32_t needs = ruleValueNeeds(v);
        s.values.push_back((p.known & needs) == needs ? ruleValueOf(v, p.image) : kUnknownValue);
    }
    return s;
}

void RuleChecker::add(std::size_t i, bool broken, RuleSnapshot first, RuleSnapshot last, const QString& why) {
    RuleOutcome& o = outcomes_[i];
    // Counted before the limit is checked, so the totals stay exact when the list is full: the
    // 201st finding raises unlisted and still reaches found.
    ++(broken ? o.broken : o.undecided);
    if (o.findings.size() >= kKeptFindings) {
        ++o.unlisted;
        if (found)
            found(i, RuleFinding{broken, std::move(first), std::move(last), why});
        return;
    }
    o.findings.push_back({broken, std::move(first), std::move(last), why});
    // The listener gets a reference into the list, which a later finding may move, so it has to
    // copy what it wants to keep.
    if (found)
        found(i, o.findings.back());
}

void RuleChecker::packet(const RulePacket& p) {
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        const Rule& r = rules_[i];
        if (r.kind == Rule::Kind::Always)
            invariant(i, r.condition, p);
        else if (isPhaseRule(r.kind))
            phase(i, p);
        else
            response(i, p);
    }
    // Stored only after the rules have judged p: response() closes an expired trigger with the
    // packet before this one.
    previous_ = p;
    havePrevious_ = true;
    knownAnywhere_ |= p.known;
}

void RuleChecker::gap() {
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        closeViolation(i);
        State& s = states_[i];
        if (s.stretch.active)
            endStretch(i, nullptr, QStringLiteral("cut off by a gap"));
        // From here the rule has seen nothing outside its phase, so a phase already running at the
        // next packet counts as begun earlier. With previousTrigger emptied, a trigger that holds
        // at that packet is no change from false to true.
        s.segmentSawOther = false;
        s.segmentStartWhy = QStringLiteral("began before the gap's end");
        s.previousTrigger.reset();
        cutPending(i, QStringLiteral("cut off by a gap before it could be decided"));
    }
}

void RuleChecker::finish() {
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        // A rule over a column the run never had is no rule that holds.
        const std::uint32_t missing = needs(rules_[i]) & ~knownAnywhere_;
        // A response rule whose reaction column never came already has undecided findings that say
        // so; this one is for rules that would otherwise stay silent.
        if (missing != 0 && outcomes_[i].checked == 0 && outcomes_[i].findings.empty()) {
            QStringList names;
            for (const RuleValue& v : rules_[i].values)
                if ((ruleValueNeeds(v) & missing) != 0)
                    names << v.name;
            if ((kPhaseNeeds & missing) != 0 && isPhaseRule(rules_[i].kind))
                names << QStringLiteral("wash mode and sub-mode (B6, B7)");
            names.removeDuplicates();
            add(i, false, {}, {}, QStringLiteral("no packet of the run carries %1").arg(names.join(QStringLiteral(", "))));
        }
        closeViolation(i);
        if (states_[i].stretch.active)
            endStretch(i, nullptr, QStringLiteral("cut off by the run's end"));
        cutPending(i, QStringLiteral("cut off by the run's end before it could be decided"));
    }
}

// Each stretch of packets that break the condition is one violation; a packet without the
// condition's names, a gap and the end close it.
void RuleChecker::invariant(std::size_t i, const Condition& c, const RulePacket& p) {
    State& s = states_[i];
    // Used for Always rules and, from phase(), for PhaseAlways. A packet without the names is not
    // counted as checked and splits a violation: 5 and 6 broken, 7 without the column and 8 broken
    // give two findings.
    if (!knows(p, c)) {
        closeViolation(i);
        return;
    }
    ++outcomes_[i].checked;
    if (ruleHolds(c, p.image)) {
        closeViolation(i);
        return;
    }
    if (!s.violating) {
        s.violating = true;
        s.violationFirst = snapshot(i, p);
    }
    // The whole packet is kept and its snapshot is built at the close, so a long violation does
    // not build one per packet.
    s.violationLast = p;
}

void RuleChecker::closeViolation(std::size_t i) {
    State& s = states_[i];
    if (!s.violating)
        return;
    s.violating = false;
    // Taken from the packet numbers: first 120 and last 124 make 5 packets. This needs numbers
    // without holes inside a violation.
    const std::uint64_t count = s.violationLast.number - s.violationFirst.packet + 1;
    add(i, true, std::move(s.violationFirst), snapshot(i, s.violationLast),
        count == 1 ? QStringLiteral("1 packet") : QStringLiteral("%1 packets").arg(count));
}

// Follows one stretch of successive packets in the rule's phase: opens it at the first match,
// updates it and has endStretch() judge it. PhaseAlways is judged packet by packet in invariant();
// its stretch only marks where a violation has to close.
void RuleChecker::phase(std::size_t i, const RulePacket& p) {
    const Rule& r = rules_[i];
    State& s = states_[i];
    Stretch& st = s.stretch;
    if ((p.known & kPhaseNeeds) != kPhaseNeeds) {
        // Which phase this is cannot be told: what was followed ends here undecided.
        closeViolation(i);
        if (st.active)
            endStretch(i, nullptr, QStringLiteral("cut off by a packet without the wash mode"));
        s.segmentSawOther = false;
        s.segmentStartWhy = QStringLiteral("began before a packet without the wash mode");
        return;
    }
    const int mode = p.image.regBytes[6], sub = p.image.regBytes[7];
    // A negative washMode or subMode matches whatever the packet has. With washMode 3 and subMode
    // -1, going from sub-mode 0 to 5 stays in the same stretch.
    const bool matches = r.washMode < 0 || (mode == r.washMode && (r.subMode < 0 || sub == r.subMode));
    // Another phase of "any phase" ends the stretch as a phase that is left does.
    if (st.active && (!matches || (r.washMode < 0 && (mode != st.washMode || sub != st.subMode))))
        endStretch(i, &p, {});
    if (!matches) {
        // A stretch that opens after this packet has a start that was seen, which is what
        // cleanStart records.
        s.segmentSawOther = true;
        closeViolation(i);
        return;
    }
    if (!st.active) {
        st.active = true;
        st.cleanStart = s.segmentSawOther;
        st.startWhy = s.segmentStartWhy;
        st.first = snapshot(i, p);
        st.washMode = mode;
        st.subMode = sub;
        st.reached = false;
        // Starting from the far ends lets the first value set both bounds. A value no packet
        // carried keeps lowest above highest, and spanText() leaves it out by that sign.
        st.lowest.assign(r.values.size(), INT32_MAX);
        st.highest.assign(r.values.size(), INT32_MIN);
    }
    st.last = p;
    // The range is needed only for a phase that did not reach its condition, so tracking stops
    // once it has.
    if (r.kind == Rule::Kind::PhaseReaches && !st.reached)
        for (std::size_t k = 0; k < r.values.size(); ++k) {
            const std::uint32_t needs = ruleValueNeeds(r.values[k]);
            if ((p.known & needs) != needs)
                continue;
            const std::int32_t v = ruleValueOf(r.values[k], p.image);
            st.lowest[k] = std::min(st.lowest[k], v);
            st.highest[k] = std::max(st.highest[k], v);
        }
    if (r.kind == Rule::Kind::PhaseAlways)
        invariant(i, r.condition, p);
    else if (r.kind == Rule::Kind::PhaseReaches && !st.reached && knows(p, r.condition) && ruleHolds(r.condition, p.image))
        st.reached = true;
}

// next: the first packet after the stretch, whose time ends it; null when a gap, a packet
// without the wash mode or the run's end cuts it off (cutWhy) after its last packet.
// "Wash 3 ", or "Wash " for a rule about every Wash, whatever its sub-mode.
QString RuleChecker::phaseText(std::size_t i, const Stretch& st) const {
    const Rule& r = rules_[i];
    // section() drops the last word, turning "Wash 3" into "Wash". For "any phase" the sub-mode
    // stays, as it tells which stretch is meant.
    const QString name = phaseName(st.washMode, st.subMode);
    return (r.washMode >= 0 && r.subMode < 0 ? name.section(QLatin1Char(' '), 0, -2) : name) + QLatin1Char(' ');
}

// " (temperature 15 to 22)": the range each value went through in the stretch.
QString RuleChecker::spanText(std::size_t i, const Stretch& st) const {
    QStringList parts;
    const Rule& r = rules_[i];
    for (std::size_t k = 0; k < r.values.size() && k < st.lowest.size(); ++k)
        if (st.lowest[k] <= st.highest[k])
            parts << (st.lowest[k] == st.highest[k]
                          ? QStringLiteral("%1 %2 throughout").arg(r.values[k].name).arg(st.lowest[k])
                          : QStringLiteral("%1 %2 to %3").arg(r.values[k].name).arg(st.lowest[k]).arg(st.highest[k]));
    return parts.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(parts.join(QStringLiteral(", ")));
}

// Judges a finished stretch. It is whole when both its start and its end were seen; a part is
// still decided where unseen time could not change the answer, and is undecided otherwise.
void RuleChecker::endStretch(std::size_t i, const RulePacket* next, const QString& cutWhy) {
    const Rule& r = rules_[i];
    State& s = states_[i];
    Stretch& st = s.stretch;
    st.active = false;
    if (r.kind == Rule::Kind::PhaseAlways) {
        closeViolation(i);
        return;
    }
    // A stretch of "any phase" that another phase ends starts the next one cleanly.
    s.segmentSawOther = s.segmentSawOther || next != nullptr;
    // With packets from 100 s to 160 s and the next at 161 s, the stretch lasted 61 s; cut off
    // after 160 s, it counts 60 s.
    const double end = next ? next->time : st.last.time;
    const double lasted = end - st.first.time;
    const bool whole = st.cleanStart && next != nullptr;
    // When both ends are missing, the reason for the missing start is given.
    const QString partWhy = phaseText(i, st) + (!st.cleanStart ? st.startWhy : cutWhy);
    const auto finding = [&](bool broken, const QString& why) { add(i, broken, st.first, snapshot(i, st.last), why); };
    switch (r.kind) {
    case Rule::Kind::PhaseAtMost:
        // A part that is already too long is broken: 41 min seen against a limit of 40 can only
        // have been more, hence "at least".
        if (lasted > r.seconds) {
            ++outcomes_[i].checked;
            finding(true, QStringLiteral("%1lasted %2%3, at most %4")
                              .arg(phaseText(i, st))
                              .arg(whole ? QString() : QStringLiteral("at least "), ruleDurationText(lasted),
                                   ruleDurationText(r.seconds)));
        } else if (whole) {
            ++outcomes_[i].checked;
        } else {
            finding(false, QStringLiteral("%1; %2 seen").arg(partWhy, ruleDurationText(lasted)));
        }
        break;
    case Rule::Kind::PhaseAtLeast:
        // A part that is already long enough passes. A shorter one fails only when whole, since
        // the unseen time might have filled it up.
        if (lasted >= r.seconds) {
            ++outcomes_[i].checked;
        } else if (whole) {
            ++outcomes_[i].checked;
            finding(true, QStringLiteral("%1lasted %2, at least %3")
                              .arg(phaseText(i, st), ruleDurationText(lasted), ruleDurationText(r.seconds)));
        } else {
            finding(false, QStringLiteral("%1; %2 seen").arg(partWhy, ruleDurationText(lasted)));
        }
        break;
    case Rule::Kind::PhaseReaches:
        // Reaching the condition once settles it for a part too; not reaching it proves something
        // only over a whole stretch.
        if (st.reached) {
            ++outcomes_[i].checked;
        } else if (whole) {
            ++outcomes_[i].checked;
            finding(true,
                    QStringLiteral("%1never reached in %2%3").arg(phaseText(i, st), ruleDurationText(lasted), spanText(i, st)));
        } else {
            finding(false, QStringLiteral("not reached%1; %2").arg(spanText(i, st), partWhy));
        }
        break;
    default:
        break;
    }
}

// The order matters: triggers whose time ran out before this packet are closed first, then a new
// trigger is noted, then the packet is tried as the response to those pending, its own included.
void RuleChecker::response(std::size_t i, const RulePacket& p) {
    const Rule& r = rules_[i];
    State& s = states_[i];
    // What this packet comes too late for.
    while (!s.pending.empty() && s.pending.front().deadline < p.time) {
        // Triggers of one rule wait equally long and time never goes back, so the front one
        // expires first. A packet exactly at the deadline is still in time.
        Obligation& o = s.pending.front();
        if (!o.judged) {
            // No packet in time said whether the response came: a log without its column.
            const QStringList names = r.kind == Rule::Kind::RespondChanges ? QStringList{r.changing.name}
                                                                           : namesOf(r.condition);
            add(i, false, std::move(o.trigger), snapshot(i, previous_),
                QStringLiteral("no packet in time carries %1").arg(names.join(QStringLiteral(", "))));
            s.pending.erase(s.pending.begin());
            continue;
        }
        // A rise wanted from 20 that got no further than 22 reads "rose by 2" and "from 20".
        QString why;
        if (r.kind == Rule::Kind::RespondHolds)
            why = QStringLiteral("not so within %1").arg(ruleDurationText(r.seconds));
        else
            why = QStringLiteral("%1 %2 by %3 within %4, from %5")
                      .arg(r.changing.name, r.change > 0 ? QStringLiteral("rose") : QStringLiteral("fell"))
                      .arg(std::abs(o.best - *o.baseline))
                      .arg(ruleDurationText(r.seconds))
                      .arg(*o.baseline);
        ++outcomes_[i].checked;
        add(i, true, std::move(o.trigger), snapshot(i, previous_), why);
        s.pending.erase(s.pending.begin());
    }
    if (knows(p, r.trigger)) {
        const bool now = ruleHolds(r.trigger, p.image);
        // Only a change from false to true is a trigger. An empty previousTrigger does not equal
        // false, so a trigger that already holds at the first packet judged starts nothing.
        if (now && s.previousTrigger == false) {
            Obligation o;
            o.trigger = snapshot(i, p);
            o.deadline = p.time + r.seconds;
            if (r.kind == Rule::Kind::RespondChanges) {
                const std::uint32_t needs = ruleValueNeeds(r.changing);
                if ((p.known & needs) == needs)
                    o.baseline = o.best = ruleValueOf(r.changing, p.image);
            }
            // Without a starting value no change can be measured, so this is reported at once
            // instead of waiting for the deadline.
            if (r.kind == Rule::Kind::RespondChanges && !o.baseline) {
                add(i, false, o.trigger, o.trigger, QStringLiteral("no %1 at the trigger").arg(r.changing.name));
            } else {
                s.pending.push_back(std::move(o));
            }
        }
        s.previousTrigger = now;
    } else {
        s.previousTrigger.reset();
    }
    if (s.pending.empty())
        return;
    if (r.kind == Rule::Kind::RespondHolds) {
        if (!knows(p, r.condition))
            return;
        if (ruleHolds(r.condition, p.image)) {
            // One packet answers all waiting triggers, and each counts as decided.
            outcomes_[i].checked += s.pending.size();
            s.pending.clear();
        }
        for (Obligation& o : s.pending)
            o.judged = true;
        return;
    }
    const std::uint32_t needs = ruleValueNeeds(r.changing);
    if ((p.known & needs) != needs)
        return;
    const std::int32_t v = ruleValueOf(r.changing, p.image);
    const auto met = [&](Obligation& o) {
        o.best = r.change > 0 ? std::max(o.best, v) : std::min(o.best, v);
        // The trigger's own packet supplies the baseline and is no evidence of a response; a later
        // one is needed.
        o.judged = o.judged || p.number != o.trigger.packet;
        // For a change of -3 from 40, a value of 38 gives 2 < 3 and keeps waiting, while 37 gives
        // 3 and meets it.
        if (r.change > 0 ? v - *o.baseline < r.change : *o.baseline - v < -r.change)
            return false;
        ++outcomes_[i].checked;
        return true;
    };
    s.pending.erase(std::remove_if(s.pending.begin(), s.pending.end(), met), s.pending.end());
}

void RuleChecker::cutPending(std::size_t i, const QString& why) {
    State& s = states_[i];
    // previous_ is the last packet before the cut, so the finding spans from the trigger to there.
    for (Obligation& o : s.pending)
        add(i, false, std::move(o.trigger), havePrevious_ ? snapshot(i, previous_) : RuleSnapshot{}, why);
    s.pending.clear();
}

}  // namespace vantor::core
