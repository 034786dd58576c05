// A live log's records also in a time-series store (--influx): each packet the line completes,
// timed by the arrival of its last byte as the records are, to an InfluxWriter, and a break of
// the line as a gap point.
#pragma once

#include "arrival_times.h"
#include "decoder.h"
#include "influx_writer.h"
#include "packet_sink.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vantor {

class InfluxSink : public PacketSink {
public:
    // rig: the tag every line carries; quiet: no summary at the end.
    InfluxSink(InfluxSettings settings, std::string rig, bool quiet);

    InfluxWriter& writer() { return writer_; }

    // The bytes of a read, as they arrived.
    void take(const PacketBatch& batch) override;
    // The line broke (the port went away): a packet cut short is not joined to the next one.
    void lineLost() override;
    // The run is over: what still waits goes out, for a while.
    void close() override;

private:
    void decoded();

    InfluxWriter writer_;
    std::string rig_;
    bool quiet_;
    vantor::core::PacketDecoder decoder_;
    vantor::core::ArrivalTimes arrivals_;
    std::uint64_t fed_ = 0;
    std::int64_t lastArrival_ = 0;
};

}  // namespace vantor
