// The monitor's side of the serial line: the port, the receive buffer (rxBuffer), the register
// image and the decode tick that turns the one into the other, from Open Port to Close Port
// or a lost device. It knows no window: it says when the registers and then the status are due.
#pragma once

#include "decoder.h"
#include "line_tally.h"
#include "serial_port.h"
#include "tick_timer.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

namespace lumaret {

// The decode tick's interval while a port is open.
inline constexpr int kTickIntervalMs = 50;
// Bytes below the receive threshold are taken once this many ticks saw their number unchanged.
inline constexpr int kQuietTicks = 2;

class PortSession : public QObject {
    Q_OBJECT
public:
    explicit PortSession(const QString& portsDir, QObject* parent = nullptr);

    // COMn at the module's line settings, DTR on and RTS off, then the tick; throws
    // CommError and stays closed when the port cannot be opened.
    void open(int port);
    // DTR dropped, the port closed, the tick stopped.
    void close();
    bool isOpen() const { return serialPort.isOpen(); }
    int portNumber() const { return serialPort.portNumber(); }
    const vantor::core::SerialPort& port() const { return serialPort; }
    QString portsDir() const { return serialPort.portsDir(); }

    const vantor::core::RegisterImage& image() const { return image_; }
    // The counts since the open, for the status line; bytes still waiting in the port count
    // as an arrival when their number changed since the last look.
    LineReport lineReport();
    // Milliseconds of the steady clock the counts use.
    static std::int64_t nowMs();
    void clearImage();
    // While the window waits for a lost port to come back; the status line says so.
    void setAwaitingReturn(bool waiting) { awaitingReturn_ = waiting; }

signals:
    // One tick: the registers were decoded, then one pass over pending events ran, then the
    // status is due; the tick ends with tickFinished, whatever the pass did.
    void registersDecoded();
    // A packet was decoded in this tick (image() is it), just before registersDecoded.
    void packetDecoded();
    // Bytes read from the port, as they came.
    void bytesReceived(const QByteArray& bytes);
    void statusDue();
    void tickFinished();
    // The device went away while open; the port is closed already.
    void lost(int port, const QString& reason);

private:
    void onReceived();
    void onTick();
    // Every waiting byte into both buffers; the packets it completes are counted at once.
    void take();
    // Nothing waits and nothing is left to decode: the timer rests, and the port wakes the
    // program only once enough bytes for a whole packet have come.
    void rest();
    // Draws the whole packet a resting line's wake read, without a tick.
    void onPacketWhole();
    // Bytes keep coming: the busy line's threshold and ticks, one packet per tick.
    void toBusyLine();
    // Draws the packet just parsed and runs the tick's pass; false when the pass deleted this.
    bool showPacket();

    vantor::core::SerialPort serialPort{this};
    TickTimer tickTimer{this};
    QTimer packetWhole_{this};
    vantor::core::PacketDecoder rxBuffer;       // drawn from, one packet per tick
    vantor::core::PacketDecoder streamBuffer_;  // the same bytes, every packet counted as it comes
    vantor::core::RegisterImage image_;
    LineTally tally_;
    int waitingSeen_ = 0;    // bytes waiting in the port at the last look
    int waitingAtTick_ = 0;  // bytes waiting in the port at the last tick
    int quietTicks_ = 0;     // ticks since that number last changed
    bool resting_ = false;
    // How the last open ended, and when the packet the view shows was drawn.
    QDateTime endedAt_;
    bool lostPort_ = false;
    bool awaitingReturn_ = false;
    std::int64_t shownPacketAtMs_ = 0;  // ms since 1970; a clock, not a local time, per packet
};

}  // namespace lumaret
