/*
 * Turns COM numbers into devices and describes them. lookUpPort first tries the link COMn in the
 * ports folder, then the n-th system port in the order of orderSystemPorts; describePort and
 * listPorts build on its answer. Beside a published link lies a lock file that records the link's
 * target, the owner's process id and its role, and that the owner keeps locked while it runs.
 * isStaleLink and readPortOwner both read it, and heed it only while the recorded target is still
 * the link's own.
 */
#include "port_names.h"

#include "file_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantor::core {

QString userConfigDir() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG base directory rules ask; otherwise the folder would
    // depend on the current directory.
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
            // Stops at the run's last digit, so "000" still compares as "0" and not as nothing.
            while (si + 1 < ei && a[si] == QLatin1Char('0'))
                ++si;
            while (sj + 1 < ej && b[sj] == QLatin1Char('0'))
                ++sj;
            // Without leading zeros the longer run is the larger number: 10 has two digits and
            // comes after 2. Runs of equal length compare digit by digit.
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
    // Reached when the names differ at most in leading zeros, such as ttyS01 and ttyS1. The plain
    // comparison gives them a fixed order instead of calling them equal.
    return a < b;
}

}  // namespace

QStringList orderSystemPorts(const QStringList& systemLocations) {
    // ttyS0, ttyACM0, ttyUSB10 and ttyUSB2 come out as ttyUSB2, ttyUSB10, ttyACM0, ttyS0, so
    // ttyUSB2 is the first system port. Duplicates go beforehand, since one would take up a number
    // and shift those after it.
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
    // readlink writes no closing zero; its return value is the length. Failure, also for a path
    // that is no link, gives an empty result.
    const ssize_t n = ::readlink(QFile::encodeName(linkPath).constData(), buf.data(), size_t(buf.size()));
    return n > 0 ? buf.left(n) : QByteArray();
#endif
}

bool recordsLinkTarget(const QByteArray& recorded, const QString& linkPath) {
    // An empty target never matches, so a path that is no link is not taken for a published one. A
    // link pointed elsewhere since the record was written fails the comparison too.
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
    // A granted lock means no owner is running; if the record still names the target, the link is
    // a leftover. A lock refused for whatever reason leaves it not stale.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        QByteArray recorded(4200, '\0');
        const ssize_t n = ::pread(fd, recorded.data(), size_t(recorded.size()), 0);
        stale = n > 0 && recordsLinkTarget(recorded.left(n), linkPath);
    }
    ::close(fd);
    return stale;
#endif
}

#ifndef Q_OS_WIN
namespace {

// The links followed from linkPath until one repeats, "COM3 -> COM4 -> COM3", each as it is
// written; empty when following them ends somewhere.
QString linkLoop(const QString& linkPath) {
    const QByteArray start = QFile::encodeName(linkPath);
    struct stat st {};
    // stat follows the whole chain, and only ELOOP marks a loop; a target that is merely missing
    // is left for lookUpPort to report.
    if (::stat(start.constData(), &st) == 0 || errno != ELOOP)
        return {};
    QString chain = QFileInfo(linkPath).fileName();
    QStringList seen{QFileInfo(linkPath).absoluteFilePath()};
    QString at = linkPath;
    for (int hop = 0; hop < 40; ++hop) {
        const QByteArray target = rawLinkTarget(at);
        // The loop can sit in a folder on the way, where readlink fails as well. The chain so far
        // is still not empty, so lookUpPort sees a loop.
        if (target.isEmpty())
            break;
        const QString written = QFile::decodeName(target);
        chain += QStringLiteral(" -> ") + written;
        // A relative target is taken from the folder of the link it is written in, not from the
        // current directory.
        at = QFileInfo(QFileInfo(at).absoluteDir(), written).absoluteFilePath();
        const QString clean = QDir::cleanPath(at);
        if (seen.contains(clean))
            return chain;
        seen << clean;
    }
    return chain;  // too many links to follow: a loop to the system as well
}

}  // namespace
#endif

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
        // Asked first, because a looping link is a symlink whose target does not exist and would
        // otherwise get the "not there" message below.
        if (const QString loop = linkLoop(portLinkPath(portsDir, n)); !loop.isEmpty())
            return {{}, QStringLiteral("%1 links in a loop (%2), so it names no device").arg(name, loop)};
        const QFileInfo link(portLinkPath(portsDir, n));
        // A leftover link is passed over, so the number falls through to the system ports; a
        // dangling link without a lock file ends the search instead.
        const bool stale = link.isSymLink() && isStaleLink(link.filePath());
        if (!stale && link.exists())  // exists() follows the link
            return {link.absoluteFilePath(), {}};
        // A link whose target is gone still says which device the user wants: not some other one.
        if (!stale && link.isSymLink())
            return {{}, QStringLiteral("%1 links to %2, which is not there").arg(name, link.symLinkTarget())};
    }
    const QStringList ordered = orderSystemPorts(systemLocations);
    // n is at least 1 here, so the index below stays in range: with three ports COM3 is ordered[2]
    // and COM4 has no device.
    if (n > ordered.size())
        return none;
    return {ordered[n - 1], {}};
#endif
}

QString resolvePort(int n, const QString& portsDir, const QStringList& systemLocations) {
    return lookUpPort(n, portsDir, systemLocations).device;
}

PortOwner readPortOwner(const QString& linkPath) {
#ifdef Q_OS_WIN
    Q_UNUSED(linkPath);
    return {};
#else
    const int fd = ::open(QFile::encodeName(portLockPath(linkPath)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    // The owner holds the lock exclusively while it runs, so a shared one is refused.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    QByteArray recorded(4200, '\0');
    const ssize_t n = ::pread(fd, recorded.data(), size_t(recorded.size()), 0);
    ::close(fd);
    // pread gives -1 on failure; that becomes an empty record, which matches no target.
    recorded.truncate(n > 0 ? n : 0);
    if (!held || !recordsLinkTarget(recorded, linkPath))
        return {};
    // target, process id, role: one a line.
    const QList<QByteArray> lines = recorded.split('\n');
    // From the lines "/dev/pts/5", "4711" and "virtual module" come the process id 4711 and that
    // role. A record of one line gives the process id 0, which identifyPort does not accept as an
    // owner.
    PortOwner owner{true, lines.size() > 2 ? QString::fromUtf8(lines[2]).trimmed() : QString(),
                    lines.size() > 1 ? lines[1].trimmed().toLongLong() : 0};
    // Without a role the name of the running process decides; an unreadable /proc entry ends up as
    // "virtual port".
    if (owner.role.isEmpty() && lines.size() > 1) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(lines[1].trimmed())));
        const QByteArray program = comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
        owner.role = program == "vantor-sim"   ? QStringLiteral("virtual module")
                     : program == "vantor-log" ? QStringLiteral("tee of another port")
                                               : QStringLiteral("virtual port");
    }
    return owner;
#endif
}

QString adapterName(const QString& device, const QString& byIdDir, const QString& sysTtyDir) {
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return {};
    QDir byId(byIdDir);
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        if (link.isSymLink() && link.canonicalFilePath() == target)
            return link.fileName();
    // A tty's device is its USB interface (ttyACM) or a port below the interface (ttyUSB); the
    // interface's parent, the USB device, holds the product name.
    const QString tty = QFileInfo(target).fileName();
    const QString deviceDir = QFileInfo(QDir(sysTtyDir).filePath(tty + QStringLiteral("/device"))).canonicalFilePath();
    if (deviceDir.isEmpty())
        return {};
    for (const QString& file : {QStringLiteral("/../product"), QStringLiteral("/../../product")}) {
        QFile named(deviceDir + file);
        if (named.open(QIODevice::ReadOnly)) {
            const QString name = QString::fromUtf8(named.read(256)).simplified();
            if (!name.isEmpty())
                return name;
        }
    }
    return {};
}

namespace {

// A device by its kind of name, with the adapter's own name where the system gives one.
QString deviceKind(const QString& device) {
    // Empty when the device is gone; the kind then comes from the name as given.
    const QString target = QFileInfo(device).canonicalFilePath();
    const QString tty = QFileInfo(target.isEmpty() ? device : target).fileName();
    if (target.startsWith(QLatin1String("/dev/pts/")))
        return QStringLiteral("pseudo-terminal");
    if (tty.startsWith(QLatin1String("ttyUSB")) || tty.startsWith(QLatin1String("ttyACM"))) {
        const QString name = adapterName(device);
        return name.isEmpty() ? QStringLiteral("serial adapter") : QStringLiteral("serial adapter %1").arg(name);
    }
    if (tty.startsWith(QLatin1String("ttyS")))
        return QStringLiteral("serial port");
    return QStringLiteral("serial device");
}

}  // namespace

PortDescription describePort(int n, const QString& portsDir, const QStringList& systemLocations) {
    const PortLookup lookup = lookUpPort(n, portsDir, systemLocations);
    // Loops and dangling links land here as well; the reason lookUpPort gave is dropped.
    if (lookup.device.isEmpty())
        return {{}, QStringLiteral("no device")};
#ifndef Q_OS_WIN
    if (!portsDir.isEmpty()) {
        const QString link = portLinkPath(portsDir, n);
        if (QFileInfo(link).isSymLink()) {
            const PortOwner owner = readPortOwner(link);
            // A link made by hand has no live owner and is described by its device below.
            if (owner.live)
                return {lookup.device, owner.role};
        }
    }
#endif
    return {lookup.device, deviceKind(lookup.device)};
}

QStringList systemPortLocations() {
    QStringList locations;
    for (const auto& info : QSerialPortInfo::availablePorts())
        locations << info.systemLocation();
    return locations;
}

QList<PortListing> listPorts(const QString& portsDir, const QStringList& systemLocations) {
    QList<PortListing> ports;
    for (int n = kLowestPort; n <= kHighestPort; ++n) {
        const PortDescription d = describePort(n, portsDir, systemLocations);
        if (d.device.isEmpty())
            continue;
        // The device itself, not the link that leads to it.
        const QString canonical = QFileInfo(d.device).canonicalFilePath();
        const QString device = canonical.isEmpty() ? d.device : canonical;
        // One device can be listed under two numbers, through a link and through its place among
        // the system ports.
        ports.append({n, device, d.what, lockHolderOf(device)});
    }
    return ports;
}

QStringList portListingLines(const QList<PortListing>& ports) {
    if (ports.isEmpty())
        return {QStringLiteral("No port found: COM1 to COM99 lead to no device.")};
    qsizetype deviceWidth = 0;
    for (const PortListing& p : ports)
        deviceWidth = std::max(deviceWidth, p.device.size());
    QStringList lines;
    for (const PortListing& p : ports) {
        // COM99 padded to 6 still leaves one space, and the two added to the widest device keep
        // the last column apart.
        QString line = QStringLiteral("COM%1").arg(p.number).leftJustified(6) + p.device.leftJustified(deviceWidth + 2) +
                       p.what;
        if (!p.holder.isEmpty())
            line += QStringLiteral("  (busy: %1 has it open)").arg(p.holder);
        lines << line;
    }
    return lines;
}

}  // namespace vantor::core
