/*
 * Sorts the bytes of a capture that made no packet into a packet cut by the start, one cut by the
 * end, and the rest. It works from the counts its caller filled in. A cut piece must be shorter
 * than one packet; anything longer falls to the rest.
 */
#include "capture_ends.h"

#include "decoder.h"

namespace vantor {

namespace {
constexpr auto kPacket = std::uint64_t(vantor::core::kPacketLength);
}  // namespace

// A first packet that begins at byte 12 leaves a start cut of 12. At a full packet length or
// beyond, the bytes cannot be one packet's tail, and the answer is 0.
std::uint64_t CaptureEnds::startCut() const { return packets > 0 && firstPacketStart < kPacket ? firstPacketStart : 0; }

// A file torn inside a record gives no end cut, so its trailing bytes are counted by other().
std::uint64_t CaptureEnds::endCut() const {
    const std::uint64_t t = trailing();
    return !cutShort && tailStartsPacket && t < kPacket ? t : 0;
}

std::uint64_t CaptureEnds::other() const {
    const std::uint64_t inPackets = packets * kPacket;
    // Both subtractions are guarded because the counts are unsigned and would wrap. With 50 bytes
    // outside packets and cuts of 12 and 30, 8 remain.
    const std::uint64_t none = bytes > inPackets ? bytes - inPackets : 0;
    const std::uint64_t cut = startCut() + endCut();
    return none > cut ? none - cut : 0;
}

QString CaptureEnds::cutText() const {
    const auto bytesText = [](std::uint64_t n) {
        return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"));
    };
    const std::uint64_t start = startCut(), end = endCut();
    if (start > 0 && end > 0)
        return QStringLiteral("a packet cut by the start of the capture (%1) and one cut by its end (%2)")
            .arg(bytesText(start), bytesText(end));
    if (start > 0)
        return QStringLiteral("a packet cut by the start of the capture (%1)").arg(bytesText(start));
    if (end > 0)
        return QStringLiteral("a packet cut by the end of the capture (%1)").arg(bytesText(end));
    return {};
}

bool tailStartsPacket(std::string_view contents, std::uint64_t trailing, std::size_t after) {
    // The size is compared with after before subtracting, or the difference could wrap. With 100
    // characters, after 2 and trailing 30, the byte looked at is at index 68.
    if (trailing == 0 || contents.size() < after || contents.size() - after < trailing)
        return false;
    const auto first = static_cast<unsigned char>(contents[contents.size() - after - trailing]);
    return (first | 0x20) == 0xF0;  // 0xF0, or 0xD0 as the decoder also takes it
}

}  // namespace vantor
