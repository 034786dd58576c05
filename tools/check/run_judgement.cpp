/*
 * Reads a recorded run into numbered packets and feeds them to the rule checker with the gaps
 * placed between them. Samples arrive through a callback while the capture loads, and judging
 * starts once loading has succeeded. Packets and gaps are then merged by time, which needs both in
 * ascending order.
 */
#include "run_judgement.h"

#include "plot_load.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace vantor {

namespace known = vantor::core::rule_known;

bool JudgedRun::broken() const {
    return std::any_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.broken > 0; });
}

// On a clock axis t is seconds after the origin, rounded to whole milliseconds: origin 1000 and t
// 1.5 give 2500 ms. Formatting in UTC keeps the machine's own time zone out of the report.
QString JudgedRun::timeText(double t) const {
    if (timeKind == TimeKind::Clock)
        return QDateTime::fromMSecsSinceEpoch(clockOriginMs + std::llround(t * 1000.0), QTimeZone::utc())
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return QStringLiteral("%1%2 s")
        .arg(timeKind == TimeKind::Estimated ? QStringLiteral("about ") : QString())
        .arg(t, 0, 'f', 3);
}

vantor::core::RulePacket rulePacketOf(std::uint64_t number, const Sample& s, const Supplied& supplied) {
    vantor::core::RulePacket p;
    p.number = number;
    p.time = s.time;
    p.image = s.image;
    // Clears the bit as well as setting it, so a column that says off overrides a port byte that
    // says on; the other pins keep their values.
    const auto setBit = [](std::uint8_t& byte, int bit, bool on) {
        byte = std::uint8_t(on ? byte | (1u << bit) : byte & ~(1u << bit));
    };
    if (supplied.heating)
        setBit(p.image.portBytes[reg::kPinsOut], vantor::core::kHeaterBit, s.heating);
    if (supplied.door)
        setBit(p.image.portBytes[reg::kPinsIn], vantor::core::kDoorBit, s.doorOpen);
    p.known = std::uint32_t(supplied.registers.to_ulong());
    // Either source is enough to know the heater: its own column, or the whole output pin
    // register. The door below follows the same rule.
    if (supplied.heating || supplied.registers[reg::kPinsOut])
        p.known |= known::kHeater;
    if (supplied.door || supplied.registers[reg::kPinsIn])
        p.known |= known::kDoor;
    return p;
}

// The run is reset first, so a reused one carries nothing over. On failure the message goes to
// error and not to run.error, which is left for the caller to fill.
bool judgeRun(const QString& path, const vantor::core::RuleSet& rules, JudgedRun& run, QString& error) {
    run = JudgedRun{};
    run.path = path;
    // The packets are kept until the run is read whole: a log's gaps are known only then.
    std::vector<vantor::core::RulePacket> packets;
    PlotData data;
    data.sampleAdded = [&packets](const Sample& s, const Supplied& supplied) {
        // The size before the push plus 1 numbers the packets from 1.
        packets.push_back(rulePacketOf(packets.size() + 1, s, supplied));
    };
    if (!loadCapture(path, data, error, run.warnings))
        return false;
    run.timeKind = data.timeKind;
    run.clockOriginMs = data.clockOriginMs;
    run.packets = packets.size();
    run.gaps = data.gaps().size();

    run.outcomes = judgePackets(packets, data.gaps(), rules);
    return true;
}

std::vector<vantor::core::RuleOutcome> judgePackets(const std::vector<vantor::core::RulePacket>& packets,
                                                    const std::vector<PortGap>& gaps, const vantor::core::RuleSet& rules) {
    vantor::core::RuleChecker checker(rules);
    std::size_t nextGap = 0;
    for (const vantor::core::RulePacket& p : packets) {
        // A gap that began before this packet cuts off what the rules were following.
        bool cut = false;
        // Several gaps before one packet make a single cut: with packets at 1, 2 and 5 and gaps
        // from 2 and 3, the packet at 5 takes both. The gap from 2 does not cut the packet at 2,
        // as the comparison is strict.
        while (nextGap < gaps.size() && gaps[nextGap].from < p.time) {
            cut = true;
            ++nextGap;
        }
        // Before the first packet there is nothing to cut off, yet the gap has been passed and
        // won't count against the second.
        if (cut && p.number > 1)
            checker.gap();
        checker.packet(p);
    }
    // Closes the run before the outcomes are taken. Gaps that begin at or after the last packet
    // are not handed over.
    checker.finish();
    return checker.outcomes();
}

}  // namespace vantor
