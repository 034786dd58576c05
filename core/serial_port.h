// The serial port component: the small set of operations the monitor relies on, over QSerialPort,
// and the mapping of COM port numbers to devices on systems without COM names.
#pragma once

#include "comm_error.h"
#include "port_names.h"

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

namespace vantor::core {

// The module's line: 4800 baud, no parity, 8 data bits, 1 stop bit.
inline constexpr char kLineSettings[] = "4800,n,8,1";

// The module's serial port: the few operations the
// program relies on, in Qt's idiom, over QSerialPort.
class SerialPort : public QObject {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    void setPortsDir(const QString& dir) { portsDir_ = dir; }
    QString portsDir() const { return portsDir_; }

    // The device port number n resolves to now, empty when none.
    QString resolvedDevice(int n) const;
    // The device of the open port, empty while closed.
    QString device() const;

    void setPortNumber(int n);
    int portNumber() const { return commPort_; }

    // "baud,parity,data bits,stop bits", e.g. "4800,n,8,1". Throws CommError on text it cannot use.
    void setLineSettings(const QString& settings);
    QString lineSettings() const { return settings_; }

    // Line states: kept while closed, applied at open and at once while open.
    void setDataTerminalReady(bool on);
    bool isDataTerminalReady() const { return dtr_; }
    void setRequestToSend(bool on);
    bool isRequestToSend() const { return rts_; }

    // 0 turns receive events off; n emits received() on every arrival once n or more bytes
    // wait. The device itself holds bytes back until then, so arrivals below the threshold
    // do not wake the program at all.
    void setReceiveThreshold(int count);
    int receiveThreshold() const { return rThreshold_; }

    // Resolves the port number to a device and opens it; a failure throws CommError and
    // leaves the port closed. Opening an open port does nothing.
    void open();
    void close();
    bool isOpen() const;

    int bytesAvailable() const;
    // Every waiting byte, taken out of the buffer.
    QByteArray readAll();

signals:
    // After each arrival of bytes while RThreshold or more wait (RThreshold 1 or more).
    void received();
    // The device went away while open; the port is already closed.
    void portLost(const QString& reason);

private:
    void openDevice();
    void closeDevice();
    void applyLineStates();
    void applyReceiveThreshold();
    qint64 pendingInDevice() const;
    void onError(QSerialPort::SerialPortError error);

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

}  // namespace vantor::core
