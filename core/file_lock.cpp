#include "file_lock.h"

#include "path_bytes.h"

#include <QFile>

#include <cerrno>

#ifndef Q_OS_WIN
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace vantor::core {

bool lockExclusively(int fd) {
#ifdef Q_OS_WIN
    Q_UNUSED(fd);
    return true;
#else
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        // A signal only interrupts the call, so it is tried again; any other error returns with
        // errno intact for the caller.
        if (errno != EINTR)
            return false;
    }
#endif
}

#ifndef Q_OS_WIN
namespace {

// The kernel's lock list is read a page at a time, and an entry can move past a page boundary
// between two reads while others take and release locks: a pass can miss the holder.
constexpr int kListPasses = 10;

QString holderInList(const struct stat& st) {
    QFile list(QStringLiteral("/proc/locks"));
    if (!list.open(QIODevice::ReadOnly))
        return {};
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5 0 EOF"; lines with "->" are waiters, not holders.
    const QByteArray file = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(quint64(st.st_ino));
    const QList<QByteArray> lines = list.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.contains("->") || fields[1] != "FLOCK" || fields[5] != file)
            continue;
        bool ok = false;
        const qint64 pid = fields[4].toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
        return name.isEmpty() ? QStringLiteral("process %1").arg(pid) : QStringLiteral("%1 (process %2)").arg(name).arg(pid);
    }
    return {};
}

// Asked once a lock was refused, so a holder is there unless it has just gone: a pass that
// finds none is read again, a few times.
QString holderOf(const struct stat& st) {
    for (int pass = 0; pass < kListPasses; ++pass)
        if (QString holder = holderInList(st); !holder.isEmpty())
            return holder;
    return {};
}

}  // namespace
#endif

QString lockHolder(int fd) {
#ifdef Q_OS_WIN
    Q_UNUSED(fd);
    return {};
#else
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? holderOf(st) : QString();
#endif
}

QString lockHolderOf(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return {};
#else
    struct stat st {};
    return ::stat(encodePath(path).constData(), &st) == 0 ? holderOf(st) : QString();
#endif
}

}  // namespace vantor::core
