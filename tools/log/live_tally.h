// What a live run tells about its line: once after kSilenceMs without a byte that the line
// is silent, naming the device, and when data comes again after how long; and at the end
// one line of what was logged. No clock of its own: the caller passes the times, in
// milliseconds of a steady clock.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vantor {

class LiveTally {
public:
    // After this much silence on an open line, as the monitor's status line says it.
    static constexpr std::int64_t kSilenceMs = 5000;

    LiveTally(QString source, QString device, std::int64_t nowMs);

    // Bytes came: the sentence that the data is back, once after a silence was told.
    std::optional<QString> arrived(std::uint64_t bytes, std::int64_t nowMs);
    // Packets logged.
    void logged(std::uint64_t packets) { packets_ += packets; }
    // The sentence that the line is silent, once a silence reaches kSilenceMs.
    std::optional<QString> check(std::int64_t nowMs);
    // The line went away, and came back (as device): the time between is a gap, not silence.
    void lost(std::int64_t nowMs);
    void back(const QString& device, std::int64_t nowMs);

    // "12 packets in 1 min 5 s; 1 gap, 3.2 s in all; 42 bytes made no packet".
    QString summary(std::int64_t nowMs) const;

    // "5 s", "3 min 12 s", "2 h 0 min 7 s".
    static QString lengthText(std::int64_t ms);

private:
    QString source_;
    QString device_;
    std::int64_t startMs_;
    std::int64_t lastArrivalMs_;
    bool silenceTold_ = false;
    bool away_ = false;
    std::int64_t lostMs_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t packets_ = 0;
    std::uint64_t gaps_ = 0;
    std::int64_t gapMs_ = 0;
};

}  // namespace vantor
