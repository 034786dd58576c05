// Reading captures for the timeline: timed captures as vantor-log --raw records them, plain
// raw bytes, and vantor-log's CSV and JSON Lines, whichever columns a version of it wrote.
#pragma once

#include "arrival_times.h"
#include "plot_data.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// Raw bytes in, packets out with the monitor's decoder, each with the line time at which
// its last character arrived.
class RawStream {
public:
    using Sink = std::function<void(double lineTime, const vantor::core::RegisterImage&)>;
    explicit RawStream(Sink sink) : sink_(std::move(sink)) {}

    void feed(std::string_view bytes);
    // A timed capture's bytes instead, which arrived at utcMicros: each packet is then timed
    // by the arrival of its last byte, in seconds from originMicros.
    void feedTimed(std::string_view bytes, std::int64_t utcMicros);
    void setOrigin(std::int64_t originMicros) { origin_ = originMicros; }
    // The end of the input: decodes a complete last packet. Returns how many characters
    // after the last packet made none (a capture cut short inside a packet, or noise).
    std::size_t finish();
    std::size_t packets() const { return packets_; }
    // Where the first packet began; after finish(), whether the bytes after the last one
    // begin as a packet does, and all the bytes fed.
    std::size_t firstPacketStart() const { return firstStart_; }
    bool tailStartsPacket() const { return tailStartsPacket_; }
    std::size_t bytes() const { return fed_; }
    std::size_t lastPacketEnd() const { return lastEnd_; }

private:
    void drain();

    Sink sink_;
    vantor::core::PacketDecoder decoder_;
    void take(const vantor::core::RegisterImage& image, std::size_t endOffset);

    std::size_t fed_ = 0;
    std::size_t lastEnd_ = 0;  // offset just past the last packet taken
    std::size_t packets_ = 0;
    std::size_t firstStart_ = 0;
    bool tailStartsPacket_ = false;
    bool timed_ = false;
    std::int64_t origin_ = 0;
    vantor::core::ArrivalTimes arrivals_;
};

// vantor-log's CSV, columns found by their header names so that older and newer versions
// read alike: the registers, "local time", else "line time s", else "time", and "heating"
// and "door open" where the pins are missing. Other columns are ignored.
class CsvReader {
public:
    void feed(std::string_view bytes);
    // Fills data. False with a message in error when nothing could be read.
    bool finish(PlotData& data, QString& error, QStringList& warnings);

    // One record of fields (the first one the names), for a reader of another text format;
    // its messages then name that format and its records. A CSV's blank line is no record;
    // another format's record of one empty field (blankIsRecord) is one.
    void record(const std::vector<std::string_view>& fields, bool blankIsRecord = false);
    // A port event of the log: the port went away (a gap) or came back (a resume), at a
    // "local time" or a "time" written as the records write theirs. On a clock axis each gap
    // and the resume after it become a gap in the timeline.
    void portEvent(bool back, std::string_view localTime, std::string_view time);
    void setFormatName(const QString& format, const QString& records) {
        format_ = format;
        records_ = records;
    }

private:
    void header(const std::vector<std::string_view>& fields);
    void row(const std::vector<std::string_view>& fields);
    std::size_t parse(std::string_view text, bool atEnd);

    static constexpr std::size_t kMaxRecord = 4u << 20;
    std::string pending_;
    bool tooLong_ = false;
    std::vector<std::string_view> fields_;
    std::deque<std::string> unquoted_;  // growing it leaves the earlier fields in place

    bool haveHeader_ = false;
    std::vector<int> registerColumn_ = std::vector<int>(reg::kCount, -1);
    int lineTimeColumn_ = -1, clockColumn_ = -1, heatingColumn_ = -1, doorColumn_ = -1, localTimeColumn_ = -1;
    QString format_ = QStringLiteral("CSV");
    QString records_ = QStringLiteral("CSV records");
    std::size_t lineTimed_ = 0;   // rows timed by their line time
    std::size_t clockTimed_ = 0;  // rows timed by their arrival ("local time")

    struct Row_ {
        Sample sample;
        Supplied supplied;
    };
    std::vector<Row_> rows_;
    std::vector<double> times_;  // per row; NaN when its time could not be read
    struct PortEvent_ {
        bool back;
        qint64 wallMs;
        std::optional<int> offset;
    };
    std::vector<PortEvent_> portEvents_;
    void addPortGaps(PlotData& data, double origin) const;
    std::size_t skipped_ = 0;
    double utcOffsetOfFirst_ = 0;
    bool haveOffset_ = false;
};

// "yyyy-MM-dd HH:mm:ss.zzz", or ISO 8601 with a T, optional fraction and optional zone:
// milliseconds since 1970 as written (the wall time), and the zone's offset in seconds if
// one was given. False for anything else.
bool parseTimestamp(std::string_view text, qint64& wallMs, std::optional<int>& offsetSeconds);

// A CSV starts with a line of text; a raw capture starts with the sync pattern or noise.
bool looksLikeCsv(std::string_view head);
// JSON Lines start with an object: "{" after blanks (and a byte order mark).
bool looksLikeJsonLines(std::string_view head);

// Reads a capture file (- for standard input): timed, JSON Lines, CSV or raw, told apart by
// their first bytes. False with a message in error, naming the format it was read as, when
// it cannot be read or holds nothing to draw; warnings say what was skipped.
bool loadCapture(const QString& path, PlotData& data, QString& error, QStringList& warnings);

// The port events file vantor-log writes beside a CSV log (run.csv: run.events.jsonl), for a
// file of a rotation too (run-20240301-031209.514.csv: run.events.jsonl, one for the whole
// run); empty when there is none.
QString portEventsBeside(const QString& csvPath);

}  // namespace vantor
