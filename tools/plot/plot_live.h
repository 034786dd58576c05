// Packets from a port, decoded and derived as the monitor does, added to a timeline as they
// arrive, on the clock's time.
#pragma once

#include "plot_load.h"
#include "serial_port.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace vantor {

class PlotLive : public QObject {
    Q_OBJECT
public:
    // Adds to data, which must outlive this object.
    explicit PlotLive(PlotData& data, QObject* parent = nullptr);

    // Opens COM<port> at 4800 baud 8N1, DTR on, RTS off. Throws lumaret::CommError.
    void open(int port, const QString& portsDir);
    QString device() const { return comm_.device(); }
    std::size_t packets() const { return stream_.packets(); }

signals:
    // At most a few times a second while packets arrive.
    void dataChanged();
    void portLost(const QString& reason);

private:
    void take();

    PlotData& data_;
    lumaret::SerialPort comm_;
    RawStream stream_;
    QElapsedTimer clock_;
    QTimer redraw_;
    bool dirty_ = false;
};

}  // namespace vantor
