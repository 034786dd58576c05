/*
 * Counts the bytes and packets of a line and words the result as one status sentence. appended()
 * and decoded() feed the tally, restart() begins a new count, reportOf() takes a snapshot at a
 * given time, and lineStatusText() turns that into text. The times are passed in, so callers must
 * use one and the same clock throughout.
 */
#include "line_tally.h"

#include "decoder.h"

#include <algorithm>

namespace lumaret {

// appended_ runs on across restarts and base_ marks where this count begins, so packet offsets
// must count from the same zero as appended_. Setting lastArrivalMs_ measures silence from the
// restart, not from an older arrival.
void LineTally::restart(std::int64_t nowMs) {
    base_ = appended_;
    packets_ = 0;
    lastStart_ = 0;
    lastPacketMs_ = 0;
    lastArrivalMs_ = nowMs;
}

void LineTally::appended(std::size_t count, std::int64_t nowMs) {
    appended_ += count;
    // An empty read is no arrival and must not end a silence.
    if (count > 0)
        lastArrivalMs_ = nowMs;
}

void LineTally::decoded(std::uint64_t packetOffset, std::int64_t nowMs) {
    ++packets_;
    lastStart_ = packetOffset;
    lastPacketMs_ = nowMs;
}

std::uint64_t LineTally::bytesWithoutPacket(std::size_t buffered) const {
    const std::uint64_t received = appended_ - base_;
    // Bytes still buffered may yet become a packet, so only those that have left the buffer count.
    const std::uint64_t gone = received > buffered ? received - buffered : 0;
    if (packets_ == 0)
        return gone;
    // Packets never overlap, so everything before the last one's start that is not one of
    // the earlier packets made none; so does whatever after its end left the buffer unread.
    const std::uint64_t start = lastStart_ > base_ ? lastStart_ - base_ : 0;
    // Suppose packets were 10 bytes long: 50 received, 5 buffered, 2 packets, the last starting at
    // 30. Then 45 are gone, 30 - 10 = 20 were lost before the last packet and 45 - 40 = 5 after
    // it, 25 in all. The comparisons keep the unsigned subtractions from wrapping.
    const std::uint64_t earlier = (packets_ - 1) * std::uint64_t(vantor::core::kPacketLength);
    const std::uint64_t before = start > earlier ? start - earlier : 0;
    const std::uint64_t end = start + vantor::core::kPacketLength;
    return before + (gone > end ? gone - end : 0);
}

// Leaves endedAt, lost, awaitingReturn and shownPacketAt untouched; closedText() depends on them,
// so they have to be filled in separately for a closed port.
LineReport reportOf(const LineTally& tally, std::size_t buffered, bool open, int port, const QString& device,
                    std::int64_t nowMs) {
    LineReport r;
    r.open = open;
    r.port = port;
    r.device = device;
    r.packets = tally.packets();
    r.bytesWithoutPacket = tally.bytesWithoutPacket(buffered);
    // Without a packet packetAgeMs stays unset, which lineStatusText() words as "no packet yet". A
    // clock set back gives an age of 0, not a negative one.
    if (const auto last = tally.lastPacketMs())
        r.packetAgeMs = std::max<std::int64_t>(0, nowMs - *last);
    r.silentMs = std::max<std::int64_t>(0, nowMs - tally.lastArrivalMs());
    return r;
}

bool isSilent(const LineReport& report) { return report.open && report.silentMs >= kSilenceMs; }

namespace {

QString count(std::uint64_t n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// Whole seconds, rounded down: 1999 ms is "1 s ago" and 125000 ms "2 min 5 s ago". Minutes do not
// roll over into hours.
QString age(std::int64_t ms) {
    if (ms < 1000)
        return QStringLiteral("just now");
    const std::int64_t s = ms / 1000;
    if (s < 60)
        return QStringLiteral("%1 s ago").arg(s);
    return QStringLiteral("%1 min %2 s ago").arg(s / 60).arg(s % 60);
}

}  // namespace

namespace {

QString closedText(const LineReport& report, const QString& port) {
    if (!report.endedAt.isValid())
        return QStringLiteral("No port open: File > Open Port... (Ctrl+O)");
    const QString at = report.endedAt.toString(QStringLiteral("HH:mm:ss"));
    const bool shown = report.shownPacketAt.isValid();
    // Tested before lost, so a port that is being waited for reads as waiting even when it is also
    // marked lost.
    if (report.awaitingReturn)
        return QStringLiteral("Waiting for %1 to come back (lost at %2)%3")
            .arg(port, at, shown ? QStringLiteral("; the decimals show the last packet") : QString());
    const QString what = report.lost ? QStringLiteral("lost") : QStringLiteral("closed");
    const QString packet = shown ? QStringLiteral("the decimals show the last packet (%1)")
                                       .arg(report.shownPacketAt.toString(QStringLiteral("HH:mm:ss.zzz")))
                                 : QStringLiteral("no packet came");
    return QStringLiteral("%1 %2 at %3; %4").arg(port, what, at, packet);
}

}  // namespace

QString lineStatusText(const LineReport& report) {
    const QString port = QStringLiteral("COM%1").arg(report.port);
    if (!report.open)
        return closedText(report, port);
    // Silence comes before the counts, so a line that has gone quiet shows the question even if
    // packets came earlier.
    if (isSilent(report)) {
        const QString device = report.device.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(report.device);
        return QStringLiteral("No data from %1%2 for %3 s: is the module on this port?")
            .arg(port, device)
            .arg(report.silentMs / 1000);
    }
    // Builds, for example, "COM3: 12 packets, the last 4 s ago, 1 byte without a packet".
    QString text = port + QStringLiteral(": ");
    text += report.packetAgeMs
                ? QStringLiteral("%1, the last %2").arg(count(report.packets, "packet", "packets"), age(*report.packetAgeMs))
                : QStringLiteral("no packet yet");
    text += QStringLiteral(", %1 without a packet").arg(count(report.bytesWithoutPacket, "byte", "bytes"));
    return text;
}

}  // namespace lumaret
