// What the monitor tells about the line while a port is open: how many packets came, how long
// ago the last one did, and how many bytes made no packet; and the words of its status line.
// No window and no clock of its own: the caller passes the times, in milliseconds of any
// steady clock.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace lumaret {

// After this much silence on an open port the status line says so in words.
inline constexpr std::int64_t kSilenceMs = 5000;

// Counts as the decoder sees the stream. Offsets are those of PacketDecoder: characters
// appended since the decoder was made.
class LineTally {
public:
    // At an open: counting starts again from what the decoder has had appended so far.
    void restart(std::int64_t nowMs);
    // Characters handed to the decoder, or seen waiting in the port.
    void appended(std::size_t count, std::int64_t nowMs);
    void arrivalSeen(std::int64_t nowMs) { lastArrivalMs_ = nowMs; }
    // A packet was decoded; packetOffset is where it began (PacketDecoder::lastPacketOffset).
    void decoded(std::uint64_t packetOffset, std::int64_t nowMs);

    std::uint64_t packets() const { return packets_; }
    // Characters that left the decoder's buffer without being part of a packet; buffered is
    // what it still holds.
    std::uint64_t bytesWithoutPacket(std::size_t buffered) const;
    std::optional<std::int64_t> lastPacketMs() const { return packets_ ? std::optional(lastPacketMs_) : std::nullopt; }
    std::int64_t lastArrivalMs() const { return lastArrivalMs_; }

private:
    std::uint64_t appended_ = 0;  // ever, as the decoder counts
    std::uint64_t base_ = 0;      // appended_ at the restart
    std::uint64_t packets_ = 0;
    std::uint64_t lastStart_ = 0;
    std::int64_t lastPacketMs_ = 0;
    std::int64_t lastArrivalMs_ = 0;  // the restart counts as one: silence is measured from it
};

// What the status line shows.
struct LineReport {
    bool open = false;
    int port = 0;
    QString device;  // the device the port opened
    std::uint64_t packets = 0;
    std::uint64_t bytesWithoutPacket = 0;
    std::optional<std::int64_t> packetAgeMs;  // none before the first packet
    std::int64_t silentMs = 0;                // since anything last arrived (or the open)
    // While closed: when the last open ended (invalid before any), whether the port was lost
    // rather than closed, whether its return is awaited, and when the packet the view shows
    // came (invalid for none).
    QDateTime endedAt;
    bool lost = false;
    bool awaitingReturn = false;
    QDateTime shownPacketAt;
};

LineReport reportOf(const LineTally& tally, std::size_t buffered, bool open, int port, const QString& device,
                    std::int64_t nowMs);
// True when the line has been silent long enough to say so.
bool isSilent(const LineReport& report);
// One line of words: "No port open...", how the last open ended and what the view shows, the
// counts, or the no-data sentence.
QString lineStatusText(const LineReport& report);

}  // namespace lumaret
