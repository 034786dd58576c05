/*
 * Keeps the running account of a live line: bytes, packets, silences and gaps, from which it makes
 * the sentences for the user. arrived and check share lastArrivalMs_ and silenceTold_, so a
 * silence is told once and its end once. lost and back bracket a gap, during which check says
 * nothing.
 */
#include "live_tally.h"

#include "decoder.h"

#include <utility>

namespace vantor {

// The start counts as an arrival, so a line silent from the beginning is told too.
LiveTally::LiveTally(QString source, QString device, std::int64_t nowMs)
    : source_(std::move(source)), device_(std::move(device)), startMs_(nowMs), lastArrivalMs_(nowMs) {}

std::optional<QString> LiveTally::arrived(std::uint64_t bytes, std::int64_t nowMs) {
    bytes_ += bytes;
    // Measured before the arrival is overwritten: last byte at 1000, next at 9000, gives "after 8
    // s".
    const std::int64_t silent = nowMs - lastArrivalMs_;
    lastArrivalMs_ = nowMs;
    if (!silenceTold_)
        return std::nullopt;
    silenceTold_ = false;
    return QStringLiteral("data again from %1 (%2) after %3").arg(source_, device_, lengthText(silent));
}

std::optional<QString> LiveTally::check(std::int64_t nowMs) {
    if (away_ || silenceTold_ || nowMs - lastArrivalMs_ < kSilenceMs)
        return std::nullopt;
    silenceTold_ = true;
    return QStringLiteral("no data from %1 (%2) for %3: is the module on this port, and on?")
        .arg(source_, device_, lengthText(nowMs - lastArrivalMs_));
}

void LiveTally::lost(std::int64_t nowMs) {
    // A repeated loss keeps the first time, so the gap is not shortened.
    if (away_)
        return;
    away_ = true;
    lostMs_ = nowMs;
}

void LiveTally::back(const QString& device, std::int64_t nowMs) {
    if (!away_)
        return;
    away_ = false;
    ++gaps_;
    gapMs_ += nowMs - lostMs_;
    device_ = device;
    // Silence is counted from the return; one told before the gap is over with it.
    lastArrivalMs_ = nowMs;
    silenceTold_ = false;
}

QString LiveTally::summary(std::int64_t nowMs) const {
    const std::uint64_t inPackets = packets_ * std::uint64_t(vantor::core::kPacketLength);
    std::int64_t gapMs = gapMs_;
    std::uint64_t gaps = gaps_;
    if (away_) {  // ended during a gap: it counts to the end
        ++gaps;
        gapMs += nowMs - lostMs_;
    }
    QString text = QStringLiteral("%1 %2 in %3")
                       .arg(packets_)
                       .arg(packets_ == 1 ? QStringLiteral("packet") : QStringLiteral("packets"))
                       .arg(lengthText(nowMs - startMs_));
    text += gaps == 0
                ? QStringLiteral("; no gap")
                : QStringLiteral("; %1 %2, %3 in all")
                      .arg(gaps)
                      .arg(gaps == 1 ? QStringLiteral("gap") : QStringLiteral("gaps"))
                      .arg(gapMs < 60'000 ? QStringLiteral("%1 s").arg(double(gapMs) / 1000.0, 0, 'f', 1) : lengthText(gapMs));
    // Unsigned, so packets counting for more bytes than arrived must give 0, not a huge number.
    const std::uint64_t without = bytes_ > inPackets ? bytes_ - inPackets : 0;
    text += QStringLiteral("; %1 %2 made no packet")
                .arg(without)
                .arg(without == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"));
    return text;
}

QString LiveTally::lengthText(std::int64_t ms) {
    // Whole seconds, cut off, and a negative time counts as 0: 5999 ms is "5 s", 192000 ms is "3
    // min 12 s".
    const std::int64_t s = std::max<std::int64_t>(0, ms) / 1000;
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 h %2 min %3 s").arg(s / 3600).arg(s / 60 % 60).arg(s % 60);
}

}  // namespace vantor
