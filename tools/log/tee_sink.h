// --tee: every byte read passed on, unchanged, to a virtual port (see Tee).
#pragma once

#include "packet_sink.h"
#include "tee.h"

#include <memory>

namespace vantor {

class TeeSink : public PacketSink {
public:
    explicit TeeSink(std::unique_ptr<Tee> tee) : tee_(std::move(tee)) {}

    void take(const PacketBatch& batch) override;

private:
    std::unique_ptr<Tee> tee_;
};

}  // namespace vantor
