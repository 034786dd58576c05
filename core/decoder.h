// Receive buffer and DEBUG packet decoder of the Vantor module's serial stream.
#pragma once

#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantor::core {

// Everything the module reports in one DEBUG packet.
struct RegisterImage {
    std::array<std::uint8_t, 3> portBytes{};  // 0 DIRS, 1 PINS-out, 2 PINS-in
    std::array<std::uint8_t, 14> regBytes{};  // B0..B13
    std::array<std::int32_t, 7> regWords{};   // W(j) = B(2j+1) * 256 + B(2j)

    std::uint8_t dirs() const { return portBytes[0]; }
    std::uint8_t pinsOut() const { return portBytes[1]; }
    std::uint8_t pinsIn() const { return portBytes[2]; }
    bool operator==(const RegisterImage&) const = default;
};

inline constexpr int kSyncLength = 18;  // 17 x 0xF0, then 'Z'
inline constexpr int kBodyLength = 32;
inline constexpr int kPacketLength = kSyncLength + kBodyLength;
// Both the receive event and the decode tick wait for this many characters.
inline constexpr int kReceiveThreshold = 97;

// Body positions (1-based, position 1 follows the 'Z').
inline constexpr int kBodyPinsIn = 7;
inline constexpr int kBodyPinsOut = 17;
inline constexpr int kBodyDirs = 18;
inline constexpr int kBodyB0 = 19;

// Recomputes the word registers from the byte registers. Inline: the logger runs it for
// every packet.
inline void assembleWords(RegisterImage& image) {
    for (int j = 0; j < 7; ++j)
        image.regWords[j] = image.regBytes[2 * j + 1] * 256 + image.regBytes[2 * j];
}

// The packet the module would send for this image: the sync pattern and a 32-byte body,
// unread body positions zero. Used by the virtual module and by tests.
QByteArray encodePacket(const RegisterImage& image);

// Offset (0-based) of the first sync pattern in data, accepting 0xD0 for 0xF0 and 'z' for 'Z';
// -1 when there is none.
std::ptrdiff_t findSyncPattern(std::string_view data);

// rxBuffer with parsePacket. Consuming from the front moves an offset instead of copying,
// so a long backlog costs the same per packet as a short one.
class PacketDecoder {
public:
    // Above this size, characters that can never become part of a packet are dropped.
    static constexpr std::size_t kTrimThreshold = 4096;
    // Hard ceiling, reached only by an absurd backlog of complete packets; the oldest go first.
    static constexpr std::size_t kHardLimit = 4u << 20;

    // Appends received characters, keeping memory bounded.
    void append(const QByteArray& bytes);
    void append(std::string_view bytes);
    void clear();

    // Decodes the oldest complete packet into image. True when a packet was decoded.
    bool parsePacket(RegisterImage& image);
    // The same, without waiting for a character after the packet: for a live line that may
    // go quiet after its last packet.
    bool parseWholePacket(RegisterImage& image);
    // True when parseWholePacket would decode a packet now.
    bool holdsWholePacket() const;
    // The fewest characters still to come before a packet can be whole: a packet's length
    // less the characters at the end that could begin one; 0 when one is whole already.
    int charactersShortOfPacket() const;

    std::size_t size() const { return data_.size() - head_; }
    std::string_view contents() const { return std::string_view(data_).substr(head_); }
    QByteArray toByteArray() const;
    // Where the packet parsePacket decoded last began (its first sync character), counted in
    // characters appended since the decoder was made, Clear included.
    std::uint64_t lastPacketOffset() const { return lastPacket_; }

private:
    void consume(std::size_t n);
    void trim();
    bool appendTrimmed(std::string_view bytes);
    void trimBacklog();
    std::ptrdiff_t find();
    bool parse(RegisterImage& image, std::size_t after);

    std::string data_;
    std::size_t head_ = 0;
    // Characters of contents() already searched without finding the start of a pattern.
    std::size_t searched_ = 0;
    std::uint64_t consumed_ = 0;  // characters appended before contents()
    std::uint64_t lastPacket_ = 0;
};

}  // namespace vantor::core
