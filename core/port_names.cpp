#include "port_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace lumaret {

QString userConfigDir() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Lumaret");
}

QString defaultPortsDir() { return userConfigDir() + QStringLiteral("/ports"); }

namespace {

int portGroup(const QString& name) {
    if (name.startsWith(QLatin1String("ttyUSB")))
        return 0;
    if (name.startsWith(QLatin1String("ttyACM")))
        return 1;
    return 2;
}

// Compares digit runs by value, so ttyS2 comes before ttyS10.
bool naturalLess(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Compare by value without overflow: strip leading zeros, then length, then digits.
            auto si = i, sj = j;
            while (si + 1 < ei && a[si] == QLatin1Char('0'))
                ++si;
            while (sj + 1 < ej && b[sj] == QLatin1Char('0'))
                ++sj;
            const auto la = ei - si, lb = ej - sj;
            if (la != lb)
                return la < lb;
            const int c = QStringView(a).sliced(si, la).compare(QStringView(b).sliced(sj, lb));
            if (c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    return a < b;
}

}  // namespace

QStringList orderSystemPorts(const QStringList& systemLocations) {
    QStringList ordered = systemLocations;
    ordered.removeDuplicates();
    std::stable_sort(ordered.begin(), ordered.end(), [](const QString& a, const QString& b) {
        const QString na = QFileInfo(a).fileName(), nb = QFileInfo(b).fileName();
        const int ga = portGroup(na), gb = portGroup(nb);
        if (ga != gb)
            return ga < gb;
        return naturalLess(na, nb);
    });
    return ordered;
}

QString portLinkPath(const QString& portsDir, int n) { return QDir(portsDir).filePath(QStringLiteral("COM%1").arg(n)); }

QString portLockPath(const QString& linkPath) { return linkPath + QStringLiteral(".lock"); }

QByteArray rawLinkTarget(const QString& linkPath) {
#ifdef Q_OS_WIN
    Q_UNUSED(linkPath);
    return {};
#else
    QByteArray buf(4096, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(linkPath).constData(), buf.data(), size_t(buf.size()));
    return n > 0 ? buf.left(n) : QByteArray();
#endif
}

bool recordsLinkTarget(const QByteArray& recorded, const QString& linkPath) {
    const QByteArray target = rawLinkTarget(linkPath);
    // The first line is the target; what follows (the owner's process id) is for people.
    const qsizetype end = recorded.indexOf('\n');
    return !target.isEmpty() && (end < 0 ? recorded : recorded.left(end)) == target;
}

bool isStaleLink(const QString& linkPath) {
#ifdef Q_OS_WIN
    Q_UNUSED(linkPath);
    return false;
#else
    const int fd = ::open(QFile::encodeName(portLockPath(linkPath)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;  // no owner: made by hand
    // Shared, so that two programs looking at once do not take each other for the owner.
    bool stale = false;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        QByteArray recorded(4200, '\0');
        const ssize_t n = ::pread(fd, recorded.data(), size_t(recorded.size()), 0);
        stale = n > 0 && recordsLinkTarget(recorded.left(n), linkPath);
    }
    ::close(fd);
    return stale;
#endif
}

PortLookup lookUpPort(int n, const QString& portsDir, const QStringList& systemLocations) {
    const QString name = QStringLiteral("COM%1").arg(n);
    const PortLookup none{{}, QStringLiteral("There is no device for %1 on this system.").arg(name)};
    if (n < 1)
        return none;
#ifdef Q_OS_WIN
    Q_UNUSED(portsDir);
    Q_UNUSED(systemLocations);
    return {name, {}};
#else
    if (!portsDir.isEmpty()) {
        const QFileInfo link(portLinkPath(portsDir, n));
        const bool stale = link.isSymLink() && isStaleLink(link.filePath());
        if (!stale && link.exists())  // exists() follows the link
            return {link.absoluteFilePath(), {}};
        // A link whose target is gone still says which device the user wants: not some other one.
        if (!stale && link.isSymLink())
            return {{}, QStringLiteral("%1 links to %2, which is not there").arg(name, link.symLinkTarget())};
    }
    const QStringList ordered = orderSystemPorts(systemLocations);
    if (n > ordered.size())
        return none;
    return {ordered[n - 1], {}};
#endif
}

QString resolvePort(int n, const QString& portsDir, const QStringList& systemLocations) {
    return lookUpPort(n, portsDir, systemLocations).device;
}

QStringList systemPortLocations() {
    QStringList locations;
    for (const auto& info : QSerialPortInfo::availablePorts())
        locations << info.systemLocation();
    return locations;
}

}  // namespace lumaret
