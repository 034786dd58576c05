#include "rig_state_file.h"

#include "file_lock.h"
#include "path_bytes.h"

#include <QList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

namespace {

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The file's size, or -1 when it is not there (or no regular file).
qint64 sizeOf(const QString& path) {
    struct stat st {};
    if (::stat(vantor::core::encodePath(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

}  // namespace

int highDescriptor(int fd) {
    // libmosquitto waits on its socket with select(), which takes no descriptor from
    // FD_SETSIZE on: the rigs' files go above it where the limit leaves room, so that a
    // socket made later still gets a low one.
    if (fd < 0 || fd >= FD_SETSIZE)
        return fd;
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, FD_SETSIZE);
    if (high < 0)
        return fd;
    ::close(fd);
    return high;
}

std::optional<RigStateFile::Contents> RigStateFile::parse(const QByteArray& text) {
    const QList<QByteArray> words = text.simplified().split(' ');
    if (words.size() != 2 && words.size() != 7)
        return std::nullopt;
    bool ok[6] = {true, true, true, true, true, true};
    Contents contents;
    contents.settled.run = words[0].toULongLong(&ok[0]);
    contents.settled.seq = words[1].toULongLong(&ok[1]);
    if (words.size() == 7) {
        contents.pending = Numbers{words[2].toULongLong(&ok[2]), words[3].toULongLong(&ok[3])};
        contents.before = words[4].toLongLong(&ok[4]);
        contents.after = words[5].toLongLong(&ok[5]);
        contents.fileName = QString::fromUtf8(words[6]);
        if (contents.before < 0 || contents.after < contents.before || contents.fileName.contains(QLatin1Char('/')))
            return std::nullopt;
    }
    for (const bool each : ok)
        if (!each)
            return std::nullopt;
    return contents;
}

RigStateFile::Recovery RigStateFile::recover(const Contents& contents, qint64 sizeNow) {
    if (!contents.pending)
        return {contents.settled, -1};
    if (sizeNow >= contents.after)
        return {*contents.pending, -1};  // the record is in the file
    if (sizeNow >= contents.before)      // not written, or only in part: the part is cut off
        return {contents.settled, sizeNow > contents.before ? contents.before : -1};
    // Shorter than before the record: the file was moved or emptied by someone since, so it
    // cannot tell; the state was written just before the record, which as good as always
    // followed.
    return {*contents.pending, -1};
}

bool RigStateFile::open(const QString& path, const QString& dir, std::optional<Numbers>* numbers, QString* error) {
    close();
    numbers->reset();
    const QByteArray bytes = vantor::core::encodePath(path);
    const int fd = ::open(bytes.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    if (fd < 0) {
        *error = QStringLiteral("cannot keep its sequence number in %1: %2").arg(path, errnoText());
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("cannot keep its sequence number in %1: it is not a regular file").arg(path);
        return false;
    }
    if (!vantor::core::lockExclusively(fd)) {
        const QString holder = vantor::core::lockHolder(fd);
        ::close(fd);
        *error = QStringLiteral("%1 is held by %2; the rig is left to it")
                     .arg(path, holder.isEmpty() ? QStringLiteral("another program") : holder);
        return false;
    }
    QByteArray text(qsizetype(std::min<off_t>(st.st_size, 4096)), '\0');
    const ssize_t got = text.isEmpty() ? 0 : ::pread(fd, text.data(), std::size_t(text.size()), 0);
    text.truncate(got > 0 ? got : 0);
    fd_ = highDescriptor(fd);
    length_ = std::max<qsizetype>(0, qsizetype(st.st_size) - 1);
    if (const std::optional<Contents> contents = parse(text)) {
        const QString file = dir + QLatin1Char('/') + contents->fileName;
        const Recovery recovery = recover(*contents, contents->pending ? sizeOf(file) : -1);
        if (recovery.cutTo >= 0)
            (void)::truncate(vantor::core::encodePath(file).constData(), off_t(recovery.cutTo));
        *numbers = recovery.numbers;
    }
    return true;
}

bool RigStateFile::put(const QByteArray& line) {
    if (fd_ < 0)
        return false;
    QByteArray text = line;
    if (text.size() < length_)
        text += QByteArray(length_ - text.size(), ' ');
    text += '\n';
    length_ = std::max(length_, text.size() - 1);
    const ssize_t wrote = ::pwrite(fd_, text.constData(), std::size_t(text.size()), 0);
    return wrote == ssize_t(text.size());
}

bool RigStateFile::willWrite(Numbers record, Numbers last, const QString& fileName, qint64 before, qint64 after) {
    return put(QByteArray::number(qulonglong(last.run)) + ' ' + QByteArray::number(qulonglong(last.seq)) + ' ' +
               QByteArray::number(qulonglong(record.run)) + ' ' + QByteArray::number(qulonglong(record.seq)) + ' ' +
               QByteArray::number(before) + ' ' + QByteArray::number(after) + ' ' + fileName.toUtf8());
}

bool RigStateFile::settle(Numbers last) {
    return put(QByteArray::number(qulonglong(last.run)) + ' ' + QByteArray::number(qulonglong(last.seq)));
}

void RigStateFile::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    length_ = 0;
}

}  // namespace vantor
