#include "record_formatter.h"

#include "appliance_status.h"
#include "packet_log.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

namespace vantor {

namespace {

// The longest record without its time fields: every flag lit, every number at its widest,
// with the JSON keys.
constexpr std::size_t kMaxRecord = 2048;
constexpr int kFlagCount = 16;

// A text of at most N characters, copied whole: a fixed-size copy is a few moves.
template <std::size_t N>
struct FixedText {
    char text[N] = {};
    std::uint8_t length = 0;
    void assign(std::string_view s) {
        std::memcpy(text, s.data(), s.size());
        length = std::uint8_t(s.size());
    }
};

// Everything a record is assembled from that does not depend on the packet. None of the
// status texts and names holds a character that CSV or JSON would have to quote.
struct Tables {
    // The byte registers' decimal texts are looked up, not computed.
    FixedText<4> byteText[256];
    char pairs[200];  // "00" to "99"
    // The lit flags' names joined by blanks, for each value of W0's low and high byte.
    FixedText<48> lowFlags[256], highFlags[256];
    FixedText<8> washModes[vantor::core::kWashModeNames.size()];
    FixedText<16> doors[2];  // the door's text, closed and open
    // ",0,1,..." for the eight flag columns of one byte, bit 0 first.
    char csvFlagBits[256][16];
    // `{"time":`, `,"DIRS":` and so on, each copied whole: a fixed-size copy is a few
    // moves, where a copy of each key's own length is a call to memmove.
    FixedText<32> jsonLeads[64];

    Tables() {
        char digits[8];
        for (int v = 0; v < 256; ++v)
            byteText[v].assign(
                std::string_view(digits, std::size_t(std::to_chars(digits, digits + sizeof digits, v).ptr - digits)));
        for (int v = 0; v < 100; ++v) {
            pairs[2 * v] = char('0' + v / 10);
            pairs[2 * v + 1] = char('0' + v % 10);
        }
        for (std::size_t m = 0; m < vantor::core::kWashModeNames.size(); ++m)
            washModes[m].assign(vantor::core::kWashModeNames[m]);
        vantor::core::RegisterImage door;
        doors[0].assign(vantor::core::doorText(door));
        door.portBytes[2] = 1u << vantor::core::kDoorBit;
        doors[1].assign(vantor::core::doorText(door));
        for (int v = 0; v < 256; ++v) {
            std::string low, high;
            for (int bit = 0; bit < 8; ++bit) {
                const bool lit = (v >> bit) & 1;
                csvFlagBits[v][2 * bit] = ',';
                csvFlagBits[v][2 * bit + 1] = lit ? '1' : '0';
                for (auto [text, k] : {std::pair{&low, bit}, std::pair{&high, bit + 8}}) {
                    if (!lit)
                        continue;
                    if (!text->empty())
                        *text += ' ';
                    *text += vantor::core::kFlagNames[k];
                }
            }
            lowFlags[v].assign(low);
            highFlags[v].assign(high);
        }
        std::size_t column = 0;
        for (const std::string& name : columnNames()) {
            std::string lead = column == 0 ? "{" : ",";
            appendJsonString(lead, name);
            lead += ':';
            jsonLeads[column++].assign(lead);
        }
    }
};
const Tables& theTables() {
    static const Tables tables;
    return tables;
}
// Made as the program loads, so a record reads them without a guard.
const Tables& kTables = theTables();

// A number of 0 to 99999 (a word register, the seconds of a line time) in decimal: two
// digits at a time from a small table that stays in the cache, where a table of every value
// would not. Inlined: it runs eight times a record.
[[gnu::always_inline]] inline char* putWord(char* to, unsigned v, const char* pairs) {
    if (v < 100) {
        if (v < 10) {
            *to = char('0' + v);
            return to + 1;
        }
        std::memcpy(to, pairs + 2 * v, 2);
        return to + 2;
    }
    if (v < 10000) {
        const unsigned high = v / 100, low = v % 100;
        if (high < 10) {
            *to = char('0' + high);
            std::memcpy(to + 1, pairs + 2 * low, 2);
            return to + 3;
        }
        std::memcpy(to, pairs + 2 * high, 2);
        std::memcpy(to + 2, pairs + 2 * low, 2);
        return to + 4;
    }
    const unsigned rest = v % 10000;
    *to = char('0' + v / 10000);
    std::memcpy(to + 1, pairs + 2 * (rest / 100), 2);
    std::memcpy(to + 3, pairs + 2 * (rest % 100), 2);
    return to + 5;
}

char* put(char* to, std::string_view s) {
    std::memcpy(to, s.data(), s.size());
    return to + s.size();
}

template <std::size_t N>
char* put(char* to, const FixedText<N>& s) {
    std::memcpy(to, s.text, N);
    return to + s.length;
}

// One record from its already formatted time fields. Json is fixed at compile time, so
// the CSV path carries no test for the format.
template <bool Json>
char* writeRecord(char* to, const RecordFormatter::StampField& time, const RecordFormatter::StampField& localTime,
                  const vantor::core::RegisterImage& image, std::int64_t lineMillis) {
    const Tables& t = kTables;
    std::size_t column = 0;
    const auto lead = [&] {
        if constexpr (Json)
            to = put(to, t.jsonLeads[column++]);
        else
            *to++ = ',';
    };
    const auto quote = [&] {
        if constexpr (Json)
            *to++ = '"';
    };
    const auto none = [&] {
        lead();
        if constexpr (Json)
            to = put(to, "null");
    };
    const auto boolean = [&](bool value) {
        lead();
        if constexpr (Json) {
            // Eight bytes either way, so the copy has one size.
            std::memcpy(to, value ? "true\0\0\0\0" : "false\0\0\0", 8);
            to += value ? 4 : 5;
        } else {
            *to++ = value ? '1' : '0';
        }
    };
    const auto text = [&](auto write) {
        lead();
        quote();
        to = write(to);
        quote();
    };

    const auto stamp = [&](const RecordFormatter::StampField& field) {
        constexpr std::size_t slot = RecordFormatter::StampField::kSlot;
        if (field.text.size() <= slot) {
            std::memcpy(to, field.slot, slot);
            to += field.text.size();
        } else {
            to = put(to, field.text);
        }
    };

    if constexpr (Json)
        lead();
    stamp(time);
    for (const auto b : image.portBytes) {
        lead();
        to = put(to, t.byteText[b]);
    }
    for (const auto b : image.regBytes) {
        lead();
        to = put(to, t.byteText[b]);
    }
    for (const auto w : image.regWords) {
        lead();
        // Assembled from two bytes a word is 0 to 65535; an image made otherwise still prints.
        to = w >= 0 && w <= 0xFFFF ? putWord(to, unsigned(w), t.pairs) : std::to_chars(to, to + 12, w).ptr;
    }

    const unsigned low = unsigned(image.regWords[0]) & 0xFFu, high = (unsigned(image.regWords[0]) >> 8) & 0xFFu;
    text([&](char* at) {
        at = put(at, t.lowFlags[low]);
        if (t.lowFlags[low].length != 0 && t.highFlags[high].length != 0)
            *at++ = ' ';
        return put(at, t.highFlags[high]);
    });
    const int mode = vantor::core::washModeIndex(image);
    if (mode < 0)
        none();
    else
        text([&](char* at) { return put(at, t.washModes[mode]); });
    text([&](char* at) { return vantor::core::writeSubMode(at, image); });
    text([&](char* at) { return vantor::core::writeMinutesAndLoops(at, image); });
    text([&](char* at) { return vantor::core::writeTemperature(at, image); });
    text([&](char* at) { return put(at, t.doors[vantor::core::doorOpen(image)]); });

    if constexpr (Json) {
        for (int k = 0; k < kFlagCount; ++k)
            boolean((image.regWords[0] >> k) & 1);
    } else {
        std::memcpy(to, t.csvFlagBits[low], 16);
        std::memcpy(to + 16, t.csvFlagBits[high], 16);
        to += 32;
    }
    boolean(vantor::core::heaterOn(image));
    boolean(vantor::core::doorOpen(image));
    lead();
    stamp(localTime);
    if (lineMillis < 0) {
        none();
    } else {
        const auto ms = static_cast<std::uint64_t>(lineMillis);
        lead();
        to = ms < 100'000'000 ? putWord(to, unsigned(ms / 1000), t.pairs) : std::to_chars(to, to + 24, ms / 1000).ptr;
        const auto frac = static_cast<unsigned>(ms % 1000);
        *to++ = '.';
        *to++ = char('0' + frac / 100);
        *to++ = char('0' + frac / 10 % 10);
        *to++ = char('0' + frac % 10);
    }
    if constexpr (Json)
        *to++ = '}';
    return put(to, Json ? kJsonLineEnd : kCsvLineEnd);
}

}  // namespace

RecordFormatter::RecordFormatter(OutputFormat format) : format_(format) { setStamp(Stamp{}); }

void RecordFormatter::StampField::set(std::string value) {
    text = std::move(value);
    std::memcpy(slot, text.data(), std::min(text.size(), kSlot));
}

void RecordFormatter::setStamp(const Stamp& stamp) {
    stampFromClock_ = false;
    // Written where the fields are, their room kept: a new stamp every second of a capture
    // costs no allocation.
    const auto set = [this](StampField& field, std::string_view value) {
        std::string& text = field.text;
        text.clear();
        if (format_ == OutputFormat::Csv) {
            appendCsvField(text, value);
        } else if (value.empty()) {
            text.assign("null");
        } else if (std::none_of(value.begin(), value.end(),
                                [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; })) {
            text.push_back('"');
            text.append(value);
            text.push_back('"');
        } else {
            appendJsonString(text, value);
        }
        std::memcpy(field.slot, text.data(), std::min(text.size(), StampField::kSlot));
    };
    set(time_, stamp.time);
    set(localTime_, stamp.localTime);
}

const Stamp& RecordFormatter::setStampAt(std::int64_t utcMicros, int utcOffsetSeconds) {
    const Stamp& stamp = clock_.at(utcMicros, utcOffsetSeconds);
    if (!stampFromClock_ || !clock_.millisOnly()) {
        // The clock's texts are digits and "-: T.+" (QDateTime's own forms included), which
        // CSV never quotes and JSON never escapes: copied as they are, with JSON's quotes.
        const bool json = format_ == OutputFormat::JsonLines;
        const auto set = [json](StampField& field, const std::string& value) {
            std::string& text = field.text;
            if (!json) {
                text.assign(value);
            } else if (value.empty()) {
                text.assign("null");
            } else {
                text.clear();
                text.push_back('"');
                text.append(value);
                text.push_back('"');
            }
            std::memcpy(field.slot, text.data(), std::min(text.size(), StampField::kSlot));
        };
        set(time_, stamp.time);
        set(localTime_, stamp.localTime);
        stampFromClock_ = true;
        return stamp;
    }
    // Only the milliseconds changed: three digits, at the same place in both fields (one
    // further in for JSON's quote; neither field needs CSV's quotes).
    const int quote = format_ == OutputFormat::JsonLines ? 1 : 0;
    const char* const millis = detail::kMillisDigits.text[clock_.millis()];
    const auto patch = [&](StampField& field, int at) {
        if (at < 0)
            return;
        // A record copies the slot unless the text is longer: only that one is kept.
        const auto to = std::size_t(at + quote);
        std::memcpy(field.text.size() <= StampField::kSlot ? field.slot + to : field.text.data() + to, millis, 3);
    };
    patch(time_, clock_.timeMillisAt());
    patch(localTime_, clock_.localMillisAt());
    return stamp;
}

void RecordFormatter::append(RecordBuffer& out, const vantor::core::RegisterImage& image, std::int64_t lineOffset) {
    appendAt(out, image, lineMillisOf(lineOffset));
}

void RecordFormatter::appendAt(RecordBuffer& out, const vantor::core::RegisterImage& image, std::int64_t lineMillis) {
    char* const to = out.reserve(kMaxRecord + time_.text.size() + localTime_.text.size() + 2 * StampField::kSlot);
    out.commit(format_ == OutputFormat::Csv ? writeRecord<false>(to, time_, localTime_, image, lineMillis)
                                            : writeRecord<true>(to, time_, localTime_, image, lineMillis));
}

}  // namespace vantor
