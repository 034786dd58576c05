#include "events_file_sink.h"

#include "packet_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace vantor {

EventsFileSink::EventsFileSink(OutputFile file, bool stateEvents) : file_(std::move(file)), stateEvents_(stateEvents) {}

void EventsFileSink::take(const PacketBatch& batch) {
    if (stateEvents_)
        write(batch.stateEvents);
}

void EventsFileSink::write(std::string_view lines) {
    if (file_.fd < 0 || lines.empty() || writeAll(file_.fd, lines))
        return;
    const char* reason = std::strerror(errno);
    std::fprintf(stderr, "vantor-log: cannot write the events to %s: %s; the log goes on without them\n",
                 qPrintable(file_.name), reason);
    if (file_.fd != STDOUT_FILENO)
        ::close(file_.fd);
    file_.fd = -1;
}

}  // namespace vantor
