// COM port numbers and the devices they name on systems without COM names: the per-user
// ports folder of links, the owner records beside published links, and the system's ports.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vantor::core {

// Port numbers run from COM1 to COM99, in the window and in the tools alike.
constexpr int kLowestPort = 1;
constexpr int kHighestPort = 99;
// $XDG_CONFIG_HOME/Lumaret (default ~/.config/Lumaret): per-user files of the monitor.
QString userConfigDir();
// Where a user links COMn names to devices: userConfigDir()/ports.
QString defaultPortsDir();

// The system's ports in a stable order: ttyUSB*, then ttyACM*, then the rest, each in
// natural numeric order, so port 1 is the first USB adapter.
QStringList orderSystemPorts(const QStringList& systemLocations);

// portsDir/COMn, where a link names the device of port n.
QString portLinkPath(const QString& portsDir, int n);
// The lock file beside a link that one of our programs publishes: it records the link's
// target and is held with flock by the publishing program for as long as it runs.
QString portLockPath(const QString& linkPath);
// The target a link holds, byte for byte as written; empty when linkPath is no link.
QByteArray rawLinkTarget(const QString& linkPath);
// True when recorded (a lock file's contents) records the target linkPath holds.
bool recordsLinkTarget(const QByteArray& recorded, const QString& linkPath);
// A published link whose program is gone: its lock file records this very link and nobody
// holds it. The pseudo-terminal it points at may already belong to someone else's terminal.
bool isStaleLink(const QString& linkPath);

// What port number n comes to: the device it opens, or why there is none.
struct PortLookup {
    QString device;  // empty when there is none
    QString reason;  // one sentence for the user when device is empty
};

// On Windows COMn. Elsewhere a link portsDir/COMn is the user's choice: its device, or none
// when the target is missing. A stale link counts as no link. Without a link, the n-th of
// orderSystemPorts.
PortLookup lookUpPort(int n, const QString& portsDir, const QStringList& systemLocations);
// lookUpPort's device: empty when none.
QString resolvePort(int n, const QString& portsDir, const QStringList& systemLocations);

// The owner a published link records: the role it wrote ("virtual module", "tee of COM1
// (/dev/ttyUSB0)") while it runs. Older owners wrote no role; theirs is told from the
// program's name.
struct PortOwner {
    bool live = false;  // the owner runs and the record names this very link's target
    QString role;
    qint64 pid = 0;  // the owner's process, 0 when the record names none
};
PortOwner readPortOwner(const QString& linkPath);

// The name the system gives a serial adapter: its /dev/serial/by-id link's name, else the
// USB product name in sysfs; empty when it has none. The folders are parameters for tests.
QString adapterName(const QString& device, const QString& byIdDir = QStringLiteral("/dev/serial/by-id"),
                    const QString& sysTtyDir = QStringLiteral("/sys/class/tty"));

// What port number n comes to, for the port dialog: the device, and what it is in words
// ("no device", "serial adapter FT232R USB UART", "virtual module", "tee of COM1 (...)",
// "pseudo-terminal"...).
struct PortDescription {
    QString device;  // empty when there is none
    QString what;
};
PortDescription describePort(int n, const QString& portsDir, const QStringList& systemLocations);

// The system's serial devices as QSerialPortInfo lists them.
QStringList systemPortLocations();

// One port of a listing: its number, the device (a link followed), what it is (as describePort says), and who
// holds the device when it is busy ("vantor-log (process 1234)"; empty when it is free).
struct PortListing {
    int number = 0;
    QString device;
    QString what;
    QString holder;
};
// COM1 to COM99, those that lead to a device.
QList<PortListing> listPorts(const QString& portsDir, const QStringList& systemLocations);
// The listing in lines, "COM30  /dev/pts/4  virtual module  (busy: vantor-log (process 1234)
// has it open)"; one line that says so when no port leads to a device.
QStringList portListingLines(const QList<PortListing>& ports);

}  // namespace vantor::core
