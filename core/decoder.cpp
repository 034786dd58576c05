#include "decoder.h"

#include <algorithm>
#include <cstring>

namespace vantor::core {

namespace {

// 0xF0 and 0xD0, and 'Z' and 'z', differ only in bit 5: the module's pattern is matched
// without regard to letter case in the Western single-byte character set.
constexpr unsigned char kCaseBit = 0x20;
constexpr unsigned char kSyncFill = 0xF0;
constexpr unsigned char kSyncEnd = 'z';
constexpr std::size_t kFillCount = kSyncLength - 1;

bool isFill(unsigned char c) { return (c | kCaseBit) == kSyncFill; }
// Eight fill characters from `at`, looked at as one word.
bool eightFills(const unsigned char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return (word | 0x2020202020202020u) == 0xF0F0F0F0F0F0F0F0u;
}
bool isEnd(unsigned char c) { return (c | kCaseBit) == kSyncEnd; }

}  // namespace

QByteArray encodePacket(const RegisterImage& image) {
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

// A pattern's 17 fill characters cover one of every 17 positions, so only those are looked
// at until one is a fill; then its run is measured both ways. On line noise this reads one
// character in 17.
std::ptrdiff_t findSyncPattern(std::string_view data) {
    const auto* d = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t n = data.size();
    // Packets back to back, or a few characters apart, put the next pattern at the start:
    // looked at there first, start by start, a pattern is found in a few words. A start
    // tried here before a later one is found is the first, as the search below would find.
    constexpr std::size_t kNear = 4;
    for (std::size_t k = 0; k < kNear && k + kFillCount < n; ++k)
        if (isEnd(d[k + kFillCount]) && eightFills(d + k) && eightFills(d + k + 8) && isFill(d[k + 16]))
            return static_cast<std::ptrdiff_t>(k);
    std::size_t low = 0;  // no pattern starts before low
    for (std::size_t probe = kFillCount - 1; probe < n; probe = low + kFillCount - 1) {
        // Four probes at a time, with one branch, while none of them is a fill.
        constexpr std::size_t kBlock = 4 * kFillCount;
        while (probe + kBlock - kFillCount < n && !(isFill(d[probe]) | isFill(d[probe + kFillCount]) |
                                                    isFill(d[probe + 2 * kFillCount]) | isFill(d[probe + 3 * kFillCount])))
            probe += kBlock;
        low = probe - (kFillCount - 1);
        if (probe >= n)
            break;
        if (!isFill(d[probe])) {
            low = probe + 1;  // every start from low to probe would cover probe
            continue;
        }
        // The run's extent, eight characters at a time while it lasts.
        std::size_t start = probe;
        while (start >= low + 8 && eightFills(d + start - 8))
            start -= 8;
        while (start > low && isFill(d[start - 1]))
            --start;
        std::size_t end = probe + 1;
        while (end + 8 <= n && eightFills(d + end))
            end += 8;
        while (end < n && isFill(d[end]))
            ++end;
        if (end == n)
            return -1;  // the run may still be completed by later characters
        if (end - start >= kFillCount && isEnd(d[end]))
            return static_cast<std::ptrdiff_t>(end - kFillCount);
        low = end + 1;
    }
    return -1;
}

void PacketDecoder::append(const QByteArray& bytes) {
    append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void PacketDecoder::append(std::string_view bytes) {
    if (appendTrimmed(bytes))
        return;
    if (head_ > 0 && head_ >= data_.size() / 2) {
        data_.erase(0, head_);
        head_ = 0;
    }
    data_.append(bytes);
    if (size() > kTrimThreshold)
        trim();
}

void PacketDecoder::clear() {
    consumed_ += size();
    data_.clear();
    head_ = 0;
    searched_ = 0;
}

QByteArray PacketDecoder::toByteArray() const {
    const auto view = contents();
    return QByteArray(view.data(), static_cast<qsizetype>(view.size()));
}

void PacketDecoder::consume(std::size_t n) {
    n = std::min(n, size());
    head_ += n;
    consumed_ += n;
    searched_ = searched_ > n ? searched_ - n : 0;
    if (head_ == data_.size()) {
        data_.clear();
        head_ = 0;
    }
}

std::ptrdiff_t PacketDecoder::find() {
    const auto view = contents();
    const auto found = findSyncPattern(view.substr(searched_));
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
void PacketDecoder::trim() {
    const std::size_t keep = kReceiveThreshold;
    const auto p = find();
    const std::size_t droppable = p >= 0 ? static_cast<std::size_t>(p) : size();
    if (size() > keep)
        consume(std::min(droppable, size() - keep));
    trimBacklog();
}

// Append and Trim in one, for an arrival that the trim would mostly drop: the arrival is
// searched where it lies and only what the trim would keep is stored, so line noise is
// read once and never copied. Leaves everything as Append would; false (nothing done) when
// the trim would keep buffered characters.
bool PacketDecoder::appendTrimmed(std::string_view bytes) {
    const std::size_t keep = kReceiveThreshold;
    const std::size_t old = size(), total = old + bytes.size();
    if (total <= kTrimThreshold || bytes.size() < keep)
        return false;
    // A pattern that starts in the buffer, wholly there or completed by the arrival, is kept
    // with everything after it.
    const auto view = contents();
    if (findSyncPattern(view.substr(searched_)) >= 0)
        return false;
    const std::size_t tailStart = std::max(searched_, old > kFillCount ? old - kFillCount : 0);
    char joint[2 * kSyncLength];
    const std::size_t tail = old - tailStart;
    const std::size_t head = std::min(bytes.size(), static_cast<std::size_t>(kSyncLength));
    std::memcpy(joint, view.data() + tailStart, tail);
    std::memcpy(joint + tail, bytes.data(), head);
    const auto straddling = findSyncPattern(std::string_view(joint, tail + head));
    if (straddling >= 0 && static_cast<std::size_t>(straddling) < tail)
        return false;

    const auto inArrival = findSyncPattern(bytes);
    const std::size_t pattern = inArrival >= 0 ? old + static_cast<std::size_t>(inArrival) : total;
    const std::size_t drop = std::min(pattern, total - keep);  // at least old, as bytes.size() >= keep
    data_.assign(bytes.substr(drop - old));
    head_ = 0;
    consumed_ += drop;
    searched_ = inArrival >= 0 ? pattern - drop : size() - kFillCount;
    trimBacklog();
    return true;
}

void PacketDecoder::trimBacklog() {
    if (size() > kHardLimit) {
        // A backlog this long of complete packets cannot come from a 4800-baud line;
        // keep the newest half and restart at a packet boundary.
        consume(size() - kHardLimit / 2);
        searched_ = 0;
        const auto next = find();
        if (next > 0)
            consume(static_cast<std::size_t>(next));
    }
}

// A packet is taken only once at least one character follows its body.
bool PacketDecoder::parsePacket(RegisterImage& image) { return parse(image, 1); }

bool PacketDecoder::parseWholePacket(RegisterImage& image) { return parse(image, 0); }

bool PacketDecoder::holdsWholePacket() const {
    const auto view = contents();
    const auto p = findSyncPattern(view.substr(searched_));
    return p >= 0 && searched_ + static_cast<std::size_t>(p) + kPacketLength <= view.size();
}

int PacketDecoder::charactersShortOfPacket() const {
    if (holdsWholePacket())
        return 0;
    const auto view = contents();
    const auto* d = reinterpret_cast<const unsigned char*>(view.data());
    const std::size_t n = view.size();
    // The longest end that reads as the start of a pattern, fill characters then its end.
    for (std::size_t length = std::min<std::size_t>(n, kPacketLength - 1); length > 0; --length) {
        const unsigned char* s = d + n - length;
        const std::size_t sync = std::min<std::size_t>(length, kSyncLength);
        std::size_t i = 0;
        while (i < sync && (i < kFillCount ? isFill(s[i]) : isEnd(s[i])))
            ++i;
        if (i == sync)
            return kPacketLength - int(length);
    }
    return kPacketLength;
}

bool PacketDecoder::parse(RegisterImage& image, std::size_t after) {
    const auto p = find();
    if (p < 0)
        return false;
    const auto start = static_cast<std::size_t>(p);
    if (size() < start + kPacketLength + after)
        return false;

    const auto view = contents();
    auto body = [&](int position) { return static_cast<std::uint8_t>(view[start + kSyncLength + position - 1]); };
    image.portBytes[0] = body(kBodyDirs);
    image.portBytes[1] = body(kBodyPinsOut);
    image.portBytes[2] = body(kBodyPinsIn);
    // B0 to B13 lie in order at the end of the body: one copy.
    std::memcpy(image.regBytes.data(), view.data() + start + kSyncLength + kBodyB0 - 1, image.regBytes.size());
    assembleWords(image);

    lastPacket_ = consumed_ + start;
    // The B13 character stays in the buffer as its first character.
    consume(start + kPacketLength - 1);
    return true;
}

}  // namespace vantor::core
