// The line a live log reads: COM<n> at the module's settings, or a network source standing
// in for it (see NetworkSource). It says when bytes are there, when the line went away and
// when it came back: a port as the same device under its name, opened again with the same
// settings; a network source by trying again by itself.
#pragma once

#include "mqtt_settings.h"
#include "network_source.h"
#include "port_identity.h"
#include "port_reopener.h"
#include "serial_port.h"
#include "source_address.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vantor::core {
class SignalPipe;
}

namespace vantor {

class LiveSource : public QObject {
    Q_OBJECT
public:
    struct Settings {
        int port = 1;
        QString portsDir;
        std::optional<vantor::core::SourceAddress> network;  // instead of the port
        MqttSettings mqtt;                                   // for a network source on a broker
        bool resume = true;                                  // a network source not reached at first is waited for
        std::optional<std::int64_t> withinMs;                // how long it is waited for
    };

    explicit LiveSource(Settings settings, QObject* parent = nullptr);

    // Opens the port, or waits for the network source's first connection. Ends the program
    // when it cannot; false when a stop signal came first.
    bool open(const vantor::core::SignalPipe& stopSignals);

    bool isNetwork() const { return net_ != nullptr; }
    // As messages and events name it: "COM3", "tcp://rig7:4001".
    const QString& name() const { return name_; }
    // Where it leads: "/dev/ttyUSB0", "192.168.1.7:4001".
    const QString& device() const { return device_; }
    // What a lost port must come back as: the same device, not just the same name.
    const vantor::core::PortIdentity& identity() const { return identity_; }
    bool isOpen() const;
    QByteArray readAll();
    // After lost(): a port is waited for; a network source tries again by itself.
    void awaitReturn();

signals:
    void received();
    void lost(const QString& reason);
    // Open again; device() says where.
    void returned();
    // The port's name now leads to another device, which is not opened.
    void otherDevice(const vantor::core::PortIdentity& other);
    // A broker refused the credentials for good.
    void refused(const QString& reason);

private:
    void openPort();
    void connectPort();
    void connectNetwork();

    Settings settings_;
    vantor::core::SerialPort comm_;
    std::unique_ptr<NetworkSource> net_;
    vantor::core::PortReopener reopener_;
    QString name_;
    QString device_;
    vantor::core::PortIdentity identity_;
    QString netProblem_;  // the last reason told why the network source cannot be reached
};

}  // namespace vantor
