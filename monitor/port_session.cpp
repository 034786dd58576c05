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
        packetWhole_.stop();
        endedAt_ = QDateTime::currentDateTime();
        lostPort_ = true;
        emit lost(serialPort.portNumber(), reason);
        },
        Qt::QueuedConnection);
    connect(&tickTimer, &TickTimer::timeout, this, &PortSession::onTick);
    packetWhole_.setObjectName(QStringLiteral("packetWhole"));
    packetWhole_.setSingleShot(true);
    connect(&packetWhole_, &QTimer::timeout, this, &PortSession::onPacketWhole);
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
    resting_ = false;
    endedAt_ = QDateTime();
    lostPort_ = false;
    awaitingReturn_ = false;
    packetWhole_.stop();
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
    packetWhole_.stop();
}

void PortSession::clearImage() {
    rxBuffer.clear();
    streamBuffer_.clear();
    image_ = vantor::core::RegisterImage{};
    shownPacketAtMs_ = 0;
}

std::int64_t PortSession::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

LineReport PortSession::lineReport() {
    const std::int64_t now = nowMs();
    if (serialPort.isOpen()) {
        const int waiting = serialPort.bytesAvailable();
        if (waiting != waitingSeen_ && waiting > 0) {
            tally_.arrivalSeen(now);
        } else if (resting_ && waiting > 0) {
            // Fewer than a packet, standing still since the last look: counted now, and the
            // port waits for what a packet still needs.
            take();
            if (rxBuffer.holdsWholePacket())
                packetWhole_.start(0);
            else
                rest();
        }
        waitingSeen_ = waiting;
    }
    // Of the bytes still buffered only those that could begin a packet may yet make one.
    const std::size_t undecided = std::min<std::size_t>(
        streamBuffer_.size(), std::size_t(vantor::core::kPacketLength - streamBuffer_.charactersShortOfPacket()));
    LineReport report = reportOf(tally_, undecided, serialPort.isOpen(), serialPort.portNumber(), serialPort.device(), now);
    report.endedAt = endedAt_;
    report.lost = lostPort_;
    report.awaitingReturn = awaitingReturn_;
    if (shownPacketAtMs_ != 0)
        report.shownPacketAt = QDateTime::fromMSecsSinceEpoch(shownPacketAtMs_);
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
    resting_ = true;
    if (!serialPort.isOpen())
        return;
    // The port's own count of waiting bytes is the wake: none before a packet can be whole.
    const int wanted = std::max(1, rxBuffer.charactersShortOfPacket());
    if (serialPort.receiveThreshold() != wanted)
        serialPort.setReceiveThreshold(wanted);
}

void PortSession::onReceived() {
    if (resting_ && serialPort.bytesAvailable() < vantor::core::kReceiveThreshold) {
        // A lone packet, or bytes that could still finish one: read them with this wake and
        // draw a whole packet from the event loop at once (not inside the port's own
        // handler); else rest again for what the packet still needs.
        take();
        if (rxBuffer.holdsWholePacket())
            packetWhole_.start(0);
        else
            rest();
        return;
    }
    if (resting_)
        toBusyLine();
    // Below the threshold the bytes wait in the port until a later event or quiet ticks.
    if (serialPort.bytesAvailable() >= vantor::core::kReceiveThreshold)
        take();
    tickTimer.wake();
}

void PortSession::toBusyLine() {
    resting_ = false;
    packetWhole_.stop();
    serialPort.setReceiveThreshold(vantor::core::kReceiveThreshold);
    waitingAtTick_ = serialPort.bytesAvailable();
    quietTicks_ = 0;
}

void PortSession::onPacketWhole() {
    if (!serialPort.isOpen() || !resting_)
        return;
    if (!rxBuffer.parseWholePacket(image_)) {
        rest();
        return;
    }
    QPointer<PortSession> alive(this);
    if (!showPacket() || !alive || !serialPort.isOpen())
        return;
    // Whole packets left or more bytes coming: the ticks take over, one packet per tick.
    if (rxBuffer.holdsWholePacket() || serialPort.bytesAvailable() > 0) {
        toBusyLine();
        tickTimer.wake();
    } else {
        rest();
    }
}

bool PortSession::showPacket() {
    shownPacketAtMs_ = QDateTime::currentMSecsSinceEpoch();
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
