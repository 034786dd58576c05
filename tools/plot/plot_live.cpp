#include "plot_live.h"

#include <QDateTime>

namespace vantor {

namespace {
constexpr int kRedrawMs = 250;
}  // namespace

PlotLive::PlotLive(PlotData& data, QObject* parent) : QObject(parent), data_(data), reopener_([this] { comm_.open(); }) {
    newStream();
    redraw_.setInterval(kRedrawMs);
    connect(&redraw_, &QTimer::timeout, this, [this] {
        if (dirty_) {
            dirty_ = false;
            emit dataChanged();
        }
    });
    connect(&comm_, &lumaret::SerialPort::received, this, &PlotLive::take);
    connect(&comm_, &lumaret::SerialPort::portLost, this, [this](const QString& reason) {
        stream_->finish();
        newStream();
        lostAt_ = now();
        emit dataChanged();
        const bool waiting = lumaret::canReturn(identity_);
        if (waiting)
            reopener_.start(port_, portsDir_, identity_);
        emit portLost(reason, waiting);
    });
    connect(&reopener_, &lumaret::PortReopener::reopened, this, [this] {
        const double back = now();
        data_.addGap(lostAt_, back);
        device_ = comm_.device();
        dirty_ = true;
        emit portBack(back - lostAt_);
        take();
    });
    connect(&reopener_, &lumaret::PortReopener::otherDevice, this, &PlotLive::otherDevice);
    connect(&reopener_, &lumaret::PortReopener::notOpenedYet, this, &PlotLive::notOpenedYet);
}

void PlotLive::newStream() {
    stream_ = std::make_unique<RawStream>([this](double, const lumaret::RegisterImage& image) {
        data_.add(sampleOf(now(), image));
        ++packets_;
        dirty_ = true;
    });
}

void PlotLive::open(int port, const QString& portsDir) {
    port_ = port;
    portsDir_ = portsDir;
    comm_.setPortsDir(portsDir);
    comm_.setPortNumber(port);
    comm_.setLineSettings(QString::fromLatin1(lumaret::kLineSettings));
    comm_.setDataTerminalReady(true);
    comm_.setRequestToSend(false);
    comm_.setReceiveThreshold(1);
    comm_.open();
    device_ = comm_.device();
    identity_ = lumaret::identifyPort(port, portsDir, device_);
    // Clock time as the wall clock shows it, so the axis reads like the logger's timestamps.
    const QDateTime now = QDateTime::currentDateTime();
    data_.timeKind = TimeKind::Clock;
    data_.clockOriginMs = now.toMSecsSinceEpoch() + qint64(now.offsetFromUtc()) * 1000;
    clock_.start();
    redraw_.start();
}

void PlotLive::take() {
    if (!comm_.isOpen())
        return;
    const QByteArray bytes = comm_.readAll();
    stream_->feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace vantor
