// The rules' violations as marks on the timeline: judged from the run itself (--rules), or
// read from the "rule" events vantor-log --rules wrote beside the log.
#pragma once

#include "plot_data.h"
#include "rule_checker.h"
#include "rule_set.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace vantor {

// The packets of a run as it is loaded, packet 1 first, for the rules and for the events
// that name packets.
class RunPackets {
public:
    // Keeps every sample as data is filled (data's sampleAdded).
    void follow(PlotData& data);
    const std::vector<vantor::core::RulePacket>& packets() const { return packets_; }

private:
    std::vector<vantor::core::RulePacket> packets_;
};

// Judges the run as vantor-check does and marks each violation on data.
void markRuleViolations(const RunPackets& run, const vantor::core::RuleSet& rules, PlotData& data);

// The "rule" events of the run at path: in the events file beside a CSV log, or among a JSON
// Lines log's records. Each is placed by its start and end on a clock axis, else by its
// packets; one that falls outside the run is left out, with a word in warnings.
void markRuleEvents(const QString& path, const RunPackets& run, PlotData& data, QStringList& warnings);

}  // namespace vantor
