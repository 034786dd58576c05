// A log's rules (--rules) as one of its sinks: each violation the judge made, once it has
// ended, told on standard error. The events file, the broker and a JSON Lines log take the
// same violations from the batch themselves.
#pragma once

#include "live_rule_judge.h"
#include "packet_sink.h"

namespace vantor {

class RuleSink : public PacketSink {
public:
    void take(const PacketBatch& batch) override;
};

}  // namespace vantor
