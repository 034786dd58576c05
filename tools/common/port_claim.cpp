#include "port_claim.h"

#include "command_line.h"
#include "serial_port.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

namespace {

// Lock descriptors of the links this program published, by link path; closing one (or the
// program ending) gives up ownership.
std::map<QString, int>& heldLocks() {
    static std::map<QString, int> held;
    return held;
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The lock file may have been removed and made anew between our open and our flock; a lock
// on the removed one guards nothing.
bool stillThere(int fd, const QByteArray& path) {
    struct stat opened {};
    struct stat now {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.constData(), &now) == 0 && opened.st_dev == now.st_dev &&
           opened.st_ino == now.st_ino;
}

QByteArray recorded(int fd) {
    QByteArray recorded(4200, '\0');
    const ssize_t n = ::pread(fd, recorded.data(), size_t(recorded.size()), 0);
    return recorded.left(n > 0 ? n : 0);
}

// With the number's lock held exclusively, so no program of ours owns it now.
Claim claimLocked(int lockFd, const QString& linkPath, int n, const QString& target, const QStringList& system, QString& error,
                  const QString& role) {
    const QByteArray link = QFile::encodeName(linkPath);
    struct stat st {};
    if (::lstat(link.constData(), &st) == 0) {
        // A link our lock records belongs to a program that is gone; anything else is the user's.
        if (!S_ISLNK(st.st_mode) || !vantor::core::recordsLinkTarget(recorded(lockFd), linkPath))
            return Claim::Taken;
        if (::unlink(link.constData()) != 0 && errno != ENOENT) {
            error = QStringLiteral("cannot remove the stale %1: %2").arg(linkPath, errnoText());
            return Claim::Failed;
        }
    } else if (errno != ENOENT) {
        error = QStringLiteral("cannot look at %1: %2").arg(linkPath, errnoText());
        return Claim::Failed;
    }
    // Without a link the number is the system's n-th port, when there is one.
    if (!vantor::core::resolvePort(n, QString(), system).isEmpty())
        return Claim::Taken;

    // Recorded before the link appears, so nobody ever sees our link without its owner.
    // One line each: a role with a line break would read as more lines.
    const QByteArray record = QFile::encodeName(target) + '\n' + QByteArray::number(qint64(::getpid())) + '\n' +
                              role.simplified().toUtf8() + '\n';
    if (::ftruncate(lockFd, 0) != 0 || ::pwrite(lockFd, record.constData(), size_t(record.size()), 0) != record.size()) {
        error = QStringLiteral("cannot write %1: %2").arg(vantor::core::portLockPath(linkPath), errnoText());
        return Claim::Failed;
    }
    if (::symlink(QFile::encodeName(target).constData(), link.constData()) != 0) {
        if (errno == EEXIST)
            return Claim::Taken;  // someone made one meanwhile
        error = QStringLiteral("cannot create %1: %2").arg(linkPath, errnoText());
        return Claim::Failed;
    }
    return Claim::Ok;
}

}  // namespace

Claim claimPort(const QString& portsDir, int n, const QString& target, const QStringList& system, QString& error,
                const QString& role) {
    const QString linkPath = vantor::core::portLinkPath(portsDir, n);
    const QByteArray lock = QFile::encodeName(vantor::core::portLockPath(linkPath));
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            error = QStringLiteral("cannot create %1: %2").arg(QFile::decodeName(lock), errnoText());
            return Claim::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            // Held exclusively means an owner (or another claimer); held shared, only a reader
            // looking at the link for a moment.
            const bool owned = why == EWOULDBLOCK && ::flock(fd, LOCK_SH | LOCK_NB) != 0;
            ::close(fd);
            if (why != EWOULDBLOCK) {
                errno = why;
                error = QStringLiteral("cannot lock %1: %2").arg(QFile::decodeName(lock), errnoText());
                return Claim::Failed;
            }
            if (owned)
                return Claim::Taken;
            ::usleep(1000);
            continue;
        }
        if (!stillThere(fd, lock)) {
            ::close(fd);
            continue;
        }
        const Claim claim = claimLocked(fd, linkPath, n, target, system, error, role);
        if (claim == Claim::Ok) {
            heldLocks()[linkPath] = fd;
            return claim;
        }
        // Nobody owns the number: a lock file without our link records nothing.
        ::unlink(lock.constData());
        ::close(fd);
        return claim;
    }
    return Claim::Taken;
}

int claimPortOrExit(const QString& portsDir, int wanted, const QString& target, const QString& role) {
    if (!QDir().mkpath(portsDir))
        fail(QStringLiteral("cannot create the ports folder %1").arg(portsDir));
    const QStringList system = vantor::core::systemPortLocations();
    QString error;
    if (wanted > 0) {
        switch (claimPort(portsDir, wanted, target, system, error, role)) {
        case Claim::Ok:
            return wanted;
        case Claim::Taken: {
            const vantor::core::PortLookup taken = vantor::core::lookUpPort(wanted, portsDir, system);
            fail(QStringLiteral("COM%1 is taken (%2); choose another --port, or leave it out for the lowest free one")
                     .arg(wanted)
                     .arg(taken.device.isEmpty() ? taken.reason : taken.device));
        }
        case Claim::Failed:
            fail(error);
        }
    }
    for (int n = 1; n <= vantor::core::kHighestPort; ++n) {
        const Claim claim = claimPort(portsDir, n, target, system, error, role);
        if (claim == Claim::Failed)
            fail(error);
        if (claim == Claim::Ok)
            return n;
    }
    fail(QStringLiteral("every port number up to COM%1 is taken").arg(vantor::core::kHighestPort));
}

void releasePort(const QString& linkPath, const QString& target) {
    if (vantor::core::rawLinkTarget(linkPath) == QFile::encodeName(target))
        ::unlink(QFile::encodeName(linkPath).constData());
    auto& held = heldLocks();
    if (const auto it = held.find(linkPath); it != held.end()) {
        ::unlink(QFile::encodeName(vantor::core::portLockPath(linkPath)).constData());
        ::close(it->second);
        held.erase(it);
    }
}

}  // namespace vantor
