#include "log_outputs.h"

#include "packet_log.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantor {

void LogOutputs::writeRecords(std::string_view data) {
    if (records_.fd < 0 || readerGone_ || writeAll(records_.fd, data))
        return;
    if (errno == EPIPE) {
        readerGone_ = true;
        return;
    }
    stop(records_, "the records", raw_, "the raw copy", "goes");
}

void LogOutputs::writeRaw(std::string_view data) {
    if (raw_.fd < 0 || writeAll(raw_.fd, data))
        return;
    stop(raw_, "the raw copy", records_, "the records", "go");
}

void LogOutputs::stop(OutputFile& stopped, const char* what, const OutputFile& other, const char* otherWhat, const char* goes) {
    const char* reason = std::strerror(errno);
    const QByteArray program = QCoreApplication::applicationName().toLocal8Bit();
    if (other.fd >= 0 && !readerGone_)
        std::fprintf(stderr, "%s: cannot write %s to %s: %s; %s %s on in %s\n", program.constData(), what,
                     qPrintable(stopped.name), reason, otherWhat, goes, qPrintable(other.name));
    else
        std::fprintf(stderr, "%s: cannot write %s to %s: %s\n", program.constData(), what, qPrintable(stopped.name), reason);
    stopped.fd = -1;  // left open: an output file's lock is held to the end
    failed_ = true;
}

}  // namespace vantor
