// A capture as time series: what the timeline draws, filled from decoded register images.
#pragma once

#include "appliance_status.h"
#include "decoder.h"
#include "state_events.h"

#include <QString>

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vantor {

// The registers a sample can carry: DIRS, PINS-out, PINS-in, B0 to B13, W0 to W6.
namespace reg {
inline constexpr int kDirs = 0, kPinsOut = 1, kPinsIn = 2, kB0 = 3, kW0 = 17, kCount = 24;
}  // namespace reg

// "DIRS", "PINS-out", "PINS-in", "B0".."B13", "W0".."W6": the names the CSV header uses.
QString registerName(int r);
// The register a name means (case-insensitive), or -1.
int registerByName(const QString& name);

// Values over time, kept as change points: a value holds from its time until the next one.
// A line trace keeps every sample instead, so a line can be drawn through them.
struct Trace {
    std::vector<double> t;  // seconds on the plot's time axis, never decreasing
    std::vector<std::int32_t> v;
    bool everySample = false;

    void add(double time, std::int32_t value);
    bool empty() const { return t.empty(); }
    std::size_t size() const { return t.size(); }
    // The value in force at time, empty before the first point.
    std::optional<std::int32_t> valueAt(double time) const;
    std::size_t bytes() const { return t.capacity() * sizeof(double) + v.capacity() * sizeof(std::int32_t); }
};

// One character at 4800 baud with a start and a stop bit, and a packet's worth of them.
inline constexpr double kByteSeconds = 10.0 / 4800.0;
inline constexpr double kPacketSeconds = vantor::core::kPacketLength * kByteSeconds;

// What the time axis counts.
enum class TimeKind {
    Line,       // seconds of 4800-baud line time from the capture's start
    Clock,      // local clock time, in seconds from the first sample
    Estimated,  // line time assumed from the packet count: the input had no usable times
};

// Which parts of a sample an input could supply; a CSV may lack columns.
struct Supplied {
    std::bitset<reg::kCount> registers;
    bool heating = false;
    bool door = false;

    static Supplied all();
};

// A stretch of the time axis without packets because the port was away (lost, then back):
// drawn as a gap, never bridged by a line.
struct PortGap {
    double from = 0;
    double to = 0;
    bool operator==(const PortGap&) const = default;
};

// One packet's worth of what is drawn.
struct Sample {
    double time = 0;
    vantor::core::RegisterImage image;
    std::uint16_t flags = 0;  // bit k = flag k lit
    bool heating = false;
    bool doorOpen = false;
};

// The sample of a decoded packet, read the way the monitor's status panel reads it.
Sample sampleOf(double time, const vantor::core::RegisterImage& image);

// A change of the state (see state_events.h) at its packet's time on the plot's axis.
struct TimedStateEvent {
    double t = 0;
    vantor::core::StateEvent event;
};

// A violation of a rule over a stretch of the time axis, from its first packet to its last,
// with the rule's line in its rules file.
struct RuleMark {
    double from = 0;
    double to = 0;
    int line = 0;
    bool operator==(const RuleMark&) const = default;
};

class PlotData {
public:
    PlotData();

    TimeKind timeKind = TimeKind::Line;
    // For clock time: the local date and time of t = 0, in milliseconds since 1970 as written.
    qint64 clockOriginMs = 0;

    void add(const Sample& s, const Supplied& supplied);
    void add(const Sample& s) { add(s, Supplied::all()); }
    // Called with every sample as it is added, at the time it is kept at: for a reader that
    // judges the packets themselves, not the traces.
    std::function<void(const Sample&, const Supplied&)> sampleAdded;

    std::size_t samples() const { return samples_; }
    double start() const { return start_; }
    double end() const { return end_; }

    const Trace& registerTrace(int r) const { return registers_[r]; }
    const Trace& temperature() const { return temperature_; }  // B4, every sample
    const Trace& heating() const { return heating_; }          // 1 while the heater is on
    const Trace& door() const { return door_; }                // 1 while the door is open
    const Trace& flag(int k) const { return flags_[k]; }       // flag k of W0, 0 or 1
    const Trace& washMode() const { return registers_[reg::kB0 + 6]; }
    // Every change of the state from one sample to the next, in time order, derived as the
    // logger's events file is: from the registers supplied, the heater and the door from
    // their columns where the pins are missing.
    const std::vector<TimedStateEvent>& stateEvents() const { return events_; }

    // Memory held by the traces.
    std::size_t bytes() const;

    // Kept in time order; one that overlaps another joins it. Empty or reversed ones are none.
    void addGap(double from, double to);
    const std::vector<PortGap>& gaps() const { return gaps_; }
    // The gap t falls in, or null.
    const PortGap* gapAt(double t) const;

    // The rules' violations drawn over the lanes (see rule_marks.h), in any order.
    std::vector<RuleMark> ruleMarks;

private:
    void noteStateEvents(double time, const Sample& s, const Supplied& supplied);

    std::vector<Trace> registers_;
    Trace temperature_;
    Trace heating_;
    Trace door_;
    std::vector<Trace> flags_;
    std::uint16_t lastFlags_ = 0;
    bool haveFlags_ = false;
    std::vector<PortGap> gaps_;
    std::vector<TimedStateEvent> events_;
    vantor::core::RegisterImage lastState_;  // at the last change
    std::uint64_t lastStateWord_ = 0;
    vantor::core::StateChanges changes_;
    std::size_t samples_ = 0;
    double start_ = 0;
    double end_ = 0;
};

}  // namespace vantor
