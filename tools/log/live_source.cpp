/*
 * Gives a live log one flow of bytes and signals, whether they come from a serial port or from the
 * network. open() picks the side: with a network address in the settings it creates net_ and waits
 * for the first connection, else it opens comm_ and notes which device answered. After that a set
 * net_ is what sends isOpen, readAll and awaitReturn to the network side. Both sides' signals come
 * out as received, lost and returned.
 */
#include "live_source.h"

#include "comm_error.h"
#include "command_line.h"
#include "first_connection.h"
#include "port_names.h"
#include "signal_pipe.h"

#include <cstdio>

namespace vantor {

// name_ is built from settings_, so settings_ has to stay declared before it.
LiveSource::LiveSource(Settings settings, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      reopener_([this] { comm_.open(); }),
      name_(QStringLiteral("COM%1").arg(settings_.port)) {}

bool LiveSource::open(const vantor::core::SignalPipe& stopSignals) {
    if (!settings_.network) {
        openPort();
        connectPort();
        return true;
    }
    net_ = std::make_unique<NetworkSource>(*settings_.network, settings_.mqtt);
    name_ = net_->name();
    QString reason;
    switch (awaitFirstConnection(*net_, stopSignals, settings_.resume, settings_.withinMs, &reason)) {
    case FirstConnection::Open:
        break;
    case FirstConnection::Stopped:
        return false;
    // fail ends the program, so a failure does not run on into the refusal, which has an exit
    // status of its own.
    case FirstConnection::Failed:
        fail(QStringLiteral("cannot reach %1: %2").arg(name_, reason));
    case FirstConnection::Refused:
        fail(QStringLiteral("%1 refused: %2").arg(name_, reason), 2);
    }
    device_ = net_->peer();
    // Connected after the first connection is up, so returned() tells of later ones.
    connectNetwork();
    return true;
}

void LiveSource::openPort() {
    comm_.setPortsDir(settings_.portsDir);
    comm_.setPortNumber(settings_.port);
    comm_.setLineSettings(QString::fromLatin1(vantor::core::kLineSettings));
    comm_.setDataTerminalReady(true);
    comm_.setRequestToSend(false);
    comm_.setReceiveThreshold(1);
    try {
        comm_.open();
    } catch (const vantor::core::CommError& e) {
        fail(QStringLiteral("cannot open COM%1: %2").arg(settings_.port).arg(e.detail()));
    }
    device_ = comm_.device();
    // Taken once, at the first opening: awaitReturn hands it to the reopener as what to wait for.
    identity_ = vantor::core::identifyPort(settings_.port, settings_.portsDir, device_);
}

void LiveSource::connectPort() {
    connect(&comm_, &vantor::core::SerialPort::received, this, &LiveSource::received);
    connect(&comm_, &vantor::core::SerialPort::portLost, this, &LiveSource::lost);
    connect(&reopener_, &vantor::core::PortReopener::notOpenedYet, this, [this](const QString& reason) {
        std::fprintf(stderr, "vantor-log: COM%d is back but cannot be opened yet: %s\n", settings_.port, qPrintable(reason));
    });
    connect(&reopener_, &vantor::core::PortReopener::reopened, this, [this] {
        device_ = comm_.device();
        emit returned();
    });
    connect(&reopener_, &vantor::core::PortReopener::otherDevice, this, &LiveSource::otherDevice);
}

void LiveSource::connectNetwork() {
    connect(net_.get(), &NetworkSource::received, this, &LiveSource::received);
    connect(net_.get(), &NetworkSource::lost, this, &LiveSource::lost);
    connect(net_.get(), &NetworkSource::refused, this, &LiveSource::refused);
    connect(net_.get(), &NetworkSource::notReached, this, [this](const QString& why) {
        // Each new try may fail for the same reason; it is printed again only when it differs from
        // the last.
        if (why != netProblem_)
            std::fprintf(stderr, "vantor-log: %s cannot be reached yet: %s; trying again (Ctrl-C ends)\n", qPrintable(name_),
                         qPrintable(why));
        netProblem_ = why;
    });
    connect(net_.get(), &NetworkSource::opened, this, [this] {
        // Forgotten once connected, so the same reason is told anew after another loss.
        netProblem_.clear();
        device_ = net_->peer();
        emit returned();
    });
}

bool LiveSource::isOpen() const { return net_ ? net_->isOpen() : comm_.isOpen(); }

QByteArray LiveSource::readAll() { return net_ ? net_->readAll() : comm_.readAll(); }

void LiveSource::awaitReturn() {
    // Nothing to start for a network source, which tries again by itself.
    if (!net_)
        reopener_.start(settings_.port, settings_.portsDir, identity_);
}

}  // namespace vantor
