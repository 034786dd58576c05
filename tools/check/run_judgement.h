// A recorded run judged by rules: read as vantor-plot reads it, its packets and its gaps
// handed to the rules' checker in order.
#pragma once

#include "plot_data.h"
#include "rule_checker.h"
#include "rule_set.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace vantor {

struct JudgedRun {
    QString path;
    TimeKind timeKind = TimeKind::Line;
    qint64 clockOriginMs = 0;
    std::uint64_t packets = 0;
    std::size_t gaps = 0;
    std::vector<vantor::core::RuleOutcome> outcomes;  // one per rule
    QStringList warnings;
    QString error;  // why the run could not be read; then nothing was judged

    bool broken() const;
    // A time of the run as the report writes it: the local date and time on a clock axis,
    // else seconds from the start.
    QString timeText(double t) const;
};

// Reads the run at path (- for standard input) and judges it. False with a message in error
// when it cannot be read.
bool judgeRun(const QString& path, const vantor::core::RuleSet& rules, JudgedRun& run, QString& error);

// Packets of a run and its gaps judged in order: a gap that began before a packet cuts off
// what the rules were following. One outcome per rule.
std::vector<vantor::core::RuleOutcome> judgePackets(const std::vector<vantor::core::RulePacket>& packets,
                                                    const std::vector<PortGap>& gaps, const vantor::core::RuleSet& rules);

// The packet the rules see of a sample: the heater and the door from their columns where a
// log has no pins, and what the input supplied.
vantor::core::RulePacket rulePacketOf(std::uint64_t number, const Sample& s, const Supplied& supplied);

}  // namespace vantor
