// The module's line as a live reader reads it: COM<n> at the module's settings, or a network
// source standing in for it (see NetworkSource). It says when bytes are there, when the line
// went away and when it came back: a port as the same device under its name, opened again
// with the same settings once awaitReturn() is asked; a network source by trying again by
// itself. What vantor-log and vantor-plot read live.
#pragma once

#include "mqtt_settings.h"
#include "port_identity.h"
#include "port_reopener.h"
#include "serial_port.h"
#include "source_address.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace vantor {

class NetworkSource;

class LineSource : public QObject {
    Q_OBJECT
public:
    explicit LineSource(QObject* parent = nullptr);
    ~LineSource() override;

    // Opens COM<port> at 4800 baud 8N1, DTR on, RTS off. Throws vantor::core::CommError.
    void openPort(int port, const QString& portsDir);
    // Reads a network source instead; the caller starts it (or awaits its first connection).
    NetworkSource& useNetwork(const vantor::core::SourceAddress& address, const MqttSettings& mqtt);

    bool isNetwork() const { return net_ != nullptr; }
    // As messages and events name it: "COM3", "tcp://rig7:4001".
    QString name() const;
    // Where it leads: "/dev/ttyUSB0", "192.168.1.7:4001"; kept once it is gone.
    const QString& device() const { return device_; }
    // What the port led to when it was opened: what a lost port must come back as.
    const vantor::core::PortIdentity& identity() const { return identity_; }
    bool isOpen() const;
    QByteArray readAll();
    // After lost(): the port's device is waited for and opened again.
    void awaitReturn();
    bool isWaiting() const { return reopener_.isWaiting(); }

signals:
    void received();
    void lost(const QString& reason);
    // A network source reached, not after a loss: the first time, or a try that succeeded.
    void connected();
    // Open again after lost(); device() says where.
    void returned();
    // The port's name leads to another device, which is not opened; the wait goes on.
    void otherDevice(const vantor::core::PortIdentity& other);
    // The port's device is back but cannot be opened yet; it is tried again.
    void notOpenedYet(const QString& reason);
    // A network source's try failed; the next one follows in retryMs.
    void notReached(const QString& reason, int retryMs);
    // A broker refused the credentials for good.
    void refused(const QString& reason);
    // The line is read, but not quite as asked (see NetworkSource::warning).
    void warning(const QString& text);

private:
    vantor::core::SerialPort comm_;
    std::unique_ptr<NetworkSource> net_;
    vantor::core::PortReopener reopener_;
    int port_ = 1;
    QString portsDir_;
    QString device_;
    vantor::core::PortIdentity identity_;
    bool netLost_ = false;  // the network source went away and has not been reached since
};

}  // namespace vantor
