#include "rig_file_sink.h"

#include "command_line.h"
#include "file_lock.h"
#include "packet_log.h"
#include "path_bytes.h"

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
OutputFile appendOutput(const QString& name, bool* empty, QString& error) {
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
    if (!vantor::core::lockExclusively(fd)) {
        const QString holder = vantor::core::lockHolder(fd);
        ::close(fd);
        error = QStringLiteral("%1 is being written by %2; it is left as it is")
                    .arg(shown(name), holder.isEmpty() ? QStringLiteral("another program") : holder);
        return {};
    }
    *empty = st.st_size == 0;
    return {fd, shown(name)};
}

void closeOutput(OutputFile& file) {
    if (file.fd >= 0)
        ::close(file.fd);
    file.fd = -1;
}

QString extension(OutputFormat format) {
    return format == OutputFormat::JsonLines ? QStringLiteral(".jsonl") : QStringLiteral(".csv");
}

}  // namespace

RigFileSink::RigFileSink(const QString& dir, const QString& rig, OutputFormat format, RotationLimits limits,
                         std::function<void()> writeFailed)
    : dir_(dir), rig_(rig), format_(format), limits_(limits), writeFailed_(std::move(writeFailed)) {}

RigFileSink::~RigFileSink() { close(); }

bool RigFileSink::open(std::int64_t utcMicros) { return openRecords(utcMicros); }

void RigFileSink::take(const PacketBatch& batch) {
    const std::int64_t now = batch.utcMicros;
    if (!stopped_ &&
        ((limits_.bytes && fileBytes_ >= *limits_.bytes) || (limits_.millis && now - fileStart_ >= *limits_.millis * 1000)))
        openRecords(now);
    writeRecord(batch.records);
}

void RigFileSink::close() {
    closeOutput(records_);
    closeOutput(events_);
}

bool RigFileSink::openRecords(std::int64_t utcMicros) {
    const QString base = dir_ + QLatin1Char('/') + rig_ + extension(format_);
    QString name = base;
    std::int64_t at = utcMicros;
    if (limits_.any())
        name = nextRotatedName(base, utcMicros, fileStart_, fileName_, &at);
    closeOutput(records_);
    QString error;
    bool empty = false;
    records_ = appendOutput(name, &empty, error);
    fileName_ = name;
    fileStart_ = at;
    fileBytes_ = 0;
    if (records_.fd < 0) {
        std::fprintf(stderr, "vantor-log: rig %s: %s; its records are not written\n", qPrintable(rig_), qPrintable(error));
        stopped_ = true;
        return false;
    }
    if (empty) {
        const std::string head = header(format_);
        if (!head.empty())
            writeRecord(head);
    }
    return true;
}

void RigFileSink::writeRecord(std::string_view text) {
    if (stopped_)
        return;
    if (!writeAll(records_.fd, text)) {
        std::fprintf(stderr, "vantor-log: cannot write the records of rig %s to %s: %s; the other rigs go on\n",
                     qPrintable(rig_), qPrintable(records_.name), qPrintable(errnoText()));
        stopped_ = true;
        closeOutput(records_);
        writeFailed_();
        return;
    }
    fileBytes_ += std::int64_t(text.size());
}

void RigFileSink::event(std::string_view line) {
    if (format_ == OutputFormat::JsonLines) {
        writeRecord(line);
        return;
    }
    if (events_.fd < 0) {
        QString error;
        bool empty = false;
        events_ = appendOutput(dir_ + QLatin1Char('/') + rig_ + QStringLiteral(".events.jsonl"), &empty, error);
        if (events_.fd < 0) {
            std::fprintf(stderr, "vantor-log: rig %s: %s\n", qPrintable(rig_), qPrintable(error));
            return;
        }
    }
    if (!writeAll(events_.fd, line)) {
        std::fprintf(stderr, "vantor-log: cannot write the events of rig %s: %s\n", qPrintable(rig_), qPrintable(errnoText()));
        closeOutput(events_);
    }
}

}  // namespace vantor
