/*
 * Builds the identity of the device behind a port number and compares two of them. identifyPort
 * resolves the node first, then takes the first id it finds: the live publisher of the link, the
 * USB serial number, the by-id name. A node with none of these keeps an empty id, and isSameDevice
 * then goes by the node alone, provided canReturn allows it.
 */
#include "port_identity.h"

#include "port_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vantor::core {

namespace {

// The USB device's serial number, from the interface (ttyACM) or the port below it (ttyUSB).
QString usbSerial(const QString& node, const QString& sysTtyDir) {
    const QString tty = QFileInfo(node).fileName();
    const QString deviceDir = QFileInfo(QDir(sysTtyDir).filePath(tty + QStringLiteral("/device"))).canonicalFilePath();
    if (deviceDir.isEmpty())
        return {};
    // The nearer file is tried first. A missing or blank one counts as none, and simplified()
    // drops the line end that would otherwise become part of the id.
    for (const QString& file : {QStringLiteral("/../serial"), QStringLiteral("/../../serial")}) {
        QFile serial(deviceDir + file);
        if (serial.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(serial.read(256)).simplified();
            if (!text.isEmpty())
                return text;
        }
    }
    return {};
}

QString byIdName(const QString& node, const QString& byIdDir) {
    const QDir byId(byIdDir);
    // node must already be canonical, as identifyPort passes it. Sorting by name makes the choice
    // repeatable when several links lead to one node.
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        if (link.isSymLink() && link.canonicalFilePath() == node)
            return link.fileName();
    return {};
}

}  // namespace

PortIdentity identifyPort(int n, const QString& portsDir, const QString& device, const QString& byIdDir,
                          const QString& sysTtyDir) {
    PortIdentity identity;
    if (device.isEmpty())
        return identity;
    identity.device = QFileInfo(device).canonicalFilePath();
    if (identity.device.isEmpty())
        return identity;
#ifndef Q_OS_WIN
    if (!portsDir.isEmpty()) {
        const QString link = portLinkPath(portsDir, n);
        if (QFileInfo(link).isSymLink()) {
            const PortOwner owner = readPortOwner(link);
            if (owner.live && owner.pid > 0) {
                // The process id is part of the id, so a publisher restarted under a new one
                // counts as another device.
                identity.id = QStringLiteral("%1 of process %2")
                                  .arg(owner.role.isEmpty() ? QStringLiteral("virtual port") : owner.role)
                                  .arg(owner.pid);
                return identity;
            }
        }
    }
#endif
    const QString serial = usbSerial(identity.device, sysTtyDir);
    if (!serial.isEmpty()) {
        identity.id = QStringLiteral("USB serial %1").arg(serial);
        return identity;
    }
    const QString name = byIdName(identity.device, byIdDir);
    if (!name.isEmpty())
        identity.id = QStringLiteral("by-id %1").arg(name);
    return identity;
}

bool canReturn(const PortIdentity& lost) {
    return !lost.id.isEmpty() || (!lost.device.isEmpty() && !lost.device.startsWith(QLatin1String("/dev/pts/")));
}

bool isSameDevice(const PortIdentity& was, const PortIdentity& now) {
    if (now.device.isEmpty() || !canReturn(was))
        return false;
    // An id against none is a mismatch even on the same node: "USB serial A1" and then an empty id
    // gives false.
    if (!was.id.isEmpty() || !now.id.isEmpty())
        return was.id == now.id;
    return was.device == now.device;
}

}  // namespace vantor::core
