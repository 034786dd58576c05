/*
 * Turns rule violations into marks on a plot, by one of two ways that both append to
 * data.ruleMarks. A RunPackets collects the run's packets while the capture loads, so follow()
 * must come before loading and either marking function after it. One function judges those packets
 * against a rule set; the other reads events already written to a log and uses the packets only
 * where an event has no usable clock times.
 */
#include "rule_marks.h"

#include "plot_load.h"
#include "run_judgement.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace vantor {

// The callback holds this object's address, so it must be cleared or dropped before this object
// goes. Packets are numbered from 1.
void RunPackets::follow(PlotData& data) {
    data.sampleAdded = [this](const Sample& s, const Supplied& supplied) {
        packets_.push_back(rulePacketOf(packets_.size() + 1, s, supplied));
    };
}

void markRuleViolations(const RunPackets& run, const vantor::core::RuleSet& rules, PlotData& data) {
    const std::vector<vantor::core::RuleOutcome> outcomes = judgePackets(run.packets(), data.gaps(), rules);
    // Outcomes and rules are paired by index. Findings without a first packet have no place on the
    // axis and are passed over.
    for (std::size_t i = 0; i < outcomes.size() && i < rules.rules().size(); ++i)
        for (const vantor::core::RuleFinding& f : outcomes[i].findings)
            if (f.broken && f.first.packet > 0)
                data.ruleMarks.push_back({f.first.time, f.last.time, rules.rules()[i].line});
}

namespace {

// The time on the plot's axis of a "start" or "end", on a clock axis only.
std::optional<double> clockTime(const PlotData& data, const QJsonValue& value) {
    if (data.timeKind != TimeKind::Clock || !value.isString())
        return std::nullopt;
    qint64 wallMs = 0;
    std::optional<int> offset;
    if (!parseTimestamp(value.toString().toStdString(), wallMs, offset))
        return std::nullopt;
    // Milliseconds to seconds from the origin: 2500 ms after it gives 2.5.
    return double(wallMs - data.clockOriginMs) / 1000.0;
}

}  // namespace

void markRuleEvents(const QString& path, const RunPackets& run, PlotData& data, QStringList& warnings) {
    if (path == QLatin1String("-"))
        return;
    QString events = portEventsBeside(path);
    QFile file(events.isEmpty() ? path : events);
    constexpr qint64 kMaxLine = 1 << 16;
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Without a file beside it, a JSON Lines log holds its events among its records; a
    // capture holds none.
    if (events.isEmpty()) {
        if (!looksLikeJsonLines(file.peek(4096).toStdString()))
            return;
        events = path;
    }
    std::size_t outside = 0;
    // Only lines that hold a rule event are parsed: a log's records are many.
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(kMaxLine);
        if (!line.contains("\"event\":\"rule\""))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QLatin1String("event")).toString() != QLatin1String("rule"))
            continue;
        const int ruleLine = o.value(QLatin1String("line")).toInt();
        std::optional<double> from = clockTime(data, o.value(QLatin1String("start")));
        std::optional<double> to = clockTime(data, o.value(QLatin1String("end")));
        if (!from || !to) {
            const qint64 first = o.value(QLatin1String("first packet")).toInteger();
            const qint64 last = o.value(QLatin1String("last packet")).toInteger();
            const auto& packets = run.packets();
            // An absent number reads as 0 and is refused here; packets 3 to 5 become indexes 2 to
            // 4.
            if (first < 1 || last < first || last > qint64(packets.size())) {
                ++outside;
                continue;
            }
            from = packets[std::size_t(first - 1)].time;
            to = packets[std::size_t(last - 1)].time;
        }
        // A partial overlap is kept whole: on a run from 0 to 60 s, -5 to 10 is marked, 61 to 70
        // only counted.
        if (*to < *from || *to < data.start() || *from > data.end()) {
            ++outside;
            continue;
        }
        data.ruleMarks.push_back({*from, *to, ruleLine});
    }
    if (outside > 0)
        warnings << QStringLiteral("%1 rule events in %2 fall outside this log and are not drawn").arg(outside).arg(events);
}

}  // namespace vantor
