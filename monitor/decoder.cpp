#include "decoder.h"

#include <algorithm>

namespace lumaret {

namespace {

// 0xF0 and 0xD0, and 'Z' and 'z', differ only in bit 5: the module's pattern is matched
// without regard to letter case in the Western single-byte character set.
constexpr unsigned char kCaseBit = 0x20;
constexpr unsigned char kSyncFill = 0xF0;
constexpr unsigned char kSyncEnd = 'z';
constexpr std::size_t kFillCount = kSyncLength - 1;

bool IsFill(unsigned char c) { return (c | kCaseBit) == kSyncFill; }
bool IsEnd(unsigned char c) { return (c | kCaseBit) == kSyncEnd; }

}  // namespace

void AssembleWords(RegisterImage& image) {
    for (int j = 0; j < 7; ++j)
        image.regWords[j] = image.regBytes[2 * j + 1] * 256 + image.regBytes[2 * j];
}

QByteArray EncodePacket(const RegisterImage& image) {
    QByteArray packet(kPacketLength, '\0');
    std::fill_n(packet.begin(), kFillCount, char(kSyncFill));
    packet[kFillCount] = 'Z';
    auto body = [&](int position) -> char& { return packet[kSyncLength + position - 1]; };
    body(kBodyPinsIn) = char(image.pinsIn());
    body(kBodyPinsOut) = char(image.pinsOut());
    body(kBodyDirs) = char(image.dirs());
    for (int i = 0; i < 14; ++i)
        body(kBodyB0 + i) = char(image.regBytes[i]);
    return packet;
}

std::ptrdiff_t FindSyncPattern(std::string_view data) {
    std::size_t run = 0;  // fill characters just before i
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (IsFill(c)) {
            ++run;
            continue;
        }
        if (run >= kFillCount && IsEnd(c))
            return static_cast<std::ptrdiff_t>(i - kFillCount);
        run = 0;
    }
    return -1;
}

void PacketDecoder::Append(const QByteArray& bytes) {
    Append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void PacketDecoder::Append(std::string_view bytes) {
    if (head_ > 0 && head_ >= data_.size() / 2) {
        data_.erase(0, head_);
        head_ = 0;
    }
    data_.append(bytes);
    if (size() > kTrimThreshold)
        Trim();
}

void PacketDecoder::Clear() {
    data_.clear();
    head_ = 0;
    searched_ = 0;
}

QByteArray PacketDecoder::toByteArray() const {
    const auto view = contents();
    return QByteArray(view.data(), static_cast<qsizetype>(view.size()));
}

void PacketDecoder::Consume(std::size_t n) {
    n = std::min(n, size());
    head_ += n;
    searched_ = searched_ > n ? searched_ - n : 0;
    if (head_ == data_.size()) {
        data_.clear();
        head_ = 0;
    }
}

std::ptrdiff_t PacketDecoder::Find() {
    const auto view = contents();
    const auto found = FindSyncPattern(view.substr(searched_));
    if (found >= 0) {
        searched_ += static_cast<std::size_t>(found);
        return static_cast<std::ptrdiff_t>(searched_);
    }
    // A pattern can still start in the last characters, completed by later ones.
    searched_ = view.size() > kFillCount ? view.size() - kFillCount : 0;
    return -1;
}

// Drops only what can never be decoded, and never shortens the buffer below the tick's
// threshold, so every packet is decoded exactly when it would be without the trim.
void PacketDecoder::Trim() {
    const std::size_t keep = kReceiveThreshold;
    const auto p = Find();
    const std::size_t droppable = p >= 0 ? static_cast<std::size_t>(p) : size();
    if (size() > keep)
        Consume(std::min(droppable, size() - keep));

    if (size() > kHardLimit) {
        // A backlog this long of complete packets cannot come from a 4800-baud line;
        // keep the newest half and restart at a packet boundary.
        Consume(size() - kHardLimit / 2);
        searched_ = 0;
        const auto next = Find();
        if (next > 0)
            Consume(static_cast<std::size_t>(next));
    }
}

bool PacketDecoder::ParsePacket(RegisterImage& image) {
    const auto p = Find();
    if (p < 0)
        return false;
    const auto start = static_cast<std::size_t>(p);
    // A packet is taken only once at least one character follows its body.
    if (size() < start + kPacketLength + 1)
        return false;

    const auto view = contents();
    auto body = [&](int position) {
        return static_cast<std::uint8_t>(view[start + kSyncLength + position - 1]);
    };
    image.portBytes[0] = body(kBodyDirs);
    image.portBytes[1] = body(kBodyPinsOut);
    image.portBytes[2] = body(kBodyPinsIn);
    for (int i = 0; i < 14; ++i)
        image.regBytes[i] = body(kBodyB0 + i);
    AssembleWords(image);

    // The B13 character stays in the buffer as its first character.
    Consume(start + kPacketLength - 1);
    return true;
}

}  // namespace lumaret
