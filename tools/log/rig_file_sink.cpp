/*
 * Appends one rig's records to a locked file and goes on to the next file when a limit is reached.
 * open() names and opens a file, resets the counters and writes the header into an empty one;
 * write() adds to the counters, and rotateIfDue() holds them against the limits. Once stopped_ is
 * set, write() refuses everything, and nothing here clears it. open() has to come before the first
 * write().
 */
#include "rig_file_sink.h"

#include "command_line.h"
#include "file_lock.h"
#include "packet_log.h"
#include "path_bytes.h"
#include "rig_state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

namespace {

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A collection goes on where the last one stopped: its persistent session brings what came
// meanwhile, so the file is appended to, never emptied. Locked as every output is.
OutputFile appendOutput(const QString& name, std::int64_t* size, QString& error) {
    const QByteArray path = vantor::core::encodePath(name);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        error = QStringLiteral("cannot write %1: %2").arg(shown(name), errnoText());
        return {};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = QStringLiteral("cannot write %1: it is not a regular file").arg(shown(name));
        return {};
    }
    // The holder is asked for through fd, so before fd is closed.
    if (!vantor::core::lockExclusively(fd)) {
        const QString holder = vantor::core::lockHolder(fd);
        ::close(fd);
        error = QStringLiteral("%1 is being written by %2; it is left as it is")
                    .arg(shown(name), holder.isEmpty() ? QStringLiteral("another program") : holder);
        return {};
    }
    *size = std::int64_t(st.st_size);
    // highDescriptor() closes the descriptor it is given when it moves it, so the one returned is
    // the only one left to close.
    return {highDescriptor(fd), shown(name)};
}

void closeOutput(OutputFile& file) {
    // Setting fd to -1 makes a second close do nothing, as when the destructor follows close().
    if (file.fd >= 0)
        ::close(file.fd);
    file.fd = -1;
}

QString extension(OutputFormat format) {
    return format == OutputFormat::JsonLines ? QStringLiteral(".jsonl") : QStringLiteral(".csv");
}

}  // namespace

RigFileSink::RigFileSink(const QString& dir, const QString& stem, OutputFormat format, RotationLimits limits,
                         std::function<void()> writeFailed)
    : dir_(dir), stem_(stem), format_(format), limits_(limits), writeFailed_(std::move(writeFailed)) {}

RigFileSink::~RigFileSink() { close(); }

bool RigFileSink::open(std::int64_t utcMicros) {
    const QString base = dir_ + QLatin1Char('/') + stem_ + extension(format_);
    QString name = base;
    std::int64_t at = utcMicros;
    // Without a limit the name is always the same, and a later collection appends to that file.
    if (limits_.any())
        name = nextRotatedName(base, utcMicros, fileStart_, fileName_, &at);
    // records_ owns a single descriptor: without this, the assignment below would leak the last
    // one.
    closeOutput(records_);
    QString error;
    std::int64_t size = 0;
    records_ = appendOutput(name, &size, error);
    fileName_ = name;
    fileStart_ = at;
    // For a file that already holds 900 bytes, a write of 100 makes fileSize_ 1000 but fileBytes_
    // 100, so old content does not bring on a rotation.
    fileBytes_ = 0;
    fileSize_ = size;
    if (records_.fd < 0) {
        std::fprintf(stderr, "vantor-log: rig %s: %s; its records are not written\n", qPrintable(stem_), qPrintable(error));
        stopped_ = true;
        return false;
    }
    if (size == 0) {
        const std::string head = header(format_);
        if (!head.empty())
            write(head);
    }
    return true;
}

bool RigFileSink::rotateIfDue(std::int64_t utcMicros) {
    // Times are in microseconds: a limit of 60000 ms is reached 60,000,000 after fileStart_. The
    // header counts towards the byte limit, as it goes through write().
    if ((limits_.bytes && fileBytes_ >= *limits_.bytes) || (limits_.millis && utcMicros - fileStart_ >= *limits_.millis * 1000))
        return open(utcMicros);
    return true;
}

bool RigFileSink::write(std::string_view text) {
    if (stopped_)
        return false;
    if (!writeAll(records_.fd, text)) {
        std::fprintf(stderr, "vantor-log: cannot write the records of rig %s to %s: %s; the other rigs go on\n",
                     qPrintable(stem_), qPrintable(records_.name), qPrintable(errnoText()));
        // Set before the callback, which so finds stopped() true; the message comes before the
        // close, which could change errno.
        stopped_ = true;
        closeOutput(records_);
        writeFailed_();
        return false;
    }
    fileBytes_ += std::int64_t(text.size());
    fileSize_ += std::int64_t(text.size());
    return true;
}

void RigFileSink::close() { closeOutput(records_); }

}  // namespace vantor
