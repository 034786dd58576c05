#include "port_session.h"

#include <QCoreApplication>
#include <QPointer>

#include <chrono>

namespace lumaret {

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
        quietCheck_.stop();
        endedAt_ = QDateTime::currentDateTime();
        lostPort_ = true;
        emit lost(serialPort.portNumber(), reason);
        },
        Qt::QueuedConnection);
    connect(&tickTimer, &TickTimer::timeout, this, &PortSession::onTick);
    quietCheck_.setObjectName(QStringLiteral("quietCheck"));
    quietCheck_.setSingleShot(true);
    connect(&quietCheck_, &QTimer::timeout, this, &PortSession::onQuietCheck);
}

void PortSession::open(int port) {
    serialPort.setPortNumber(port);
    serialPort.setDataTerminalReady(true);
    serialPort.setRequestToSend(false);
    serialPort.setLineSettings(QString::fromLatin1(vantor::core::kLineSettings));
    // On a busy line the receive event moves nothing below this many bytes, so arrivals
    // below it need not wake the program; the tick takes a quiet line's last bytes.
    serialPort.setReceiveThreshold(vantor::core::kReceiveThreshold);
    serialPort.open();
    rxBuffer.clear();
    streamBuffer_.clear();
    tally_.restart(nowMs());
    waitingSeen_ = 0;
    waitingAtTick_ = 0;
    quietTicks_ = 0;
    endedAt_ = QDateTime();
    lostPort_ = false;
    awaitingReturn_ = false;
    quietCheck_.stop();
    tickTimer.setInterval(kTickIntervalMs);
    tickTimer.start();
}

void PortSession::close() {
    if (serialPort.isOpen()) {
        serialPort.setDataTerminalReady(false);
        serialPort.setRequestToSend(false);
        serialPort.close();
        endedAt_ = QDateTime::currentDateTime();
        lostPort_ = false;
    }
    tickTimer.stop();
    quietCheck_.stop();
}

void PortSession::clearImage() {
    rxBuffer.clear();
    streamBuffer_.clear();
    image_ = vantor::core::RegisterImage{};
    shownPacketAt_ = QDateTime();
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
    LineReport report = reportOf(tally_, streamBuffer_.size(), serialPort.isOpen(), serialPort.portNumber(),
                                 serialPort.device(), now);
    report.endedAt = endedAt_;
    report.lost = lostPort_;
    report.awaitingReturn = awaitingReturn_;
    report.shownPacketAt = shownPacketAt_;
    return report;
}

void PortSession::take() {
    const QByteArray bytes = serialPort.readAll();
    waitingSeen_ = 0;
    waitingAtTick_ = 0;
    quietTicks_ = 0;
    if (bytes.isEmpty())
        return;
    const std::int64_t now = nowMs();
    rxBuffer.append(bytes);
    streamBuffer_.append(bytes);
    tally_.appended(std::size_t(bytes.size()), now);
    emit bytesReceived(bytes);
    vantor::core::RegisterImage counted;
    while (streamBuffer_.parseWholePacket(counted))
        tally_.decoded(streamBuffer_.lastPacketOffset(), now);
}

void PortSession::rest() {
    tickTimer.park();
    if (serialPort.isOpen())
        serialPort.setReceiveThreshold(1);
}

void PortSession::onReceived() {
    // Woken from rest by the first bytes: back to the busy line's threshold, and the quiet
    // that takes them counted from now, not from the next tick.
    const bool woken = serialPort.receiveThreshold() != vantor::core::kReceiveThreshold;
    if (woken) {
        serialPort.setReceiveThreshold(vantor::core::kReceiveThreshold);
        waitingAtTick_ = serialPort.bytesAvailable();
        quietTicks_ = 0;
    }
    // Below the threshold the bytes wait in the port until a later event or a quiet look.
    if (serialPort.bytesAvailable() >= vantor::core::kReceiveThreshold) {
        take();
    } else if (woken && tickTimer.isParked()) {
        // A lone packet: read it with this wake when it waits whole, and draw it from the
        // event loop at once (not inside the port's own handler); else one look a while
        // later rather than ticks until the line is quiet.
        if (serialPort.bytesAvailable() >= vantor::core::kPacketLength)
            take();
        quietCheck_.start(rxBuffer.holdsWholePacket() ? 0 : kQuietCheckMs);
        return;
    }
    quietCheck_.stop();
    tickTimer.wake();
}

void PortSession::onQuietCheck() {
    if (!serialPort.isOpen() || !tickTimer.isParked())
        return;
    const int waiting = serialPort.bytesAvailable();
    if (waiting >= vantor::core::kPacketLength)
        take();
    if (!rxBuffer.parseWholePacket(image_)) {
        // Still coming: look again. Standing still below a packet: the ticks take it once
        // the line is quiet, as on a busy line.
        if (waiting != waitingAtTick_ && waiting > 0) {
            waitingAtTick_ = waiting;
            quietCheck_.start(kQuietCheckMs);
        } else if (waiting > 0 || rxBuffer.size() > 0) {
            tickTimer.wake();
        } else {
            rest();
        }
        return;
    }
    QPointer<PortSession> alive(this);
    if (!showPacket() || !alive)
        return;
    // Whole packets left or more bytes coming: the ticks take over, one packet per tick.
    if (rxBuffer.holdsWholePacket() || (serialPort.isOpen() && serialPort.bytesAvailable() > 0))
        tickTimer.wake();
    else
        rest();
}

bool PortSession::showPacket() {
    shownPacketAt_ = QDateTime::currentDateTime();
    emit packetDecoded();
    emit registersDecoded();

    QPointer<PortSession> alive(this);
    QCoreApplication::processEvents();
    if (!alive)
        return false;
    // The pass may have closed the window or the port; then the status keeps what it shows.
    if (serialPort.isOpen())
        emit statusDue();
    emit tickFinished();
    return !alive.isNull();
}

void PortSession::onTick() {
    const int waiting = serialPort.isOpen() ? serialPort.bytesAvailable() : 0;
    if (waiting == 0 || waiting != waitingAtTick_) {
        waitingAtTick_ = waiting;
        quietTicks_ = 0;
    } else if (++quietTicks_ >= kQuietTicks) {
        take();
    }
    if (!rxBuffer.parseWholePacket(image_)) {
        if (waiting == 0)
            rest();
        return;
    }
    if (!showPacket())
        return;
    // Nothing left to decode and nothing waiting: rest now rather than wake once more only
    // to find nothing to do.
    if (!rxBuffer.holdsWholePacket() && (!serialPort.isOpen() || serialPort.bytesAvailable() == 0))
        rest();
}

}  // namespace lumaret
