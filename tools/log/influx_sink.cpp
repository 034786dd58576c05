#include "influx_sink.h"

#include <cstdio>

namespace vantor {

namespace {

// How long the end of a run waits for the store to take what still waits.
constexpr int kInfluxFinishMs = 10000;

}  // namespace

InfluxSink::InfluxSink(InfluxSettings settings, std::string rig, bool quiet)
    : writer_(std::move(settings)), rig_(std::move(rig)), quiet_(quiet) {}

void InfluxSink::decoded() {
    vantor::core::RegisterImage image;
    while (decoder_.parsePacket(image))
        writer_.packet(rig_, image, arrivals_.at(decoder_.lastPacketOffset() + vantor::core::kPacketLength - 1));
}

void InfluxSink::take(const PacketBatch& batch) {
    const std::string_view bytes = batch.bytes;
    const std::int64_t utcMicros = batch.utcMicros;
    if (bytes.empty())
        return;
    fed_ += bytes.size();
    arrivals_.add(fed_, utcMicros);
    lastArrival_ = utcMicros;
    decoder_.append(bytes);
    decoded();
}

void InfluxSink::lineLost() {
    // One character that belongs to no packet completes a body that waits for it; a packet
    // cut short is not joined to the next one.
    fed_ += 1;
    arrivals_.add(fed_, lastArrival_);
    decoder_.append(std::string_view("\0", 1));
    decoded();
    decoder_.clear();
    writer_.gap(rig_, lastArrival_);
}

void InfluxSink::close() {
    writer_.end(kInfluxFinishMs);
    if (!quiet_)
        std::fprintf(stderr, "vantor-log: %s\n", qPrintable(writer_.summary()));
}

}  // namespace vantor
