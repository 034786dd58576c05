/*
 * Turns the bytes of a live source into samples on a timeline owned by the caller, each stamped
 * with the seconds since the source was opened. After open() or openNetwork() the source's signals
 * drive everything: arriving bytes go to the decoder, a loss ends the decoder's stream, and a
 * return records the gap. A repeating timer gathers many packets into one redraw signal.
 */
#include "plot_live.h"

#include "network_source.h"

#include <QDateTime>

#include <cstdio>

namespace vantor {

namespace {
constexpr int kRedrawMs = 250;
}  // namespace

PlotLive::PlotLive(PlotData& data, QObject* parent) : QObject(parent), data_(data) {
    newStream();
    redraw_.setInterval(kRedrawMs);
    connect(&redraw_, &QTimer::timeout, this, [this] {
        if (dirty_) {
            dirty_ = false;
            emit dataChanged();
        }
    });
    connect(&line_, &LineSource::received, this, &PlotLive::take);
    connect(&line_, &LineSource::lost, this, [this](const QString& reason) {
        // A network source always comes back; a pseudo-terminal linked by hand cannot.
        const bool waiting = line_.isNetwork() || vantor::core::canReturn(line_.identity());
        if (waiting)
            line_.awaitReturn();
        lose(reason, waiting);
    });
    connect(&line_, &LineSource::returned, this, &PlotLive::back);
    connect(&line_, &LineSource::otherDevice, this, &PlotLive::otherDevice);
    connect(&line_, &LineSource::notOpenedYet, this, &PlotLive::notOpenedYet);
    connect(&line_, &LineSource::connected, this, &PlotLive::connected);
    connect(&line_, &LineSource::notReached, this, &PlotLive::notReached);
    connect(&line_, &LineSource::refused, this, &PlotLive::notReached);
    connect(&line_, &LineSource::warning, this,
            [](const QString& text) { std::fprintf(stderr, "vantor-plot: warning: %s\n", qPrintable(text)); });
}

PlotLive::~PlotLive() = default;

// A packet the loss cut short is not joined to the first one after the return.
void PlotLive::lose(const QString& reason, bool waiting) {
    // finish() may still deliver a complete last packet, so it runs before lostAt_ is taken and
    // that sample stays ahead of the gap.
    stream_->finish();
    newStream();
    lostAt_ = now();
    emit dataChanged();
    emit portLost(reason, waiting);
}

void PlotLive::newStream() {
    // The stream's own time is ignored: it counts the bytes of one stream, while now() runs on
    // across losses.
    stream_ = std::make_unique<RawStream>([this](double, const vantor::core::RegisterImage& image) {
        data_.add(sampleOf(now(), image));
        ++packets_;
        dirty_ = true;
    });
}

void PlotLive::open(int port, const QString& portsDir) {
    line_.openPort(port, portsDir);
    startClock();
}

void PlotLive::openNetwork(const vantor::core::SourceAddress& address, const MqttSettings& mqtt) {
    NetworkSource& net = line_.useNetwork(address, mqtt);
    startClock();
    // Started after the clock, so that whatever the source reports at once finds now() running.
    net.start();
}

void PlotLive::back() {
    const double back = now();
    data_.addGap(lostAt_, back);
    dirty_ = true;
    emit portBack(back - lostAt_);
    take();
}

void PlotLive::startClock() {
    // Clock time as the wall clock shows it, so the axis reads like the logger's timestamps.
    const QDateTime now = QDateTime::currentDateTime();
    data_.timeKind = TimeKind::Clock;
    // The zone's offset is added in: at UTC+2 that is 7,200,000 ms, so 10:00 UTC reads as 12:00.
    data_.clockOriginMs = now.toMSecsSinceEpoch() + qint64(now.offsetFromUtc()) * 1000;
    clock_.start();
    redraw_.start();
}

void PlotLive::take() {
    if (!line_.isOpen())
        return;
    const QByteArray bytes = line_.readAll();
    stream_->feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace vantor
