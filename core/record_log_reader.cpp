/*
 * Turns the text of a log into packets of register bytes, words and a time. readRecordLog picks
 * the JSON or the CSV parser by the first character that is not white space. Both parsers go
 * through the same list of names, so index k means the same register in each; they store bytes
 * through setRegister and then derive the words with fillWords. The first bad record ends the
 * read, and the caller gets no packets, only the reason.
 */
#include "record_log_reader.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <array>
#include <charconv>
#include <string>

namespace vantor::core {

namespace {

// Three port bytes, then B0 to B13. registerNames and setRegister both depend on this order.
constexpr int kRegisterCount = 3 + 14;

std::array<std::string, kRegisterCount> registerNames() {
    std::array<std::string, kRegisterCount> names{"DIRS", "PINS-out", "PINS-in"};
    for (int i = 0; i < 14; ++i)
        names[std::size_t(3 + i)] = "B" + std::to_string(i);
    return names;
}

// Left in place, the mark would become part of the first column's name or hide the opening brace
// of a JSON log. Text shorter than three bytes is fine: substr returns what there is.
std::string_view withoutByteOrderMark(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return text;
}

// One CSV record from at, RFC 4180: quoted fields may hold commas, quotes doubled and line
// ends. at moves past the record's line end; lines counts the line ends passed. False when
// a quote never closes.
bool nextCsvRecord(std::string_view text, std::size_t& at, int& lines, std::vector<std::string>& fields) {
    // A record starts with one empty field and each comma adds another, so a blank line comes out
    // as a single empty field, which readCsv tests for.
    fields.assign(1, std::string());
    bool quoted = false;
    while (at < text.size()) {
        const char c = text[at++];
        if (quoted) {
            if (c == '"') {
                // Looks one character ahead: a second quote is a literal one, so "a""b" in quotes
                // reads as a"b, and anything else means the quoted part has ended.
                if (at < text.size() && text[at] == '"') {
                    fields.back() += '"';
                    ++at;
                } else {
                    quoted = false;
                }
            } else {
                // Line ends inside quotes count too, or later messages would name the wrong line.
                if (c == '\n')
                    ++lines;
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n') {
            ++lines;
            // A carriage return before this was dropped, so CRLF and LF files read alike.
            return true;
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    // The text ran out without a line end: still a whole record, unless a quote is open.
    return !quoted;
}

// The whole field must be a plain decimal number: "255" passes, while "256", "-1", "12 " and an
// empty field fail. value is untouched on failure.
bool byteOf(std::string_view text, std::uint8_t& value) {
    unsigned v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || v > 255)
        return false;
    value = std::uint8_t(v);
    return true;
}

// A local time that is present but unreadable fails the record; it does not fall back on the other
// column. The second format carries no zone, so it is read in the zone of the machine running
// this.
bool timeOf(const QString& localTime, const QString& time, std::int64_t& ms) {
    if (!localTime.isEmpty()) {
        const QDateTime when = QDateTime::fromString(localTime, Qt::ISODateWithMs);
        if (!when.isValid())
            return false;
        ms = when.toMSecsSinceEpoch();
        return true;
    }
    const QDateTime when = QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!when.isValid())
        return false;
    ms = when.toMSecsSinceEpoch();
    return true;
}

// Each word is a pair of bytes, low one first: with B0 = 52 and B1 = 18, word 0 is 18 * 256 + 52 =
// 4660. Call it once all the register bytes are set.
void fillWords(RegisterImage& image) {
    for (std::size_t j = 0; j < image.regWords.size(); ++j)
        image.regWords[j] = image.regBytes[2 * j + 1] * 256 + image.regBytes[2 * j];
}

// k is the index in registerNames: 0 to 2 are port bytes, and 5, for example, is regBytes[2],
// named B2.
void setRegister(RegisterImage& image, int k, std::uint8_t value) {
    if (k < 3)
        image.portBytes[std::size_t(k)] = value;
    else
        image.regBytes[std::size_t(k - 3)] = value;
}

bool readCsv(std::string_view text, std::vector<LoggedPacket>& packets, QString& why) {
    const auto names = registerNames();
    std::vector<std::string> fields;
    std::size_t at = 0;
    int lines = 0;
    if (!nextCsvRecord(text, at, lines, fields)) {
        why = QStringLiteral("line 1: a quote never closes");
        return false;
    }
    // A copy, because every later nextCsvRecord call overwrites fields.
    const std::vector<std::string> header = fields;
    std::array<int, kRegisterCount> column{};
    for (int k = 0; k < kRegisterCount; ++k) {
        column[std::size_t(k)] = -1;
        // Names must match exactly, and the last of two equal ones wins. Empty text gives a header
        // of one empty field, so it fails here on DIRS.
        for (std::size_t c = 0; c < header.size(); ++c)
            if (header[c] == names[std::size_t(k)])
                column[std::size_t(k)] = int(c);
        if (column[std::size_t(k)] < 0) {
            why = QStringLiteral("its header has no column %1").arg(QString::fromStdString(names[std::size_t(k)]));
            return false;
        }
    }
    int localTimeColumn = -1, timeColumn = -1;
    for (std::size_t c = 0; c < header.size(); ++c) {
        if (header[c] == "local time")
            localTimeColumn = int(c);
        else if (header[c] == "time")
            timeColumn = int(c);
    }
    if (localTimeColumn < 0 && timeColumn < 0) {
        why = QStringLiteral("its header has no column \"local time\" or \"time\"");
        return false;
    }
    while (at < text.size()) {
        // Taken before the record is read, since a quoted field may run over several lines;
        // messages name the line where the record starts.
        const int line = lines + 1;
        if (!nextCsvRecord(text, at, lines, fields)) {
            why = QStringLiteral("line %1: a quote never closes").arg(line);
            return false;
        }
        if (fields.size() == 1 && fields[0].empty())
            continue;  // a blank line
        // This check also keeps the column indexes below within fields.
        if (fields.size() != header.size()) {
            why = QStringLiteral("line %1: %2 fields where the header has %3").arg(line).arg(fields.size()).arg(header.size());
            return false;
        }
        LoggedPacket packet;
        for (int k = 0; k < kRegisterCount; ++k) {
            std::uint8_t value = 0;
            if (!byteOf(fields[std::size_t(column[std::size_t(k)])], value)) {
                why =
                    QStringLiteral("line %1: %2 is no byte value").arg(line).arg(QString::fromStdString(names[std::size_t(k)]));
                return false;
            }
            setRegister(packet.image, k, value);
        }
        fillWords(packet.image);
        // A column the header lacks gives an empty string, which makes timeOf turn to the other
        // one.
        const auto field = [&](int c) { return c < 0 ? QString() : QString::fromStdString(fields[std::size_t(c)]); };
        if (!timeOf(field(localTimeColumn), field(timeColumn), packet.timeMs)) {
            why = QStringLiteral("line %1: no time it can read").arg(line);
            return false;
        }
        packets.push_back(packet);
    }
    return true;
}

bool readJsonLines(std::string_view text, std::vector<LoggedPacket>& packets, QString& why) {
    const auto names = registerNames();
    bool gapPending = false;
    int line = 0;
    while (!text.empty()) {
        ++line;
        const auto eol = text.find('\n');
        std::string_view row = text.substr(0, eol);
        // The last row may lack a line end; then the rest of the text is used up, which ends the
        // loop.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (row.find_first_not_of(" \t\r") == std::string_view::npos)
            continue;
        QJsonParseError problem;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(row.data(), qsizetype(row.size())), &problem);
        if (!doc.isObject()) {
            // Valid JSON that is no object, such as an array, leaves no parse error to quote, so
            // it gets its own words.
            why = QStringLiteral("line %1: %2")
                      .arg(line)
                      .arg(problem.error == QJsonParseError::NoError ? QStringLiteral("not an object") : problem.errorString());
            return false;
        }
        const QJsonObject object = doc.object();
        if (object.contains(QLatin1String("event"))) {
            const QString what = object.value(QLatin1String("event")).toString();
            // A gap before the first record is not marked, as no earlier packet stands on its
            // other side. A gap followed by a resume still marks just one packet.
            if (what == QLatin1String("gap") || what == QLatin1String("resume"))
                gapPending = !packets.empty();
            continue;
        }
        LoggedPacket packet;
        for (int k = 0; k < kRegisterCount; ++k) {
            const QJsonValue v = object.value(QLatin1String(names[std::size_t(k)].c_str()));
            const double d = v.toDouble(-1);
            // A missing or non-numeric value becomes -1. The range is tested before the conversion
            // to int, which is undefined for a double too large for it; the last test refuses
            // fractions such as 12.5.
            if (!v.isDouble() || d < 0 || d > 255 || d != double(int(d))) {
                why =
                    QStringLiteral("line %1: %2 is no byte value").arg(line).arg(QString::fromStdString(names[std::size_t(k)]));
                return false;
            }
            setRegister(packet.image, k, std::uint8_t(int(d)));
        }
        fillWords(packet.image);
        if (!timeOf(object.value(QLatin1String("local time")).toString(), object.value(QLatin1String("time")).toString(),
                    packet.timeMs)) {
            why = QStringLiteral("line %1: no time it can read").arg(line);
            return false;
        }
        packet.followsGap = gapPending;
        // Only the first record after the gap carries the mark.
        gapPending = false;
        packets.push_back(packet);
    }
    return true;
}

bool looksLikeJson(std::string_view head) {
    head = withoutByteOrderMark(head);
    const auto first = head.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && head[first] == '{';
}

}  // namespace

bool looksLikeRecordLog(std::string_view head) {
    if (looksLikeJson(head))
        return true;
    head = withoutByteOrderMark(head);
    // Without a line end in head, all of it is taken as the first line. A control character other
    // than tab or carriage return, or a byte from 0xF0 up, rules it out as text.
    const std::string_view line = head.substr(0, head.find('\n'));
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0 || (u < 0x20 && c != '\r' && c != '\t') || u == 0x7F || u >= 0xF0)
            return false;
    }
    return line.find("DIRS") != std::string_view::npos;
}

bool readRecordLog(std::string_view text, std::vector<LoggedPacket>& packets, QString& why) {
    packets.clear();
    const bool json = looksLikeJson(text);
    // looksLikeJson removed the mark only from its own copy of the view, so it is removed here for
    // the parsers.
    text = withoutByteOrderMark(text);
    const bool ok = json ? readJsonLines(text, packets, why) : readCsv(text, packets, why);
    if (!ok) {
        why = QStringLiteral("read as %1: %2").arg(json ? QStringLiteral("JSON Lines") : QStringLiteral("CSV"), why);
        // Drops the records read before the bad one, so a failed read never leaves part of a log.
        packets.clear();
    }
    return ok;
}

}  // namespace vantor::core
