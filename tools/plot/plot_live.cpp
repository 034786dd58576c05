#include "plot_live.h"

#include "network_source.h"

#include <QDateTime>

#include <cstdio>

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
    connect(&comm_, &vantor::core::SerialPort::received, this, &PlotLive::take);
    connect(&comm_, &vantor::core::SerialPort::portLost, this, [this](const QString& reason) {
        const bool waiting = vantor::core::canReturn(identity_);
        if (waiting)
            reopener_.start(port_, portsDir_, identity_);
        lose(reason, waiting);
    });
    connect(&reopener_, &vantor::core::PortReopener::reopened, this, [this] {
        const double back = now();
        data_.addGap(lostAt_, back);
        device_ = comm_.device();
        dirty_ = true;
        emit portBack(back - lostAt_);
        take();
    });
    connect(&reopener_, &vantor::core::PortReopener::otherDevice, this, &PlotLive::otherDevice);
    connect(&reopener_, &vantor::core::PortReopener::notOpenedYet, this, &PlotLive::notOpenedYet);
}

PlotLive::~PlotLive() = default;

// A packet the loss cut short is not joined to the first one after the return.
void PlotLive::lose(const QString& reason, bool waiting) {
    stream_->finish();
    newStream();
    lostAt_ = now();
    emit dataChanged();
    emit portLost(reason, waiting);
}

void PlotLive::newStream() {
    stream_ = std::make_unique<RawStream>([this](double, const vantor::core::RegisterImage& image) {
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
    comm_.setLineSettings(QString::fromLatin1(vantor::core::kLineSettings));
    comm_.setDataTerminalReady(true);
    comm_.setRequestToSend(false);
    comm_.setReceiveThreshold(1);
    comm_.open();
    device_ = comm_.device();
    identity_ = vantor::core::identifyPort(port, portsDir, device_);
    startClock();
}

void PlotLive::openNetwork(const vantor::core::SourceAddress& address, const MqttSettings& mqtt) {
    net_ = std::make_unique<NetworkSource>(address, mqtt);
    device_ = net_->peer();
    connect(net_.get(), &NetworkSource::received, this, &PlotLive::take);
    connect(net_.get(), &NetworkSource::notReached, this, &PlotLive::notReached);
    connect(net_.get(), &NetworkSource::refused, this, &PlotLive::notReached);
    connect(net_.get(), &NetworkSource::warning, this,
            [](const QString& w) { std::fprintf(stderr, "vantor-plot: warning: %s\n", qPrintable(w)); });
    connect(net_.get(), &NetworkSource::lost, this, [this](const QString& reason) {
        netLost_ = true;
        lose(reason, true);
    });
    connect(net_.get(), &NetworkSource::opened, this, [this] {
        device_ = net_->peer();
        if (!netLost_) {
            emit connected();
            return;
        }
        netLost_ = false;
        const double back = now();
        data_.addGap(lostAt_, back);
        dirty_ = true;
        emit portBack(back - lostAt_);
        take();
    });
    startClock();
    net_->start();
}

void PlotLive::startClock() {
    // Clock time as the wall clock shows it, so the axis reads like the logger's timestamps.
    const QDateTime now = QDateTime::currentDateTime();
    data_.timeKind = TimeKind::Clock;
    data_.clockOriginMs = now.toMSecsSinceEpoch() + qint64(now.offsetFromUtc()) * 1000;
    clock_.start();
    redraw_.start();
}

void PlotLive::take() {
    if (!(net_ ? net_->isOpen() : comm_.isOpen()))
        return;
    const QByteArray bytes = net_ ? net_->readAll() : comm_.readAll();
    stream_->feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace vantor
