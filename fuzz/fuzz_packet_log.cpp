// The logger's capture path: bytes in, in reads of any size, CSV out. Every record is well
// formed RFC 4180 with the header's number of fields, the register fields agree with each
// other, and the output is the same however the input was cut.
#include "check.h"
#include "chunks.h"
#include "packet_log.h"

#include <cstdint>
#include <map>
#include <string>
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

// All this harness needs of the logger, in one place: bytes in, records out.
class Logger {
public:
    std::size_t feed(std::string_view bytes) { return std::size_t(log_.feed(bytes, stamp_, records_)); }
    std::size_t finish() { return std::size_t(log_.finish(stamp_, records_)); }
    std::size_t packets() const { return log_.packets(); }
    // The header and every record so far.
    std::string csv() const { return vantor::header(vantor::OutputFormat::Csv) + std::string(records_.view()); }

private:
    const vantor::Stamp stamp_{std::string(kStamp), {}};
    // As from a capture file: each record also carries its packet's place in the stream.
    vantor::PacketLog log_{vantor::OutputFormat::Csv, /*lineTime=*/true};
    vantor::RecordBuffer records_;
};

std::string log(fuzz::Chunks& chunks, std::size_t& records, bool whole) {
    Logger log;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Chunks chunks(data, size);
    std::size_t inPieces = 0, atOnce = 0;
    const std::string out = log(chunks, inPieces, false);
    FUZZ_CHECK(log(chunks, atOnce, true) == out);
    FUZZ_CHECK(atOnce == inPieces);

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
    }
    return 0;
}
