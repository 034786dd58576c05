#include "port_session.h"

#include <QCoreApplication>
#include <QPointer>

namespace lumaret {

namespace {
// The tick decodes only with this much waiting, as the receive event hands bytes on.
bool enoughToDecode(const PacketDecoder& buffer) { return buffer.size() >= std::size_t(kReceiveThreshold); }
}  // namespace

PortSession::PortSession(const QString& portsDir, QObject* parent) : QObject(parent) {
    serialPort.setObjectName(QStringLiteral("serialPort"));
    tickTimer.setObjectName(QStringLiteral("tickTimer"));
    serialPort.setPortsDir(portsDir);
    connect(&serialPort, &SerialPort::received, this, &PortSession::onReceived);
    // Queued: the port reports the loss from inside its own error handling, and the message
    // box that follows must not run its event loop there.
    connect(
        &serialPort, &SerialPort::portLost, this,
        [this](const QString& reason) {
        tickTimer.stop();
        emit lost(serialPort.portNumber(), reason);
        },
        Qt::QueuedConnection);
    connect(&tickTimer, &TickTimer::timeout, this, &PortSession::onTick);
}

void PortSession::open(int port) {
    serialPort.setPortNumber(port);
    serialPort.setDataTerminalReady(true);
    serialPort.setRequestToSend(false);
    serialPort.setLineSettings(QString::fromLatin1(kLineSettings));
    // The receive event moves nothing below this many bytes, so arrivals below it need not
    // wake the program; what reaches the buffer, and when, is the same.
    serialPort.setReceiveThreshold(kReceiveThreshold);
    serialPort.open();
    rxBuffer.clear();
    tickTimer.setInterval(kTickIntervalMs);
    tickTimer.start();
}

void PortSession::close() {
    if (serialPort.isOpen()) {
        serialPort.setDataTerminalReady(false);
        serialPort.setRequestToSend(false);
        serialPort.close();
    }
    tickTimer.stop();
}

void PortSession::clearImage() {
    rxBuffer.clear();
    image_ = RegisterImage{};
}

void PortSession::onReceived() {
    // Below the threshold the bytes wait in the port until a later event.
    if (serialPort.bytesAvailable() >= kReceiveThreshold) {
        rxBuffer.append(serialPort.readAll());
        if (enoughToDecode(rxBuffer))
            tickTimer.wake();
    }
}

void PortSession::onTick() {
    if (!enoughToDecode(rxBuffer)) {
        tickTimer.park();
        return;
    }
    rxBuffer.parsePacket(image_);
    emit registersDecoded();

    QPointer<PortSession> alive(this);
    QCoreApplication::processEvents();
    if (!alive)
        return;
    // The pass may have closed the window or the port; then the status keeps what it shows.
    if (serialPort.isOpen())
        emit statusDue();
    emit tickFinished();
    // What is left cannot make a packet yet: rest now rather than wake once more only to find
    // the buffer short. The receive event that fills it wakes the timer as before.
    if (alive && !enoughToDecode(rxBuffer))
        tickTimer.park();
}

}  // namespace lumaret
