/*
 * Carries the records and the raw copy to two separate outputs, so that an error on one leaves the
 * other running. Each write goes through put(), which holds the bytes back or writes them at once;
 * start() lets go of what waited, through release(). A failure is told once because stop() and
 * refused() set the descriptor to -1, which later writes test first.
 */
#include "log_outputs.h"

#include "packet_log.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace vantor {

// Each write of the records holds whole records, one a line; each of the raw copy one timed
// record.
void LogOutputs::writeRecords(std::string_view data) {
    if (records_.fd < 0 || readerGone_ || put(records_, heldRecords_, data, WholeRecords::ToLineEnd))
        return;
    // errno is still the one put() left, so no call may come between. A closed pipe does not set
    // failed_, yet finished() is true from then on, raw copy or not.
    if (errno == EPIPE) {
        readerGone_ = true;
        return;
    }
    stop(records_, "the records", raw_, "the raw copy", "goes");
}

void LogOutputs::writeRaw(std::string_view data) {
    if (raw_.fd < 0 || put(raw_, heldRaw_, data, WholeRecords::ToWriteStart))
        return;
    stop(raw_, "the raw copy", records_, "the records", "go");
}

void LogOutputs::start() {
    if (started_)
        return;
    started_ = true;
    if (records_.fd >= 0 && !readerGone_ && !release(records_, heldRecords_, WholeRecords::ToLineEnd))
        stop(records_, "the records", raw_, "the raw copy", "goes");
    if (raw_.fd >= 0 && !release(raw_, heldRaw_, WholeRecords::ToWriteStart))
        stop(raw_, "the raw copy", records_, "the records", "go");
}

// Until start() the bytes are only appended to held. The write that takes the sum past kHeldBytes
// releases the whole buffer in order, its own data last.
bool LogOutputs::put(OutputFile& file, std::string& held, std::string_view data, WholeRecords whole) {
    if (!file.held || started_)
        return writeWhole(file.fd, data, whole);
    held.append(data);
    // So much before the first packet is a run's worth of its own.
    return held.size() <= kHeldBytes || release(file, held, whole);
}

bool LogOutputs::release(OutputFile& file, std::string& held, WholeRecords whole) {
    if (!file.held)
        return true;
    if (!replaceHeld(file))
        return false;
    const bool ok = writeWhole(file.fd, held, whole);
    // A fresh string gives the memory back, which clear() need not do. The bytes go even after a
    // failed write, as the output is then given up.
    held = std::string();
    return ok;
}

namespace {

// The standard streams (0 to 2) stay open, and the test also passes over the -1 of an output that
// is stopped or absent.
void closeFinished(const OutputFile& file) {
    if (file.fd > STDERR_FILENO)
        ::close(file.fd);
}

}  // namespace

void LogOutputs::switchRecords(OutputFile next, const QString& error) {
    closeFinished(records_);
    if (next.fd < 0) {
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

// The other output is said to go on only while it is written and the reader is there. goes is the
// verb that fits otherWhat: "the raw copy goes", "the records go".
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
    // Taken before applicationName() and fprintf(), which may change errno.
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
