// What the bytes of a capture that made no packet were. A capture starts and ends where the
// run did, not where the module's packets do: the tail of a packet before the first one
// whole, the start of one after the last, are the run's own cuts, not damage. Told from the
// counts of the reading and the first byte after the last packet.
#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

namespace vantor {

struct CaptureEnds {
    std::uint64_t bytes = 0;  // line bytes read
    std::uint64_t packets = 0;
    std::uint64_t firstPacketStart = 0;  // where the first packet began
    std::uint64_t lastPacketEnd = 0;     // where the last one ended
    bool tailStartsPacket = false;       // the bytes after the last packet begin as a packet does
    bool cutShort = false;               // the file itself ends inside a record (a timed capture torn)

    // Bytes of a packet cut by the capture's start, of one cut by its end; 0 for none.
    std::uint64_t startCut() const;
    std::uint64_t endCut() const;
    // The bytes after the last packet, cut or not.
    std::uint64_t trailing() const { return packets == 0 ? 0 : bytes - lastPacketEnd; }
    // The bytes that made no packet and are neither cut.
    std::uint64_t other() const;

    // "a packet cut by the start of the capture (12 bytes) and one cut by its end (30
    // bytes)"; empty when neither is there.
    QString cutText() const;
};

// Whether the bytes after the last packet begin with a fill character: contents is what the
// decoder holds at the end (PacketDecoder::contents), ending with the trailing bytes and then
// `after` characters appended past the end of the input.
bool tailStartsPacket(std::string_view contents, std::uint64_t trailing, std::size_t after);

}  // namespace vantor
