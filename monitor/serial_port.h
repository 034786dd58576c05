// The serial port component: the small set of operations the monitor relies on, over QSerialPort,
// and the mapping of COM port numbers to devices on systems without COM names.
#pragma once

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace lumaret {

// Port numbers run from COM1 to COM99, in the window and in the tools alike.
constexpr int kLowestPort = 1;
constexpr int kHighestPort = 99;
// The module's line: 4800 baud, no parity, 8 data bits, 1 stop bit.
inline constexpr char kLineSettings[] = "4800,n,8,1";

class CommError : public std::runtime_error {
public:
    enum class Kind { NoDevice, PermissionDenied, Busy, BadSettings, Other };

    CommError(Kind kind, QString device, QString detail);
    Kind kind() const { return kind_; }
    QString device() const { return device_; }   // the device path, or "COMn" when there is none
    QString detail() const { return detail_; }   // one sentence for the user

private:
    Kind kind_;
    QString device_;
    QString detail_;
};

// $XDG_CONFIG_HOME/Lumaret (default ~/.config/Lumaret): per-user files of the monitor.
QString UserConfigDir();
// Where a user links COMn names to devices: UserConfigDir()/ports.
QString DefaultPortsDir();

// The system's ports in a stable order: ttyUSB*, then ttyACM*, then the rest, each in
// natural numeric order, so port 1 is the first USB adapter.
QStringList OrderSystemPorts(const QStringList& systemLocations);

// portsDir/COMn, where a link names the device of port n.
QString PortLinkPath(const QString& portsDir, int n);
// The lock file beside a link that one of our programs publishes: it records the link's
// target and is held with flock by the publishing program for as long as it runs.
QString PortLockPath(const QString& linkPath);
// The target a link holds, byte for byte as written; empty when linkPath is no link.
QByteArray RawLinkTarget(const QString& linkPath);
// True when recorded (a lock file's contents) records the target linkPath holds.
bool RecordsLinkTarget(const QByteArray& recorded, const QString& linkPath);
// A published link whose program is gone: its lock file records this very link and nobody
// holds it. The pseudo-terminal it points at may already belong to someone else's terminal.
bool IsStaleLink(const QString& linkPath);

// What port number n comes to: the device it opens, or why there is none.
struct PortLookup {
    QString device;  // empty when there is none
    QString reason;  // one sentence for the user when device is empty
};

// On Windows COMn. Elsewhere a link portsDir/COMn is the user's choice: its device, or none
// when the target is missing. A stale link counts as no link. Without a link, the n-th of
// OrderSystemPorts.
PortLookup LookUpPort(int n, const QString& portsDir, const QStringList& systemLocations);
// LookUpPort's device: empty when none.
QString ResolvePort(int n, const QString& portsDir, const QStringList& systemLocations);

// The system's serial devices as QSerialPortInfo lists them.
QStringList SystemPortLocations();

class MSComm : public QObject {
    Q_OBJECT
public:
    explicit MSComm(QObject* parent = nullptr);
    ~MSComm() override;

    void setPortsDir(const QString& dir) { portsDir_ = dir; }
    QString portsDir() const { return portsDir_; }

    // The device port number n resolves to now, empty when none.
    QString ResolvedDevice(int n) const;
    // The device of the open port, empty while closed.
    QString device() const;

    void setCommPort(int n);
    int CommPort() const { return commPort_; }

    // "baud,parity,data bits,stop bits", e.g. "4800,n,8,1". Throws CommError on text it cannot use.
    void setSettings(const QString& settings);
    QString Settings() const { return settings_; }

    // Line states: kept while closed, applied at open and at once while open.
    void setDTREnable(bool on);
    bool DTREnable() const { return dtr_; }
    void setRTSEnable(bool on);
    bool RTSEnable() const { return rts_; }

    // 0 turns receive events off; n raises OnComm on every arrival once n or more bytes
    // wait. The device itself holds bytes back until then, so arrivals below the threshold
    // do not wake the program at all.
    void setRThreshold(int count);
    int RThreshold() const { return rThreshold_; }

    // Opening resolves CommPort to a device; a failure throws CommError and leaves the port closed.
    void setPortOpen(bool open);
    bool PortOpen() const;

    int InBufferCount() const;
    // Every waiting byte, taken out of the buffer.
    QByteArray Input();

signals:
    // After each arrival of bytes while RThreshold or more wait (RThreshold 1 or more).
    void OnComm();
    // The device went away while open; the port is already closed.
    void PortLost(const QString& reason);

private:
    void Open();
    void Close();
    void ApplyLineStates();
    void ApplyReceiveThreshold();
    qint64 PendingInDevice() const;
    void OnError(QSerialPort::SerialPortError error);

    QSerialPort port_;
    QString portsDir_;
    int commPort_ = 1;
    QString settings_ = QStringLiteral("9600,n,8,1");
    qint32 baud_ = 9600;
    QSerialPort::Parity parity_ = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits_ = QSerialPort::Data8;
    QSerialPort::StopBits stopBits_ = QSerialPort::OneStop;
    bool dtr_ = false;
    bool rts_ = false;
    int rThreshold_ = 0;
};

}  // namespace lumaret
