// The logger's capture path: bytes in, in reads of any size, CSV and JSON Lines out. Every
// record is well formed RFC 4180 with the header's number of fields, the register fields
// agree with each other, the status and flag columns agree with a reading of the registers
// written here afresh, each JSON object holds the same fields typed, and the output is the
// same however the input was cut. The real read and write loop runs too, over pipes whose
// reader takes little at a time while signals interrupt it (partial writes, EINTR), and
// writes what the loop in memory writes, with a raw copy equal to the input.
#include "check.h"
#include "chunks.h"
#include "packet_log.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view kStamp = "2026-01-02 03:04:05.678";

using Record = std::vector<std::string>;

// Strict RFC 4180: fields plain or quoted (a quote inside doubled), CRLF after every record.
std::vector<Record> parseCsv(const std::string& text) {
    std::vector<Record> records;
    std::size_t at = 0;
    while (at < text.size()) {
        Record record;
        for (;;) {
            std::string field;
            if (text[at] == '"') {
                for (++at;; ++at) {
                    FUZZ_CHECK(at < text.size());
                    if (text[at] != '"') {
                        field.push_back(text[at]);
                    } else if (at + 1 < text.size() && text[at + 1] == '"') {
                        field.push_back('"');
                        ++at;
                    } else {
                        ++at;
                        break;
                    }
                }
            } else {
                while (at < text.size() && text[at] != ',' && text[at] != '\r') {
                    FUZZ_CHECK(text[at] != '"' && text[at] != '\n');
                    field.push_back(text[at++]);
                }
            }
            record.push_back(field);
            FUZZ_CHECK(at < text.size());
            if (text[at] == ',') {
                ++at;
                continue;
            }
            FUZZ_CHECK(text.compare(at, 2, "\r\n") == 0);
            at += 2;
            break;
        }
        records.push_back(record);
    }
    return records;
}

int number(const std::string& field, int highest) {
    FUZZ_CHECK(!field.empty() && field.size() <= 5);
    FUZZ_CHECK(field.find_first_not_of("0123456789") == std::string::npos);
    FUZZ_CHECK(field.size() == 1 || field[0] != '0');
    const int value = std::stoi(field);
    FUZZ_CHECK(value <= highest);
    return value;
}

// One JSON value as text: a string's contents unescaped, a number, true, false or null
// as written; kind is '"', '0', 't', 'f' or 'n'.
struct JsonValue {
    char kind = 0;
    std::string text;
};

// A strict reading of one JSON object of plain members, in order.
std::vector<std::pair<std::string, JsonValue>> parseJsonObject(const std::string& line) {
    std::vector<std::pair<std::string, JsonValue>> members;
    std::size_t at = 0;
    const auto expect = [&](char c) {
        FUZZ_CHECK(at < line.size() && line[at] == c);
        ++at;
    };
    const auto string = [&] {
        expect('"');
        std::string text;
        for (;;) {
            FUZZ_CHECK(at < line.size());
            const char c = line[at++];
            if (c == '"')
                return text;
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
            if (c != '\\') {
                text.push_back(c);
                continue;
            }
            FUZZ_CHECK(at < line.size());
            const char e = line[at++];
            if (e == '"' || e == '\\' || e == '/')
                text.push_back(e);
            else if (e == 'u') {
                FUZZ_CHECK(at + 4 <= line.size());
                const unsigned code = unsigned(std::stoul(line.substr(at, 4), nullptr, 16));
                FUZZ_CHECK(code < 0x20);  // the only escapes the logger needs
                text.push_back(char(code));
                at += 4;
            } else
                FUZZ_CHECK(false);
        }
    };
    expect('{');
    for (;;) {
        std::string key = string();
        expect(':');
        JsonValue value;
        if (line[at] == '"') {
            value.kind = '"';
            value.text = string();
        } else {
            const std::size_t end = line.find_first_of(",}", at);
            FUZZ_CHECK(end != std::string::npos);
            value.text = line.substr(at, end - at);
            at = end;
            if (value.text == "true" || value.text == "false" || value.text == "null")
                value.kind = value.text[0];
            else {
                FUZZ_CHECK(!value.text.empty() && value.text.find_first_not_of("0123456789.") == std::string::npos);
                value.kind = '0';
            }
        }
        members.emplace_back(std::move(key), std::move(value));
        FUZZ_CHECK(at < line.size());
        if (line[at] == ',') {
            ++at;
            continue;
        }
        expect('}');
        FUZZ_CHECK(at == line.size());
        return members;
    }
}

// What the registers say, read here from their numbers alone: the status texts and the
// 0/1 columns, by column name.
std::map<std::string, std::string> expectedReading(int dirs, int pinsOut, int pinsIn, const int (&b)[14]) {
    (void)dirs;
    static const char* const kNames[16] = {"Wrly",        "Frly", "Drly", "Wled",        "Dled", "Cled", "Srly", "Hrly",
                                           "ButCMD mode", "n/a",  "n/a",  "cLED memory", "n/a",  "n/a",  "n/a",  "n/a"};
    static const char* const kModes[5] = {"Off", "Drain", "Rinse", "Wash", "HvyWash"};
    const int w0 = b[1] * 256 + b[0];
    std::map<std::string, std::string> r;
    std::string lit;
    for (int k = 0; k < 16; ++k) {
        const bool on = (w0 >> k) & 1;
        if (on)
            lit += (lit.empty() ? "" : " ") + std::string(kNames[k]);
        const std::string name = "flag" + std::to_string(k) +
                                 (std::string(kNames[k]) == "n/a" ? "" : " " + std::string(kNames[k]));
        r[name] = on ? "1" : "0";
    }
    r["flags"] = lit;
    r["wash mode"] = b[6] < 5 ? kModes[b[6]] : "";
    char text[64];
    if (b[6] < 3)
        r["sub-mode"] = "WashSub=off";
    else {
        std::snprintf(text, sizeof text, "WashSub= %02d", b[7]);
        r["sub-mode"] = text;
    }
    std::snprintf(text, sizeof text, "%02d:%03d", b[8], b[9]);
    r["minutes:loops"] = text;
    const bool heating = (pinsOut >> 4) & 1, open = (pinsIn >> 3) & 1;
    std::snprintf(text, sizeof text, "WaterTemp: %03d%s", b[4], heating ? "-heating" : "");
    r["temperature"] = text;
    r["door"] = open ? "Door is Open." : "Door is Closed.";
    r["heating"] = heating ? "1" : "0";
    r["door open"] = open ? "1" : "0";
    r["local time"] = "";
    return r;
}

// All this harness needs of the logger, in one place: bytes in, records out.
class Logger {
public:
    explicit Logger(vantor::OutputFormat format = vantor::OutputFormat::Csv) : format_(format), log_(format, true) {}
    std::size_t feed(std::string_view bytes) { return std::size_t(log_.feed(bytes, stamp_, records_)); }
    std::size_t finish() { return std::size_t(log_.finish(stamp_, records_)); }
    std::size_t packets() const { return log_.packets(); }
    // The header and every record so far.
    std::string csv() const { return vantor::header(format_) + std::string(records_.view()); }

private:
    const vantor::Stamp stamp_{std::string(kStamp), {}};
    vantor::OutputFormat format_;
    // As from a capture file: each record also carries its packet's place in the stream.
    vantor::PacketLog log_;
    vantor::RecordBuffer records_;
};

std::string log(fuzz::Chunks& chunks, std::size_t& records, bool whole,
                vantor::OutputFormat format = vantor::OutputFormat::Csv) {
    Logger log(format);
    records = 0;
    if (whole) {
        records += log.feed(chunks.stream());
    } else {
        for (std::string_view piece = chunks.next(); !piece.empty(); piece = chunks.next())
            records += log.feed(piece);
    }
    records += log.finish();
    FUZZ_CHECK(log.packets() == records);
    return log.csv();
}

void onInterrupt(int) {}

// A signal that interrupts blocking reads and writes (no SA_RESTART); libFuzzer keeps the
// usual ones for itself.
int interruptSignal() {
    static const int signal = [] {
        const int s = SIGRTMIN + 4;
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        FUZZ_CHECK(::sigaction(s, &action, nullptr) == 0);
        return s;
    }();
    return signal;
}

// Everything fd gives until its end, in reads of a few bytes at a time.
void drain(int fd, std::string& into) {
    char buffer[97];
    for (std::size_t turn = 0;; ++turn) {
        const ssize_t n = ::read(fd, buffer, 1 + turn % sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        FUZZ_CHECK(n >= 0);
        if (n == 0)
            return;
        into.append(buffer, std::size_t(n));
    }
}

// vantor::logStream over pipes: the input fed in the pieces chunks cuts, the records and the
// raw copy drained slowly from pipes of one page, and this thread interrupted all along.
void logOverPipes(fuzz::Chunks& chunks, std::string& records, std::string& raw) {
    const int signal = interruptSignal();
    int in[2], out[2], copy[2];
    FUZZ_CHECK(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(copy, O_CLOEXEC) == 0);
    ::fcntl(out[1], F_SETPIPE_SZ, 4096);
    ::fcntl(copy[1], F_SETPIPE_SZ, 4096);
    std::thread feeder([&] {
        for (std::string_view piece = chunks.next(); !piece.empty(); piece = chunks.next())
            while (!piece.empty()) {
                const ssize_t n = ::write(in[1], piece.data(), piece.size());
                if (n < 0 && errno == EINTR)
                    continue;
                FUZZ_CHECK(n > 0);
                piece.remove_prefix(std::size_t(n));
            }
        ::close(in[1]);
    });
    std::thread recordReader([&] { drain(out[0], records); });
    std::thread rawReader([&] { drain(copy[0], raw); });
    std::atomic<bool> done{false};
    const pthread_t logger = ::pthread_self();
    std::thread interrupter([&] {
        while (!done.load()) {
            ::pthread_kill(logger, signal);
            ::usleep(50);
        }
    });
    QString error;
    const bool ok = vantor::logStream(in[0], out[1], copy[1], vantor::OutputFormat::Csv, nullptr, error);
    done = true;
    interrupter.join();
    ::close(out[1]);
    ::close(copy[1]);
    feeder.join();
    recordReader.join();
    rawReader.join();
    ::close(in[0]);
    ::close(out[0]);
    ::close(copy[0]);
    FUZZ_CHECK(ok);
}

// Each record without its first field (the clock's time, which the real loop reads itself).
std::vector<Record> withoutTime(std::vector<Record> records) {
    for (std::size_t r = 1; r < records.size(); ++r)
        records[r].erase(records[r].begin());
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Chunks chunks(data, size);
    std::size_t inPieces = 0, atOnce = 0, asJson = 0;
    const std::string out = log(chunks, inPieces, false);
    FUZZ_CHECK(log(chunks, atOnce, true) == out);
    FUZZ_CHECK(atOnce == inPieces);
    fuzz::Chunks again(data, size);
    const std::string json = log(again, asJson, false, vantor::OutputFormat::JsonLines);
    FUZZ_CHECK(asJson == inPieces);

    const std::vector<Record> records = parseCsv(out);
    FUZZ_CHECK(records.size() == 1 + inPieces);
    const Record& header = records.front();
    std::map<std::string, std::size_t> column;
    for (std::size_t i = 0; i < header.size(); ++i)
        column[header[i]] = i;
    for (std::size_t r = 1; r < records.size(); ++r) {
        const Record& record = records[r];
        FUZZ_CHECK(record.size() == header.size());
        FUZZ_CHECK(record[0] == kStamp);
        for (const char* name : {"DIRS", "PINS-out", "PINS-in"})
            number(record.at(column.at(name)), 255);
        int bytes[14];
        for (int i = 0; i < 14; ++i)
            bytes[i] = number(record.at(column.at("B" + std::to_string(i))), 255);
        for (int j = 0; j < 7; ++j)
            FUZZ_CHECK(number(record.at(column.at("W" + std::to_string(j))), 65535) == bytes[2 * j + 1] * 256 + bytes[2 * j]);
        const auto reading = expectedReading(number(record.at(column.at("DIRS")), 255),
                                             number(record.at(column.at("PINS-out")), 255),
                                             number(record.at(column.at("PINS-in")), 255), bytes);
        for (const auto& [name, expected] : reading)
            FUZZ_CHECK(record.at(column.at(name)) == expected);
        const std::string& lineTime = record.at(column.at("line time s"));
        const std::size_t point = lineTime.find('.');
        FUZZ_CHECK(point != std::string::npos && point > 0 && lineTime.size() == point + 4);
        FUZZ_CHECK(lineTime.find_first_not_of("0123456789.") == std::string::npos);
    }

    // The same records as JSON objects: the header's names as keys, in order, each value
    // typed as its column is.
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < json.size();) {
        const std::size_t end = json.find('\n', start);
        FUZZ_CHECK(end != std::string::npos);
        lines.push_back(json.substr(start, end - start));
        start = end + 1;
    }
    FUZZ_CHECK(lines.size() == inPieces);
    for (std::size_t r = 0; r < lines.size(); ++r) {
        const auto members = parseJsonObject(lines[r]);
        const Record& record = records[r + 1];
        FUZZ_CHECK(members.size() == header.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            const auto& [key, value] = members[i];
            const std::string& field = record[i];
            FUZZ_CHECK(key == header[i]);
            const bool zeroOne = key.rfind("flag", 0) == 0 && key != "flags";
            // No lit flag is a text of no names, "", as Lumaret shows it; any other empty
            // field has no value.
            if (key == "flags")
                FUZZ_CHECK(value.kind == '"' && value.text == field);
            else if (field.empty())
                FUZZ_CHECK(value.kind == 'n');
            else if (zeroOne || key == "heating" || key == "door open")
                FUZZ_CHECK(value.kind == (field == "1" ? 't' : 'f'));
            else if (i >= 1 && i <= 24)  // the registers
                FUZZ_CHECK(value.kind == '0' && value.text == field);
            else if (key == "line time s")
                FUZZ_CHECK(value.kind == '0' && value.text == field);
            else
                FUZZ_CHECK(value.kind == '"' && value.text == field);
        }
    }

    // The real loop writes the same records, and a raw copy byte for byte.
    fuzz::Chunks overPipes(data, size);
    std::string piped, raw;
    logOverPipes(overPipes, piped, raw);
    FUZZ_CHECK(raw == chunks.stream());
    FUZZ_CHECK(withoutTime(parseCsv(piped)) == withoutTime(records));
    return 0;
}
