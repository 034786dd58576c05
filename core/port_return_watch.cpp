/*
 * Looks the port up again whenever a watched folder changes or the slow timer fires, and compares
 * the device found with the lost one. Both triggers end in check(), which stops the watch on a
 * match and otherwise may report the other device.
 */
#include "port_return_watch.h"

#include "port_names.h"

#include <QFileInfo>

namespace vantor::core {

PortReturnWatch::PortReturnWatch(QObject* parent) : QObject(parent) {
    slow_.setInterval(kSlowCheckMs);
    connect(&slow_, &QTimer::timeout, this, &PortReturnWatch::check);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &PortReturnWatch::check);
}

void PortReturnWatch::start(int n, const QString& portsDir, const PortIdentity& lost) {
    port_ = n;
    portsDir_ = portsDir;
    lost_ = lost;
    lastOther_ = {};
    waiting_ = true;
    // Started before the first check, because that check may find the device and call stop(),
    // which must come last.
    slow_.start();
    check();
}

void PortReturnWatch::stop() {
    waiting_ = false;
    slow_.stop();
    const QStringList watched = watcher_.directories();
    if (!watched.isEmpty())
        watcher_.removePaths(watched);
}

// A folder that is not there yet (the ports folder, by-id before the first adapter) is
// added once it is; the slow timer gets there.
void PortReturnWatch::watchFolders() {
    QStringList wanted{QStringLiteral("/dev"), QStringLiteral("/dev/serial/by-id")};
    if (!portsDir_.isEmpty())
        wanted << portsDir_;
    const QStringList watched = watcher_.directories();
    for (const QString& dir : wanted)
        if (!watched.contains(dir) && QFileInfo(dir).isDir())
            watcher_.addPath(dir);
}

void PortReturnWatch::check() {
    if (!waiting_)
        return;
    watchFolders();
    const QString device = resolvePort(port_, portsDir_, systemPortLocations());
    if (device.isEmpty())
        return;
    const PortIdentity now = identifyPort(port_, portsDir_, device);
    if (isSameDevice(lost_, now)) {
        // Stopping comes before the signal, so a slot that calls start() again is not undone.
        stop();
        emit returned();
        return;
    }
    // Another device counts as already told when both its id and its path equal the last one told.
    if (now.device.isEmpty() || (now.id == lastOther_.id && now.device == lastOther_.device))
        return;
    lastOther_ = now;
    emit otherDevice(now);
}

}  // namespace vantor::core
