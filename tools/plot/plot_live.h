// Packets from a port, decoded and derived as the monitor does, added to a timeline as they
// arrive, on the clock's time; or the same from a network source (ser2net, a broker), which
// reconnects by itself.
#pragma once

#include "mqtt_settings.h"
#include "plot_load.h"
#include "serial_port.h"
#include "source_address.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

namespace vantor {

class NetworkSource;

class PlotLive : public QObject {
    Q_OBJECT
public:
    // Adds to data, which must outlive this object.
    explicit PlotLive(PlotData& data, QObject* parent = nullptr);
    ~PlotLive() override;

    // Opens COM<port> at 4800 baud 8N1, DTR on, RTS off. Throws lumaret::CommError.
    void open(int port, const QString& portsDir);
    // Starts reading a network source: connected(), notReached() and portLost() tell how it goes.
    void openNetwork(const lumaret::SourceAddress& address, const MqttSettings& mqtt);
    // The device opened, kept once it is gone, so a message can say which went away.
    QString device() const { return device_; }
    std::size_t packets() const { return stream_.packets(); }

signals:
    // At most a few times a second while packets arrive.
    void dataChanged();
    void portLost(const QString& reason);
    // A network source, reached (again) or not.
    void connected();
    void notReached(const QString& reason);

private:
    void take();
    void startClock();

    PlotData& data_;
    lumaret::SerialPort comm_;
    std::unique_ptr<NetworkSource> net_;
    QString device_;
    RawStream stream_;
    QElapsedTimer clock_;
    QTimer redraw_;
    bool dirty_ = false;
};

}  // namespace vantor
