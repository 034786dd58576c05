// Where a log's packets go: a file of records, a timed capture, the events, a broker, a
// virtual port. Each takes every read's batch, every event of the line and the end.
#pragma once

#include "packet_batch.h"

#include <string_view>

namespace vantor {

class PacketSink {
public:
    virtual ~PacketSink();

    // Whether this sink writes the state's events: they are derived only when one does.
    virtual bool wantsStateEvents() const { return false; }
    // Before the first read: a file's header.
    virtual void begin() {}
    // The run has its first packet, before the batch that holds it: a file that held something
    // before the run is replaced only now.
    virtual void start() {}
    // One read, in order.
    virtual void take(const PacketBatch& batch) = 0;
    // The line broke (the port went away): a packet cut short is not joined to the next one.
    virtual void lineLost() {}
    // A gap, a resume or another device: one JSON object and its line end.
    virtual void event(std::string_view line) { (void)line; }
    // The run is over and its event loop left: what still waits goes out.
    virtual void close() {}
    // Nothing more can be written: the run ends.
    virtual bool stopsRun() const { return false; }
};

}  // namespace vantor
