/*
 * Loads a capture or a log, from a file or standard input, into a PlotData. loadCapture() reads in
 * chunks and lets the first bytes pick the reader: timed and raw captures go through RawStream,
 * which decodes packets and adds them at once, while CSV text goes to CsvReader and JSON Lines to
 * JsonLinesReader. CsvReader holds its rows until finish(), because the choice between its time
 * columns depends on them all. Port events therefore have to reach it before finish(). A failed
 * load returns false with an error, and data may by then hold some samples; warnings do not stop a
 * load.
 */
#include "plot_load.h"

#include "capture_ends.h"
#include "json_lines_reader.h"
#include "path_bytes.h"
#include "timed_capture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <unistd.h>

namespace vantor {

namespace {

constexpr std::size_t kReadChunk = 1u << 20;
// Marks a row without a readable time. NaN compares unequal even to itself, so it has to be tested
// with std::isnan.
const double kNoTime = std::numeric_limits<double>::quiet_NaN();
constexpr double kMaxLineSeconds = 100.0 * 365 * 86400;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The number must fill the whole field apart from blanks around it: " 42 " gives 42, while "12a",
// an empty field and a number too large for an int are refused. After a refusal value may still
// have been written ("12a" leaves 12), so callers go by the result.
bool parseInt(std::string_view s, int& value) {
    s = trimmed(s);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

bool parseDouble(std::string_view s, double& value) {
    s = trimmed(s);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars also reads "inf" and "nan", which would spoil later comparisons and sums, so a
    // finite result is asked for.
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(value);
}

// 0/1 and the words a spreadsheet might write for them.
std::optional<bool> parseOnOff(std::string_view s) {
    s = trimmed(s);
    const QString t = QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())).toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("on"))
        return true;
    if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no") || t == QLatin1String("off"))
        return false;
    // Any other word is no answer rather than "off", so the caller can leave the state marked as
    // not supplied.
    return std::nullopt;
}

// Fixed-width decimal digits at text[at..at+n).
bool digits(std::string_view text, std::size_t at, std::size_t n, int& value) {
    // Checked before any character is read, so a caller may ask for digits beyond the end of a
    // short text and get false.
    if (at + n > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(int y, int m, int d) {
    // The year is counted from March, so that a leap day falls at its very end and shifts no later
    // month. January and February thus belong to the year before.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Whole days before the month, counted from March: April gives (153 * 1 + 2) / 5 = 31, May
    // (153 * 2 + 2) / 5 = 61.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 moves day zero to 1970. For the first of January
    // 1970, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468
    // is 0.
    return qint64(era) * 146097 + doe - 719468;
}

}  // namespace

// Reads a date, a blank or T, a time to the second, then an optional fraction and zone; anything
// left over makes it fail. wallMs is the time as written, with the zone not taken off, and the
// zone comes back beside it, empty if the text names none. So "12:00:00.5+01:00" after a date
// gives noon and 500 ms of that day, and an offset of 3600.
bool parseTimestamp(std::string_view text, qint64& wallMs, std::optional<int>& offsetSeconds) {
    text = trimmed(text);
    int y, mo, d, h, mi, s;
    // The length is tested before the separators are indexed, so a short text fails here without
    // being read past its end.
    if (!digits(text, 0, 4, y) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
        !digits(text, 8, 2, d) || (text[10] != ' ' && text[10] != 'T') || !digits(text, 11, 2, h) || text[13] != ':' ||
        !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
        return false;
    // Second 60 is let through for leap seconds; the sum below carries it into the next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return false;
    std::size_t at = 19;
    int ms = 0;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        // The scale runs 100, 10, 1 and then 0, so digits after the third are read over without
        // effect: ".1239" gives 123 ms and ".5" gives 500.
        int scale = 100, digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ms += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
            ++digits;
        }
        if (digits == 0)
            return false;
    }
    offsetSeconds.reset();
    if (at < text.size()) {
        if (text[at] == 'Z' && at + 1 == text.size()) {
            offsetSeconds = 0;
        } else if ((text[at] == '+' || text[at] == '-')) {
            int oh, om = 0;
            const std::size_t rest = text.size() - at - 1;
            // The zone may be +hh, +hhmm or +hh:mm, told apart by the characters left after the
            // sign. The sign covers hours and minutes alike: "-0330" gives -(3 * 3600 + 30 * 60) =
            // -12600.
            const bool colon = rest == 5 && text[at + 3] == ':';
            if (!digits(text, at + 1, 2, oh) || !(rest == 2 || rest == 4 || colon) ||
                (rest > 2 && !digits(text, at + (colon ? 4 : 3), 2, om)))
                return false;
            offsetSeconds = (text[at] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
        } else {
            return false;
        }
    }
    wallMs = ((daysFromCivil(y, mo, d) * 24 + h) * 60 + mi) * 60000LL + s * 1000LL + ms;
    return true;
}

bool looksLikeJsonLines(std::string_view head) {
    if (head.substr(0, 3) == "\xEF\xBB\xBF")
        head.remove_prefix(3);
    const auto first = head.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && head[first] == '{';
}

// Judges the first line alone, or all of head if no line end is in it yet. Bytes from 0x80 to 0xEF
// pass, so a byte order mark or accented letters in a header do not rule a text out. An empty
// first line does.
bool looksLikeCsv(std::string_view head) {
    const auto eol = head.find('\n');
    const std::string_view line = head.substr(0, eol);
    if (line.empty())
        return false;
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0 || (u < 0x20 && c != '\r' && c != '\t') || u == 0x7F || u >= 0xF0)
            return false;  // the sync pattern's 0xF0 never starts a text
    }
    return true;
}

void RawStream::feed(std::string_view bytes) {
    // Fed in pieces well below the decoder's hard limit, so it never has to drop packets.
    constexpr std::size_t kPiece = 64 * 1024;
    while (!bytes.empty()) {
        const auto piece = bytes.substr(0, kPiece);
        bytes.remove_prefix(piece.size());
        decoder_.append(piece);
        // Counted before drain(), which works out where each packet ended from fed_ and what the
        // decoder still holds.
        fed_ += piece.size();
        drain();
    }
}

void RawStream::drain() {
    vantor::core::RegisterImage image;
    // The fed bytes less those still held are the ones used up; the kept last character belongs to
    // the packet too, hence the 1. With 130 bytes fed and 31 held, the packet ended at 130 - 31 +
    // 1 = 100, an offset one past its last byte.
    while (decoder_.parsePacket(image)) {
        // The decoder keeps the packet's last character as the start of what follows.
        take(image, fed_ - decoder_.size() + 1);
    }
}

void RawStream::feedTimed(std::string_view bytes, std::int64_t utcMicros) {
    timed_ = true;
    // Noted before the bytes are fed, under the offset at which they will end, because the packets
    // they complete look up their arrival during feed().
    arrivals_.add(fed_ + bytes.size(), utcMicros);
    feed(bytes);
}

void RawStream::take(const vantor::core::RegisterImage& image, std::size_t endOffset) {
    if (packets_ == 0)
        firstStart_ = endOffset - std::size_t(vantor::core::kPacketLength);
    ++packets_;
    lastEnd_ = endOffset;
    // A packet's time is that of its end. In a timed capture it is the arrival of its last byte,
    // at endOffset - 1, in seconds from the origin; otherwise it is the time the line needs for
    // all bytes up to there.
    sink_(timed_ ? double(arrivals_.at(endOffset - 1) - origin_) / 1e6 : double(endOffset) * kByteSeconds, image);
}

std::size_t RawStream::finish() {
    // One character that belongs to no packet lets the decoder take a complete last body.
    decoder_.append(std::string_view("\0", 1));
    vantor::core::RegisterImage image;
    // The extra character is in the decoder but not in fed_, so it is added here to keep the
    // offsets those of the real bytes.
    while (decoder_.parsePacket(image))
        take(image, fed_ + 1 - decoder_.size() + 1);
    // Looked at before the decoder is cleared, as this needs the bytes still in it.
    tailStartsPacket_ = packets_ > 0 && vantor::tailStartsPacket(decoder_.contents(), fed_ - lastEnd_, 1);
    decoder_.clear();
    return fed_ - lastEnd_;
}

void CsvReader::feed(std::string_view bytes) {
    if (tooLong_)
        return;
    // With nothing held over, the chunk is parsed where it lies and just its unfinished last
    // record is copied. Otherwise the chunk is joined to the held text, and that record is read
    // again from its start. The held text is cut after parse() returns, because the fields passed
    // on are views into it.
    if (pending_.empty()) {
        const std::size_t used = parse(bytes, false);
        pending_.assign(bytes.substr(used));
    } else {
        pending_.append(bytes);
        const std::size_t used = parse(pending_, false);
        pending_.erase(0, used);
    }
    // A record of megabytes is no log's: a text file of another kind, or a quote never closed.
    // Reading on would hold the whole file and rescan it with every piece.
    if (pending_.size() > kMaxRecord) {
        tooLong_ = true;
        pending_.clear();
        pending_.shrink_to_fit();
    }
}

// Splits complete records (RFC 4180: quoted fields may hold commas, quotes and line ends)
// and returns how much of text they took.
std::size_t CsvReader::parse(std::string_view text, bool atEnd) {
    // Moves on when a whole record has been handed over. An early return therefore drops the
    // fields of the unfinished record, and the caller keeps its text from here for the next try.
    std::size_t recordStart = 0;
    std::size_t i = 0;
    fields_.clear();
    std::size_t quotedUsed = 0;
    std::size_t fieldStart = 0;
    // Fields are views, so text that differs from the input, with its quotes taken out, needs a
    // place of its own until record() has run. The strings are used again for the next record.
    const auto quotedField = [&]() -> std::string& {
        if (unquoted_.size() <= quotedUsed)
            unquoted_.emplace_back();
        std::string& f = unquoted_[quotedUsed++];
        f.clear();
        return f;
    };
    while (i < text.size()) {
        // A quote opens a quoted field at the field's very start; further in, as in 5" pipe, it is
        // an ordinary character.
        if (text[i] == '"' && i == fieldStart) {
            // A quoted field: find its closing quote.
            std::string& f = quotedField();
            std::size_t j = i + 1;
            bool closed = false;
            while (j < text.size()) {
                if (text[j] == '"') {
                    // A doubled quote stands for one and does not close the field: "a ""b""" reads
                    // as a "b".
                    if (j + 1 < text.size() && text[j + 1] == '"') {
                        f.push_back('"');
                        j += 2;
                        continue;
                    }
                    if (j + 1 == text.size() && !atEnd)
                        break;  // a doubled quote may follow in the next piece
                    closed = true;
                    ++j;
                    break;
                }
                f.push_back(text[j++]);
            }
            // More input may still close the quote. At the end of the input, what was read so far
            // becomes the field.
            if (!closed && !atEnd)
                return recordStart;
            // Anything between the closing quote and the separator is kept as written.
            while (j < text.size() && text[j] != ',' && text[j] != '\n' && text[j] != '\r')
                f.push_back(text[j++]);
            fields_.push_back(f);
            i = j;
        } else {
            std::size_t j = i;
            while (j < text.size() && text[j] != ',' && text[j] != '\n' && text[j] != '\r')
                ++j;
            // The field may go on in the next piece, so "12" at the end of a chunk is not yet
            // taken for the whole number.
            if (j == text.size() && !atEnd)
                return recordStart;
            fields_.push_back(text.substr(i, j - i));
            i = j;
        }
        if (i < text.size() && text[i] == ',') {
            fieldStart = ++i;
            // A comma at the very end of the input is followed by one more, empty field, which the
            // loop would not come round to.
            if (i == text.size() && atEnd)
                fields_.push_back({});
            continue;
        }
        // End of record: CRLF, LF, CR, or the end of the input.
        if (i < text.size() && text[i] == '\r') {
            if (i + 1 == text.size() && !atEnd)
                return recordStart;  // its LF may be in the next piece
            ++i;
            if (i < text.size() && text[i] == '\n')
                ++i;
        } else if (i < text.size()) {
            ++i;
        }
        record(fields_);
        fields_.clear();
        quotedUsed = 0;
        recordStart = fieldStart = i;
    }
    // Fields are left here when the input ends right after a comma. Any other last record without
    // a line end was handed over in the loop.
    if (atEnd && !fields_.empty()) {
        record(fields_);
        fields_.clear();
    }
    return recordStart;
}

// The first record that is not blank becomes the header, and those after it are rows. A line of
// bare commas has several fields, so it is not blank: as a row it is counted as skipped.
void CsvReader::record(const std::vector<std::string_view>& fields, bool blankIsRecord) {
    if (!blankIsRecord && fields.size() == 1 && trimmed(fields[0]).empty())
        return;  // a blank line
    if (!haveHeader_)
        header(fields);
    else
        row(fields);
}

// Notes which column holds what; a negative index means there is none. Names are compared in lower
// case, the first of several columns with the same name counts, and unknown names are passed over.
void CsvReader::header(const std::vector<std::string_view>& fields) {
    haveHeader_ = true;
    for (std::size_t c = 0; c < fields.size(); ++c) {
        std::string_view f = trimmed(fields[c]);
        // A spreadsheet that saved the file may have put a byte order mark in front.
        if (c == 0 && f.substr(0, 3) == "\xEF\xBB\xBF")
            f = trimmed(f.substr(3));
        const QString name = QString::fromUtf8(f.data(), static_cast<qsizetype>(f.size())).toLower();
        const int column = static_cast<int>(c);
        const int r = registerByName(name);
        if (r >= 0 && registerColumn_[r] < 0)
            registerColumn_[r] = column;
        else if (name == QLatin1String("line time s") && lineTimeColumn_ < 0)
            lineTimeColumn_ = column;
        else if (name == QLatin1String("time") && clockColumn_ < 0)
            clockColumn_ = column;
        else if (name == QLatin1String("heating") && heatingColumn_ < 0)
            heatingColumn_ = column;
        else if (name == QLatin1String("door open") && doorColumn_ < 0)
            doorColumn_ = column;
        else if (name == QLatin1String("local time") && localTimeColumn_ < 0)
            localTimeColumn_ = column;
    }
}

void CsvReader::row(const std::vector<std::string_view>& fields) {
    const auto field = [&](int column) -> std::optional<std::string_view> {
        // A column the header lacks, a row too short to reach it and a blank field all read as
        // "not there".
        if (column < 0 || static_cast<std::size_t>(column) >= fields.size() || trimmed(fields[column]).empty())
            return std::nullopt;
        return fields[column];
    };

    Row_ row;
    vantor::core::RegisterImage& image = row.sample.image;
    std::bitset<reg::kCount>& have = row.supplied.registers;
    for (int r = 0; r < reg::kCount; ++r) {
        const auto f = field(registerColumn_[r]);
        int value = 0;
        // A value that is missing, unreadable or out of range leaves its bit in have unset, so the
        // register is not passed off as supplied.
        if (!f || !parseInt(*f, value))
            continue;
        // Indexes below kW0 are ports and bytes, with values up to 255; those from kW0 on are
        // words, up to 65535.
        if (r < reg::kW0) {
            if (value < 0 || value > 255)
                continue;
            (r < reg::kB0 ? image.portBytes[r] : image.regBytes[r - reg::kB0]) = std::uint8_t(value);
        } else {
            if (value < 0 || value > 65535)
                continue;
            image.regWords[r - reg::kW0] = value;
        }
        have.set(static_cast<std::size_t>(r));
    }
    // Words and bytes stand for each other: W(j) = B(2j+1) * 256 + B(2j).
    for (int j = 0; j < 7; ++j) {
        const int lo = reg::kB0 + 2 * j, hi = lo + 1, w = reg::kW0 + j;
        // Two bytes win over a word column that says otherwise: B0 = 52 and B1 = 18 make W0 = 18 *
        // 256 + 52 = 4660. With a byte missing, the word sets both, also the one that was read.
        if (have[lo] && have[hi]) {
            image.regWords[j] = image.regBytes[2 * j + 1] * 256 + image.regBytes[2 * j];
            have.set(w);
        } else if (have[w]) {
            image.regBytes[2 * j] = std::uint8_t(image.regWords[j] & 0xFF);
            image.regBytes[2 * j + 1] = std::uint8_t(image.regWords[j] >> 8);
            have.set(lo);
            have.set(hi);
        }
    }
    if (have.none()) {
        ++skipped_;
        return;
    }

    // The time 0 is a filler: just the flags, heating and door are taken from this sample, and the
    // row's time is found below.
    const Sample derived = sampleOf(0, image);
    row.sample.flags = derived.flags;
    row.sample.heating = derived.heating;
    row.sample.doorOpen = derived.doorOpen;
    // Heating and door follow from the pin registers. Without those the derived states mean
    // nothing, so the record's own columns are asked instead, and if they give no answer either
    // the state stays marked as not supplied.
    row.supplied.heating = have[reg::kPinsOut];
    row.supplied.door = have[reg::kPinsIn];
    if (!row.supplied.heating)
        if (const auto f = field(heatingColumn_))
            if (const auto on = parseOnOff(*f)) {
                row.sample.heating = *on;
                row.supplied.heating = true;
            }
    if (!row.supplied.door)
        if (const auto f = field(doorColumn_))
            if (const auto on = parseOnOff(*f)) {
                row.sample.doorOpen = *on;
                row.supplied.door = true;
            }

    row.sample.time = kNoTime;
    // A clock time is read in UTC and shown in the first row's zone.
    const auto clockTime = [&](std::string_view text) {
        qint64 wallMs;
        std::optional<int> offset;
        if (!parseTimestamp(text, wallMs, offset))
            return false;
        if (offset && !haveOffset_) {
            utcOffsetOfFirst_ = *offset;
            haveOffset_ = true;
        }
        // Moves a time from its own zone into the first one seen: if that is +01:00, then
        // 02:30+02:00 is shifted by 3600 - 7200 seconds and lands on 01:30. A time without a zone
        // is taken as it stands.
        const double shift = offset ? utcOffsetOfFirst_ - *offset : 0;
        row.sample.time = double(wallMs) / 1000.0 + shift;
        return true;
    };
    // Where the packet's arrival is known (a port, a timed capture), it places the packet.
    if (const auto f = field(localTimeColumn_); f && clockTime(*f)) {
        // finish() tells the kinds of log apart by these counts: one local time is enough to rule
        // out line time. Times from the plain time column raise neither count.
        ++clockTimed_;
    } else if (const auto f = field(lineTimeColumn_)) {
        double t;
        // Beyond a century a line time is no capture's; such numbers would also overflow the
        // arithmetic of the time labels.
        if (parseDouble(*f, t) && std::abs(t) <= kMaxLineSeconds) {
            row.sample.time = t;
            ++lineTimed_;
        }
    } else if (const auto f = field(clockColumn_)) {
        clockTime(*f);
    }
    rows_.push_back(row);
}

void CsvReader::portEvent(bool back, std::string_view localTime, std::string_view time) {
    PortEvent_ event{back, 0, std::nullopt};
    // The local time is preferred, and an event with neither time readable is dropped, since it
    // could not be placed.
    if (parseTimestamp(trimmed(localTime), event.wallMs, event.offset) ||
        parseTimestamp(trimmed(time), event.wallMs, event.offset))
        portEvents_.push_back(event);
}

// Each gap to the resume after it, on the records' clock axis; those outside the records
// (another file of a rotation) are left out.
void CsvReader::addPortGaps(PlotData& data, double origin) const {
    const auto timeOf = [&](const PortEvent_& e) {
        // The same shift as for the rows, so gaps and samples share an axis. It needs the first
        // row's zone, so the rows must have been read before.
        const double shift = e.offset && haveOffset_ ? utcOffsetOfFirst_ - *e.offset : 0;
        return double(e.wallMs) / 1000.0 + shift - origin;
    };
    std::optional<double> from;
    for (const PortEvent_& e : portEvents_) {
        if (!e.back) {
            // Of several gaps in a row the earliest start is kept. A resume with no gap before it
            // is passed over, and a gap that never resumes adds nothing.
            if (!from)
                from = timeOf(e);
            continue;
        }
        if (!from)
            continue;
        const double to = timeOf(e);
        // An overlap is enough: with records from 15 to 100 s, a gap from 10 to 20 s is kept and
        // one from 200 to 210 s is not.
        if (to >= data.start() && *from <= data.end())
            data.addGap(*from, to);
        from.reset();
    }
}

bool CsvReader::finish(PlotData& data, QString& error, QStringList& warnings) {
    if (tooLong_) {
        error =
            QStringLiteral("read as CSV: a record runs on for more than %1 MiB (a quote never closed?)").arg(kMaxRecord >> 20);
        return false;
    }
    // Takes the last record even if no line end follows it, so this must come before anything is
    // judged by the header or the rows.
    parse(pending_, true);
    pending_.clear();
    if (!haveHeader_) {
        error = QStringLiteral("the file is empty");
        return false;
    }
    bool anyRegister = false;
    for (const int c : registerColumn_)
        anyRegister |= c >= 0;
    if (!anyRegister) {
        error = QStringLiteral("read as %1: no register columns (B0 to B13, W0 to W6, DIRS, PINS-out, PINS-in) in %2")
                    .arg(format_,
                         format_ == QLatin1String("CSV") ? QStringLiteral("its header") : QStringLiteral("its first record"));
        return false;
    }
    if (rows_.empty()) {
        error = skipped_ > 0 ? QStringLiteral("read as %1: none of the %2 %3 holds a register value")
                                   .arg(format_)
                                   .arg(skipped_)
                                   .arg(records_)
                             : QStringLiteral("read as %1: a header and no records").arg(format_);
        return false;
    }
    if (skipped_ > 0)
        warnings << QStringLiteral("%1 %2 without any register value were skipped").arg(skipped_).arg(records_);

    // Which times to use: a time column only counts if the rows have times, and clock times
    // only if they spread the packets out at least a tenth as far as the line would; a log
    // of a capture file stamps thousands of records with one time.
    std::size_t timed = 0;
    double first = 0, last = 0;
    for (const auto& row : rows_) {
        if (std::isnan(row.sample.time))
            continue;
        if (timed++ == 0)
            first = row.sample.time;
        last = row.sample.time;
    }
    // A log from a port has the column but leaves it empty: then its clock times count.
    const bool lineTime = lineTimed_ > 0 && clockTimed_ == 0;
    bool estimate = timed == 0;
    // With 1000 rows the clock times must span at least 100 packet times. Times that run backwards
    // from first to last fail this too. Line times are not put to the test.
    if (!estimate && !lineTime && last - first < double(rows_.size()) * kPacketSeconds / 10) {
        estimate = true;
        warnings << QStringLiteral("the time column does not spread the records out as a serial line would "
                                   "(a log of a capture file?): times are estimated from the packet count");
    } else if (timed == 0) {
        warnings << QStringLiteral("no usable time column: times are estimated from the packet count");
    } else if (timed < rows_.size()) {
        warnings << QStringLiteral("%1 %2 without a readable time take the time before them")
                        .arg(rows_.size() - timed)
                        .arg(records_);
    }

    data.timeKind = estimate ? TimeKind::Estimated : lineTime ? TimeKind::Line : TimeKind::Clock;
    // Clock times become seconds from the first readable one, whose own value is kept in
    // clockOriginMs. Line times keep their zero.
    const double origin = data.timeKind == TimeKind::Clock ? first : 0;
    if (data.timeKind == TimeKind::Clock)
        data.clockOriginMs = static_cast<qint64>(std::llround(first * 1000.0));
    // Rows ahead of the first readable time take that time, so the timeline does not begin with a
    // made-up moment.
    double previous = estimate ? 0 : first - origin;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Sample s = rows_[i].sample;
        // i + 1 because a packet is stamped at its end, as in RawStream::take(): the first one
        // lies one packet time after zero.
        if (estimate)
            s.time = double(i + 1) * kPacketSeconds;
        else
            s.time = std::isnan(s.time) ? previous : s.time - origin;
        previous = s.time;
        data.add(s, rows_[i].supplied);
    }
    // Comes after the samples, since gaps are checked against the range the data covers. Events
    // carry clock times, which have no place on a line or estimated axis.
    if (data.timeKind == TimeKind::Clock)
        addPortGaps(data, origin);
    rows_.clear();
    rows_.shrink_to_fit();
    return true;
}

// Finds the events file that belongs to a CSV: for run.csv it is run.events.jsonl in the same
// folder. A file of a rotation is tried under its full name first, then with the stamp cut off, so
// all files of a run can share one. Empty if there is none.
QString portEventsBeside(const QString& csvPath) {
    QString base = csvPath;
    if (base.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        base.chop(4);
    const QString beside = base + QStringLiteral(".events.jsonl");
    if (QFileInfo(beside).isFile())
        return beside;
    // A rotation's files carry their start after the name: -yyyyMMdd-HHmmss.zzz.
    static const QRegularExpression stamp(QStringLiteral("-\\d{8}-\\d{6}\\.\\d{3}$"));
    const auto m = stamp.match(base);
    if (!m.hasMatch())
        return {};
    const QString run = base.left(m.capturedStart()) + QStringLiteral(".events.jsonl");
    return QFileInfo(run).isFile() ? run : QString();
}

namespace {

// The gaps and resumes of an events file, into the CSV's reader; other events are not the
// timeline's. A file that cannot be read costs the gaps only, with a word why.
void readPortEvents(const QString& path, CsvReader& csv, QStringList& warnings) {
    constexpr qint64 kMaxEventsFile = 64 << 20;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxEventsFile) {
        warnings << QStringLiteral("the port events in %1 could not be read; gaps are not shown").arg(path);
        return;
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(1 << 16);
        // A line that is no JSON object gives an empty one, whose event matches neither name, so
        // it is skipped.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        const QString what = object.value(QLatin1String("event")).toString();
        if (what != QLatin1String("gap") && what != QLatin1String("resume"))
            continue;
        csv.portEvent(what == QLatin1String("resume"), object.value(QLatin1String("local time")).toString().toStdString(),
                      object.value(QLatin1String("time")).toString().toStdString());
    }
}

}  // namespace

bool loadCapture(const QString& path, PlotData& data, QString& error, QStringList& warnings) {
    QFile file;
    const bool standardInput = path == QLatin1String("-");
    // Opened by its bytes: QFile would take a name that is not UTF-8 for another one.
    const int fd = standardInput ? -1 : ::open(vantor::core::encodePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (!standardInput && fd < 0) {
        error = QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const bool opened = standardInput ? file.open(stdin, QIODevice::ReadOnly)
                                      : file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (!opened) {
        // The descriptor passes to the QFile when the open succeeds; until then it has to be
        // closed here. Standard input has none of its own to close.
        if (fd >= 0)
            ::close(fd);
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const auto buffer = std::make_unique<char[]>(kReadChunk);
    enum class Kind { Undecided, Timed, JsonLines, Csv, Raw } kind = Kind::Undecided;
    std::string head;  // the first bytes, until they tell the kind
    std::unique_ptr<CsvReader> csv;
    std::unique_ptr<JsonLinesReader> json;
    std::unique_ptr<vantor::core::TimedCaptureReader> timed;
    // Both timed and raw captures end here, and each sample goes into data at once, so an error
    // further on leaves the earlier ones there.
    const auto sink = [&data](double t, const vantor::core::RegisterImage& image) { data.add(sampleOf(t, image)); };
    RawStream raw(sink);
    std::size_t total = 0;
    const auto feed = [&](std::string_view chunk, bool atEnd) {
        if (kind == Kind::Undecided) {
            head.append(chunk);
            // Asked again with all bytes so far until they are enough to tell. Till then the chunk
            // is just kept in head.
            const vantor::core::CaptureKind capture = vantor::core::sniffCapture(head, atEnd);
            if (capture == vantor::core::CaptureKind::Undecided)
                return true;
            // The order matters: a line of JSON would also pass as CSV text, so JSON is tried
            // first. Raw is what remains when nothing else fits.
            kind = capture == vantor::core::CaptureKind::Timed ? Kind::Timed
                   : looksLikeJsonLines(head)                  ? Kind::JsonLines
                   : looksLikeCsv(head)                        ? Kind::Csv
                                                               : Kind::Raw;
            if (kind == Kind::Timed)
                timed = std::make_unique<vantor::core::TimedCaptureReader>();
            else if (kind == Kind::JsonLines)
                json = std::make_unique<JsonLinesReader>();
            else if (kind == Kind::Csv)
                csv = std::make_unique<CsvReader>();
            // The reader has seen nothing yet, so it gets all the bytes kept so far, not just the
            // latest chunk.
            chunk = head;
        }
        switch (kind) {
        case Kind::Timed: {
            timed->feed(chunk);
            vantor::core::TimedCaptureReader::Record record;
            while (timed->next(record)) {
                // The origin has to be set before the first bytes are fed, as their packets are
                // timed against it. Without a recorded start, the first record's own time is the
                // origin. Its microseconds become milliseconds, with the zone's offset added to
                // show local time.
                if (timed->records() == 1) {
                    // Clock time from the run's start, in the zone it was recorded in.
                    const auto start = timed->start();
                    const std::int64_t origin = start ? start->utcMicros : record.utcMicros;
                    const int offset = start ? start->utcOffsetSeconds : vantor::core::utcOffsetAt(record.utcMicros);
                    raw.setOrigin(origin);
                    data.timeKind = TimeKind::Clock;
                    data.clockOriginMs = origin / 1000 + qint64(offset) * 1000;
                }
                raw.feedTimed(record.bytes, record.utcMicros);
            }
            // Looked at after the loop, so the whole records before the damage have been decoded
            // and are counted in the message.
            if (!timed->error().empty()) {
                error = QStringLiteral("%1: read as a timed capture: damaged after %2 records: %3")
                            .arg(path)
                            .arg(timed->records())
                            .arg(QString::fromStdString(timed->error()));
                return false;
            }
            return true;
        }
        case Kind::JsonLines:
            json->feed(chunk);
            return true;
        case Kind::Csv:
            csv->feed(chunk);
            return true;
        default:
            raw.feed(chunk);
            return true;
        }
    };
    for (;;) {
        const qint64 n = file.read(buffer.get(), kReadChunk);
        if (n < 0) {
            error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
            return false;
        }
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
        if (!feed(std::string_view(buffer.get(), static_cast<std::size_t>(n)), false))
            return false;
    }
    if (total == 0) {
        error = QStringLiteral("%1 is empty: nothing to draw").arg(path);
        return false;
    }
    // A very short input can end before its kind is clear. This empty last call forces a decision
    // and passes on the bytes held in head.
    if (kind == Kind::Undecided && !feed({}, true))
        return false;
    // Standard input has no name to look beside. The events go in before finish(), which places
    // the gaps and would not see later ones.
    if (csv && !standardInput)
        if (const QString events = portEventsBeside(path); !events.isEmpty())
            readPortEvents(events, *csv, warnings);
    if (csv || json) {
        QString why;
        if (!(csv ? csv->finish(data, why, warnings) : json->finish(data, why, warnings))) {
            error = QStringLiteral("%1: %2").arg(path, why);
            return false;
        }
        return true;
    }
    // A raw capture carries no clock, so its times are counted from its bytes at the line's speed.
    if (!timed)
        data.timeKind = TimeKind::Line;
    // Comes before the packet count is asked for, because a capture's last packet may be released
    // just here.
    const std::size_t leftOver = raw.finish();
    if (raw.packets() == 0) {
        error = timed ? QStringLiteral("%1: read as a timed capture: its %2 records hold no DEBUG packet")
                            .arg(path)
                            .arg(timed->records())
                      : QStringLiteral("%1 holds no DEBUG packet (%2 bytes read as a raw capture; by its first bytes it "
                                       "is no timed capture, JSON Lines or CSV)")
                            .arg(path)
                            .arg(total);
        return false;
    }
    if (timed && timed->pendingBytes() > 0)
        warnings << QStringLiteral("the last %1 bytes of the capture are a record cut short; %2 records were read")
                        .arg(timed->pendingBytes())
                        .arg(timed->records());
    // The run's own cuts at the capture's start and end are told as such; "cut short?" is
    // for a capture whose file really is (its last record torn).
    const bool torn = timed && timed->pendingBytes() > 0;
    const CaptureEnds ends{raw.bytes(),         raw.packets(),          raw.firstPacketStart(),
                           raw.lastPacketEnd(), raw.tailStartsPacket(), torn};
    if (const QString cuts = ends.cutText(); !cuts.isEmpty())
        warnings << QStringLiteral("%1 %2 left out; %3 packets were read")
                        .arg(cuts, ends.startCut() > 0 && ends.endCut() > 0 ? QStringLiteral("are") : QStringLiteral("is"))
                        .arg(raw.packets());
    // Told when no cut was found at the end, so the same bytes are not reported twice.
    if (leftOver > 0 && ends.endCut() == 0)
        warnings << QStringLiteral("the last %1 bytes of the capture make no packet%2; %3 packets were read")
                        .arg(leftOver)
                        .arg(torn ? QStringLiteral(" (cut short?)") : QString())
                        .arg(raw.packets());
    return true;
}

}  // namespace vantor
