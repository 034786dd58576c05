#include "file_replace.h"

#include "file_lock.h"
#include "path_bytes.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantor::core {

namespace {

QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// The folder part and the name part of a path, as bytes.
void splitPath(const QByteArray& path, QByteArray& dir, QByteArray& name) {
    const qsizetype slash = path.lastIndexOf('/');
    dir = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    name = path.mid(slash + 1);
}

// What a link names, followed to the end; the path itself when it is no link.
QByteArray followLinks(const QByteArray& path) {
    QByteArray current = path;
    for (int depth = 0; depth < 40; ++depth) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(current.constData(), target, sizeof target);
        if (n <= 0)
            return current;
        const QByteArray next(target, n);
        if (next.startsWith('/')) {
            current = next;
        } else {
            QByteArray dir, name;
            splitPath(current, dir, name);
            current = dir + '/' + next;
        }
    }
    return current;
}

#ifndef Q_OS_WIN
mode_t currentUmask() {
    // Read rather than set and reset: umask() changes it for every thread at once.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const int mask = line.mid(6).trimmed().toInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
    return 022;
}
#endif

}  // namespace

bool replaceRegularFile(const QString& path, const QByteArray& contents, QString& error) {
#ifdef Q_OS_WIN
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
        error = file.errorString();
        return false;
    }
    return true;
#else
    const QByteArray target = followLinks(encodePath(path));
    struct stat existing {};
    const bool existed = ::stat(target.constData(), &existing) == 0;
    if (existed && !S_ISREG(existing.st_mode)) {
        error = S_ISDIR(existing.st_mode) ? QStringLiteral("it is a folder") : QStringLiteral("it is not a regular file");
        return false;
    }
    if (!existed && errno != ENOENT) {
        error = errnoText(errno);
        return false;
    }
    QByteArray dir, name;
    splitPath(target, dir, name);
    QByteArray temporary = dir + "/." + name + "-XXXXXX.tmp";
    const int fd = ::mkostemps(temporary.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        error = errnoText(errno);
        return false;
    }
    // Held while it is written, so a start-up cleaning leftovers leaves this one alone.
    lockExclusively(fd);
    const auto failWith = [&](int code) {
        ::unlink(temporary.constData());
        ::close(fd);
        error = errnoText(code);
        return false;
    };
    const mode_t mode = existed ? (existing.st_mode & 07777) : (0666 & ~currentUmask());
    // Root replacing someone's file leaves it theirs; anyone else cannot and need not.
    if (existed && ::geteuid() == 0)
        (void)!::fchown(fd, existing.st_uid, existing.st_gid);
    if (::fchmod(fd, mode) != 0)
        return failWith(errno);
    const char* at = contents.constData();
    qsizetype left = contents.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return failWith(n < 0 ? errno : EIO);
        at += n;
        left -= n;
    }
    // A full disk may only show when the blocks are written out.
    if (::fsync(fd) != 0)
        return failWith(errno);
    if (::rename(temporary.constData(), target.constData()) != 0)
        return failWith(errno);
    ::close(fd);
    return true;
#endif
}

int removeLeftoverTemporaries(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return 0;
#else
    QByteArray dir, name;
    splitPath(encodePath(path), dir, name);
    const QByteArray prefix = '.' + name + '-';
    DIR* folder = ::opendir(dir.constData());
    if (!folder)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray entryName(entry->d_name);
        const QByteArray middle = entryName.mid(prefix.size(), entryName.size() - prefix.size() - 4);
        if (!entryName.startsWith(prefix) || !entryName.endsWith(".tmp") || middle.size() != 6)
            continue;
        const QByteArray leftover = dir + '/' + entryName;
        const int fd = ::open(leftover.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        // Only regular files, and none that a running save holds.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lockExclusively(fd) && ::unlink(leftover.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(folder);
    return removed;
#endif
}

}  // namespace vantor::core
