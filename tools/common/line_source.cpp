/*
 * Puts a serial port and a network source behind one set of calls and signals. net_ chooses
 * between them: while it is null the calls go to comm_, afterwards to the NetworkSource. Call
 * openPort() or useNetwork() before reading. After a loss the serial side waits until
 * awaitReturn() is called, while the network side reports its own return.
 */
#include "line_source.h"

#include "network_source.h"
#include "port_names.h"

namespace vantor {

// The reopener opens comm_ itself, with the settings openPort() left in it.
LineSource::LineSource(QObject* parent) : QObject(parent), reopener_([this] { comm_.open(); }) {
    connect(&comm_, &vantor::core::SerialPort::received, this, &LineSource::received);
    connect(&comm_, &vantor::core::SerialPort::portLost, this, &LineSource::lost);
    connect(&reopener_, &vantor::core::PortReopener::reopened, this, [this] {
        // Refreshed before returned() goes out, because receivers ask device() where the line is
        // now.
        device_ = comm_.device();
        emit returned();
    });
    connect(&reopener_, &vantor::core::PortReopener::otherDevice, this, &LineSource::otherDevice);
    connect(&reopener_, &vantor::core::PortReopener::notOpenedYet, this, &LineSource::notOpenedYet);
}

// Defined here, where NetworkSource is a complete type: the unique_ptr needs that to delete it.
LineSource::~LineSource() = default;

void LineSource::openPort(int port, const QString& portsDir) {
    port_ = port;
    portsDir_ = portsDir;
    comm_.setPortsDir(portsDir);
    comm_.setPortNumber(port);
    comm_.setLineSettings(QString::fromLatin1(vantor::core::kLineSettings));
    comm_.setDataTerminalReady(true);
    comm_.setRequestToSend(false);
    comm_.setReceiveThreshold(1);
    // Throws on failure; device_ and identity_ then keep their earlier values.
    comm_.open();
    device_ = comm_.device();
    // Taken from the device just opened. awaitReturn() passes it on as what the port must come
    // back as.
    identity_ = vantor::core::identifyPort(port, portsDir, device_);
}

NetworkSource& LineSource::useNetwork(const vantor::core::SourceAddress& address, const MqttSettings& mqtt) {
    net_ = std::make_unique<NetworkSource>(address, mqtt);
    device_ = net_->peer();
    connect(net_.get(), &NetworkSource::received, this, &LineSource::received);
    connect(net_.get(), &NetworkSource::notReached, this, &LineSource::notReached);
    connect(net_.get(), &NetworkSource::refused, this, &LineSource::refused);
    connect(net_.get(), &NetworkSource::warning, this, &LineSource::warning);
    connect(net_.get(), &NetworkSource::lost, this, [this](const QString& reason) {
        netLost_ = true;
        emit lost(reason);
    });
    // netLost_ tells a first connection from a return: opened, lost, opened is passed on as
    // connected, lost, returned.
    connect(net_.get(), &NetworkSource::opened, this, [this] {
        device_ = net_->peer();
        if (!netLost_) {
            emit connected();
            return;
        }
        netLost_ = false;
        emit returned();
    });
    return *net_;
}

QString LineSource::name() const { return net_ ? net_->name() : QStringLiteral("COM%1").arg(port_); }

bool LineSource::isOpen() const { return net_ ? net_->isOpen() : comm_.isOpen(); }

QByteArray LineSource::readAll() { return net_ ? net_->readAll() : comm_.readAll(); }

void LineSource::awaitReturn() {
    // A network source tries again by itself, so there is nothing to start for it.
    if (!net_)
        reopener_.start(port_, portsDir_, identity_);
}

}  // namespace vantor
