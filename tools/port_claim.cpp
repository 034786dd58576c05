/*
 * Claims COMn numbers as symbolic links in the ports folder and removes them again. Creating the
 * link is itself the test for a free name, and ClaimPort then sorts out what stands in the way.
 * ClaimPortOrExit runs it for one wanted number or upwards from 1, and ReleasePort undoes a claim
 * when given the same target.
 */
#include "port_claim.h"

#include "command_line.h"
#include "serial_port.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

Claim ClaimPort(const QString& portsDir, int n, const QString& target, const QStringList& system,
                QString& error) {
    if (!lumaret::ResolvePort(n, portsDir, system).isEmpty())
        return Claim::Taken;
    const QByteArray link = QFile::encodeName(QDir(portsDir).filePath(QStringLiteral("COM%1").arg(n)));
    const QByteArray to = QFile::encodeName(target);
    // Each further attempt follows a link that vanished or was removed. The limit ends a contest
    // with other programs, and the number then counts as taken.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::symlink(to.constData(), link.constData()) == 0)
            return Claim::Ok;
        if (errno != EEXIST) {
            error = QStringLiteral("cannot create %1: %2")
                        .arg(QFile::decodeName(link), QString::fromLocal8Bit(std::strerror(errno)));
            return Claim::Failed;
        }
        struct stat st {};
        if (::lstat(link.constData(), &st) != 0)
            continue;  // gone meanwhile
        // lstat looked at the link itself, while stat follows it. Only a link whose target cannot
        // be reached gets as far as unlink.
        if (!S_ISLNK(st.st_mode) || ::stat(link.constData(), &st) == 0)
            return Claim::Taken;
        ::unlink(link.constData());
    }
    return Claim::Taken;
}

int ClaimPortOrExit(const QString& portsDir, int wanted, const QString& target) {
    if (!QDir().mkpath(portsDir))
        Fail(QStringLiteral("cannot create the ports folder %1").arg(portsDir));
    const QStringList system = lumaret::SystemPortLocations();
    QString error;
    if (wanted > 0) {
        switch (ClaimPort(portsDir, wanted, target, system, error)) {
        case Claim::Ok:
            return wanted;
        case Claim::Taken:
            Fail(QStringLiteral("COM%1 is taken (%2); choose another --port, or leave it out for the lowest free one")
                     .arg(wanted)
                     .arg(lumaret::ResolvePort(wanted, portsDir, system)));
        case Claim::Failed:
            Fail(error);
        }
    }
    // A taken number leads on to the next, but a failure ends the search.
    for (int n = 1; n <= lumaret::kHighestPort; ++n) {
        const Claim claim = ClaimPort(portsDir, n, target, system, error);
        if (claim == Claim::Failed)
            Fail(error);
        if (claim == Claim::Ok)
            return n;
    }
    Fail(QStringLiteral("every port number up to COM%1 is taken").arg(lumaret::kHighestPort));
}

void ReleasePort(const QString& linkPath, const QString& target) {
    const QByteArray link = QFile::encodeName(linkPath);
    char buf[4096];
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf);
    // readlink adds no terminating zero, so n sets the length. A link that now points elsewhere is
    // left alone.
    if (n > 0 && QFile::decodeName(QByteArray(buf, int(n))) == target)
        ::unlink(link.constData());
}

}  // namespace vantor
