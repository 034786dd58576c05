// The events file of a live log: the line's gaps, resumes and other devices, and the state's
// changes when they were asked for (--events; the file beside a CSV log holds the line's
// events alone). A failure to write it costs only the events, and makes the run a failure.
// A file that held something before the run takes the events only once the run has a packet
// (see Replace::WhenWritten); they wait here meanwhile.
#pragma once

#include "output_file.h"
#include "packet_sink.h"

#include <string>
#include <string_view>

namespace vantor {

class EventsFileSink : public PacketSink {
public:
    EventsFileSink(OutputFile file, bool stateEvents);

    bool wantsStateEvents() const override { return stateEvents_; }
    void start() override;
    void take(const PacketBatch& batch) override;
    void event(std::string_view line) override { write(line); }

    // A write failed: the events stopped there.
    bool failed() const { return failed_; }

private:
    void write(std::string_view lines);
    void release();
    void stop();

    OutputFile file_;
    bool stateEvents_;
    bool started_ = false;
    std::string held_;  // what waits for the start
    bool failed_ = false;
};

}  // namespace vantor
