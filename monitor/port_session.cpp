#include "port_session.h"

#include <QCoreApplication>
#include <QPointer>

#include <chrono>

namespace lumaret {

namespace {
// The tick decodes only with this much waiting, as the receive event hands bytes on.
bool enoughToDecode(const vantor::core::PacketDecoder& buffer) {
    return buffer.size() >= std::size_t(vantor::core::kReceiveThreshold);
}
}  // namespace

PortSession::PortSession(const QString& portsDir, QObject* parent) : QObject(parent) {
    serialPort.setObjectName(QStringLiteral("serialPort"));
    tickTimer.setObjectName(QStringLiteral("tickTimer"));
    serialPort.setPortsDir(portsDir);
    connect(&serialPort, &vantor::core::SerialPort::received, this, &PortSession::onReceived);
    // Queued: the port reports the loss from inside its own error handling, and the message
    // box that follows must not run its event loop there.
    connect(
        &serialPort, &vantor::core::SerialPort::portLost, this,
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
    serialPort.setLineSettings(QString::fromLatin1(vantor::core::kLineSettings));
    // The receive event moves nothing below this many bytes, so arrivals below it need not
    // wake the program; what reaches the buffer, and when, is the same.
    serialPort.setReceiveThreshold(vantor::core::kReceiveThreshold);
    serialPort.open();
    rxBuffer.clear();
    tally_.restart(nowMs());
    waitingSeen_ = 0;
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
    image_ = vantor::core::RegisterImage{};
}

std::int64_t PortSession::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

LineReport PortSession::lineReport() {
    const std::int64_t now = nowMs();
    if (serialPort.isOpen()) {
        const int waiting = serialPort.bytesAvailable();
        if (waiting != waitingSeen_ && waiting > 0)
            tally_.arrivalSeen(now);
        waitingSeen_ = waiting;
    }
    return reportOf(tally_, rxBuffer.size(), serialPort.isOpen(), serialPort.portNumber(), serialPort.device(), now);
}

void PortSession::onReceived() {
    // Below the threshold the bytes wait in the port until a later event.
    if (serialPort.bytesAvailable() >= vantor::core::kReceiveThreshold) {
        const QByteArray bytes = serialPort.readAll();
        rxBuffer.append(bytes);
        tally_.appended(std::size_t(bytes.size()), nowMs());
        emit bytesReceived(bytes);
        waitingSeen_ = 0;
        if (enoughToDecode(rxBuffer))
            tickTimer.wake();
    }
}

void PortSession::onTick() {
    if (!enoughToDecode(rxBuffer)) {
        tickTimer.park();
        return;
    }
    if (rxBuffer.parsePacket(image_)) {
        tally_.decoded(rxBuffer.lastPacketOffset(), nowMs());
        emit packetDecoded();
    }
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
