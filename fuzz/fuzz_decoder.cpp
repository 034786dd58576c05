// The receive buffer and packet decoder, fed a stream in pieces of every size: it must find
// the packets a plain search over everything received finds, each as soon as the piece that
// completes it arrives, whatever the cutting, and keep its buffer bounded.
#include "check.h"
#include "chunks.h"
#include "decoder.h"

#include <string>

namespace {

using vantor::core::PacketDecoder;
using vantor::core::RegisterImage;

bool isFill(unsigned char c) { return c == 0xF0 || c == 0xD0; }
bool isEnd(unsigned char c) { return c == 'Z' || c == 'z'; }

// Seventeen fill characters and an end character starting at i.
bool patternAt(std::string_view s, std::size_t i) {
    if (i + 18 > s.size())
        return false;
    for (std::size_t k = 0; k < 17; ++k)
        if (!isFill(static_cast<unsigned char>(s[i + k])))
            return false;
    return isEnd(static_cast<unsigned char>(s[i + 17]));
}

// Tries every position in turn. A packet is taken once one character follows its 50; the
// search goes on from the packet's last character.
class PlainSearch {
public:
    void append(std::string_view bytes) { stream_.append(bytes); }
    const std::string& stream() const { return stream_; }

    bool next(RegisterImage& image) {
        while (next_ + 18 <= stream_.size()) {
            if (!patternAt(stream_, next_)) {
                ++next_;
                continue;
            }
            if (next_ + 51 > stream_.size())
                return false;
            const auto body = [&](int position) { return static_cast<std::uint8_t>(stream_[next_ + 17 + position]); };
            image.portBytes = {body(18), body(17), body(7)};
            for (int i = 0; i < 14; ++i)
                image.regBytes[i] = body(19 + i);
            for (int j = 0; j < 7; ++j)
                image.regWords[j] = image.regBytes[2 * j + 1] * 256 + image.regBytes[2 * j];
            next_ += 49;
            return true;
        }
        return false;
    }

    // Where the search goes on: after a packet, its last character.
    std::size_t next() const { return next_; }

private:
    std::string stream_;
    std::size_t next_ = 0;  // positions before it hold no pattern, or one already taken
};

// After an append, what the buffer holds is the newest part of the stream, unchanged; past
// the trim size it starts at a packet, and it never passes the hard limit. Compared in full
// only where a trim may have dropped something, so a long input stays quick.
void checkAppended(const PacketDecoder& decoder, const std::string& stream, std::size_t before, std::string_view piece) {
    const std::string_view held = decoder.contents();
    FUZZ_CHECK(held.size() == decoder.size());
    FUZZ_CHECK(held.size() <= stream.size());
    FUZZ_CHECK(held.size() <= PacketDecoder::kHardLimit);
    if (before + piece.size() <= PacketDecoder::kTrimThreshold) {
        FUZZ_CHECK(held.size() == before + piece.size());
        FUZZ_CHECK(held.substr(before) == piece);
        return;
    }
    FUZZ_CHECK(held == std::string_view(stream).substr(stream.size() - held.size()));
    FUZZ_CHECK(decoder.toByteArray() == QByteArray(held.data(), qsizetype(held.size())));
    if (held.size() > PacketDecoder::kTrimThreshold)
        FUZZ_CHECK(patternAt(held, 0));
}

// What the module would send for an image decodes to the same image.
void checkRoundTrip(const RegisterImage& image) {
    PacketDecoder decoder;
    decoder.append(vantor::core::encodePacket(image) + 'x');
    RegisterImage again;
    FUZZ_CHECK(decoder.parsePacket(again));
    FUZZ_CHECK(again == image);
    FUZZ_CHECK(!decoder.parsePacket(again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Chunks chunks(data, size);
    PacketDecoder decoder;
    PlainSearch reference;
    bool asByteArray = false;  // both ways in, in turn
    for (std::string_view piece = chunks.next(); !piece.empty(); piece = chunks.next()) {
        const std::size_t before = decoder.size();
        if (asByteArray)
            decoder.append(QByteArray(piece.data(), qsizetype(piece.size())));
        else
            decoder.append(piece);
        asByteArray = !asByteArray;
        reference.append(piece);
        checkAppended(decoder, reference.stream(), before, piece);
        // Every packet this piece completes, now: not one fewer, not one more.
        for (;;) {
            RegisterImage got, expected;
            const bool decoded = decoder.parsePacket(got);
            FUZZ_CHECK(decoded == reference.next(expected));
            if (!decoded)
                break;
            FUZZ_CHECK(got == expected);
            checkRoundTrip(got);
            // The packet's last character starts what is left.
            FUZZ_CHECK(decoder.size() == reference.stream().size() - reference.next());
            FUZZ_CHECK(decoder.contents().front() == reference.stream()[reference.next()]);
        }
    }
    // Emptied, it starts afresh.
    decoder.clear();
    FUZZ_CHECK(decoder.size() == 0 && decoder.contents().empty());
    return 0;
}
