/*
 * Writes event lines to a file, or keeps them in memory while the file still holds earlier content
 * and the run has not started. The start, or too much waiting text, releases them. The first
 * failed write closes the file and ends the events, not the log.
 */
#include "events_file_sink.h"

#include "live_rule_judge.h"
#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace vantor {

EventsFileSink::EventsFileSink(OutputFile file, bool stateEvents) : file_(std::move(file)), stateEvents_(stateEvents) {}

void EventsFileSink::take(const PacketBatch& batch) {
    if (stateEvents_)
        write(batch.stateEvents);
    // The rules' violations, with or without the state's events.
    if (batch.violations)
        for (const RuleViolation& v : *batch.violations)
            write(v.eventLine);
}

void EventsFileSink::start() {
    started_ = true;
    release();
}

void EventsFileSink::write(std::string_view lines) {
    if (file_.fd < 0 || lines.empty())
        return;
    if (file_.held && !started_) {
        held_.append(lines);
        // Bounds the memory: past kHeldBytes the file is replaced without waiting for the start.
        if (held_.size() > kHeldBytes)
            release();
        return;
    }
    if (!writeWhole(file_.fd, lines, WholeRecords::ToLineEnd))
        stop();
}

// Empties a held file and writes what waited for it.
void EventsFileSink::release() {
    if (file_.fd < 0 || !file_.held)
        return;
    if (!replaceHeld(file_) || !writeWhole(file_.fd, held_, WholeRecords::ToLineEnd))
        stop();
    held_ = std::string();
}

void EventsFileSink::stop() {
    // Read before any other call can change errno.
    const char* reason = std::strerror(errno);
    std::fprintf(stderr, "vantor-log: cannot write the events to %s: %s; the log goes on without them\n",
                 qPrintable(file_.name), reason);
    if (file_.fd != STDOUT_FILENO)
        ::close(file_.fd);
    // A negative descriptor makes later calls to write and release return at once.
    file_.fd = -1;
    failed_ = true;
}

}  // namespace vantor
