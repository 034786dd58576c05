/*
 * Writes the two outputs of live logging so that either can stop without the other. A negative fd
 * marks an output as stopped or absent, and later writes to it return at once, which is why a
 * failure is reported a single time. stop handles a failed write and refused a next file that did
 * not open; both name the output that goes on.
 */
#include "log_outputs.h"

#include "packet_log.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace vantor {

void LogOutputs::writeRecords(std::string_view data) {
    if (records_.fd < 0 || readerGone_ || writeAll(records_.fd, data))
        return;
    // A closed pipe is no error, so failed_ stays false. The process gets here only if SIGPIPE is
    // ignored or handled; by default it would end the process.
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

namespace {

void closeFinished(const OutputFile& file) {
    // Leaves the standard streams open, and skips the -1 of a stopped output.
    if (file.fd > STDERR_FILENO)
        ::close(file.fd);
}

}  // namespace

void LogOutputs::switchRecords(OutputFile next, const QString& error) {
    closeFinished(records_);
    if (next.fd < 0) {
        // The old descriptor is closed by now, and its number may soon belong to another file.
        records_.fd = -1;
        refused(records_, "the records", error, raw_, "the raw copy", "goes");
        return;
    }
    records_ = std::move(next);
}

void LogOutputs::switchRaw(OutputFile next, const QString& error) {
    closeFinished(raw_);
    if (next.fd < 0) {
        raw_.fd = -1;
        refused(raw_, "the raw copy", error, records_, "the records", "go");
        return;
    }
    raw_ = std::move(next);
}

void LogOutputs::refused(OutputFile& stopped, const char* what, const QString& error, const OutputFile& other,
                         const char* otherWhat, const char* goes) {
    const QByteArray program = QCoreApplication::applicationName().toLocal8Bit();
    if (other.fd >= 0 && !readerGone_)
        std::fprintf(stderr, "%s: cannot start the next file of %s: %s; %s %s on in %s\n", program.constData(), what,
                     qPrintable(error), otherWhat, goes, qPrintable(other.name));
    else
        std::fprintf(stderr, "%s: cannot start the next file of %s: %s\n", program.constData(), what, qPrintable(error));
    stopped.fd = -1;
    failed_ = true;
}

void LogOutputs::stop(OutputFile& stopped, const char* what, const OutputFile& other, const char* otherWhat, const char* goes) {
    // Read first, since the calls below may change errno.
    const char* reason = std::strerror(errno);
    const QByteArray program = QCoreApplication::applicationName().toLocal8Bit();
    // With the reader gone the run is ending, so nothing is said to go on.
    if (other.fd >= 0 && !readerGone_)
        std::fprintf(stderr, "%s: cannot write %s to %s: %s; %s %s on in %s\n", program.constData(), what,
                     qPrintable(stopped.name), reason, otherWhat, goes, qPrintable(other.name));
    else
        std::fprintf(stderr, "%s: cannot write %s to %s: %s\n", program.constData(), what, qPrintable(stopped.name), reason);
    stopped.fd = -1;  // left open: an output file's lock is held to the end
    failed_ = true;
}

}  // namespace vantor
