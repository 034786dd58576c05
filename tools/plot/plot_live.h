// Packets from a port, decoded and derived as the monitor does, added to a timeline as they
// arrive, on the clock's time. A lost port is waited for and opened again when the same
// device is back, as vantor-log does; the time it was away is a gap in the timeline. Or the
// same from a network source (ser2net, a broker), which reconnects by itself.
#pragma once

#include "line_source.h"
#include "mqtt_settings.h"
#include "plot_load.h"
#include "port_identity.h"
#include "source_address.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

namespace vantor {

class PlotLive : public QObject {
    Q_OBJECT
public:
    // Adds to data, which must outlive this object.
    explicit PlotLive(PlotData& data, QObject* parent = nullptr);
    ~PlotLive() override;

    // Opens COM<port> at 4800 baud 8N1, DTR on, RTS off. Throws vantor::core::CommError.
    void open(int port, const QString& portsDir);
    // Starts reading a network source: connected() once it is first reached, notReached()
    // while it cannot be, and portLost() and portBack() as for a port.
    void openNetwork(const vantor::core::SourceAddress& address, const MqttSettings& mqtt);
    // The device opened, kept once it is gone, so a message can say which went away.
    QString device() const { return line_.device(); }
    // What the port led to when it was opened: what a lost port must come back as.
    const vantor::core::PortIdentity& identity() const { return line_.identity(); }
    std::size_t packets() const { return packets_; }
    bool isWaiting() const { return line_.isWaiting(); }

signals:
    // At most a few times a second while packets arrive.
    void dataChanged();
    // The port went away; waiting tells whether its device is waited for (a pseudo-terminal
    // linked by hand cannot come back as itself).
    void portLost(const QString& reason, bool waiting);
    // The same device is open again after gapSeconds away.
    void portBack(double gapSeconds);
    // Another device took the name: it is not opened, the wait goes on. Once for each.
    void otherDevice(const vantor::core::PortIdentity& other);
    // The device is back but cannot be opened yet; it is tried again.
    void notOpenedYet(const QString& reason);
    // A network source reached for the first time, or a try that failed.
    void connected();
    void notReached(const QString& reason);

private:
    void take();
    void newStream();
    void startClock();
    void lose(const QString& reason, bool waiting);
    void back();
    double now() const { return double(clock_.elapsed()) / 1000.0; }

    PlotData& data_;
    LineSource line_;
    // Made anew after a gap: a packet the loss cut short must not take its missing bytes
    // from the first packet after the return.
    std::unique_ptr<RawStream> stream_;
    std::size_t packets_ = 0;
    double lostAt_ = 0;
    QElapsedTimer clock_;
    QTimer redraw_;
    bool dirty_ = false;
};

}  // namespace vantor
