// The events file of a live log: the line's gaps, resumes and other devices, and the state's
// changes when they were asked for (--events; the file beside a CSV log holds the line's
// events alone). A failure to write it costs only the events.
#pragma once

#include "output_file.h"
#include "packet_sink.h"

#include <string_view>

namespace vantor {

class EventsFileSink : public PacketSink {
public:
    EventsFileSink(OutputFile file, bool stateEvents);

    bool wantsStateEvents() const override { return stateEvents_; }
    void take(const PacketBatch& batch) override;
    void event(std::string_view line) override { write(line); }

private:
    void write(std::string_view lines);

    OutputFile file_;
    bool stateEvents_;
};

}  // namespace vantor
