// A run cut into its phases: stretches of constant wash mode (B6) and sub-mode (B7), with
// the figures two runs of one programme are compared by.
#pragma once

#include "plot_data.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantor {

// The W0 flags whose switchings are counted: the relays and LEDs of B0 (Wrly to Hrly).
inline constexpr int kSwitchedFlags = 8;

// Loops are main-loop passes within a minute, four a second.
inline constexpr int kLoopsPerMinute = 240;

// Points of a phase's temperature curve: the temperature in force at evenly spaced shares of
// the phase, its first packet to its last, so that phases of different lengths compare.
inline constexpr int kCurvePoints = 64;

// One switching of a flag inside a phase: the flag (0 Wrly .. 7 Hrly) and whether it came on.
struct Switching {
    std::uint8_t flag = 0;
    bool on = false;
    bool operator==(const Switching&) const = default;
};
// "Frly on", "Wrly off".
QString switchingText(const Switching& s);

struct Phase {
    int washMode = 0;  // B6
    int subMode = -1;  // B7, -1 when the input has no B7
    double start = 0;  // on the run's own time axis, seconds
    double end = 0;    // the next phase's start, or the run's last packet

    std::optional<int> temperatureStart, temperatureMax, temperatureEnd;  // B4, °C
    std::optional<double> heaterSeconds;                                  // time with the heater on
    std::array<std::optional<int>, kSwitchedFlags> switchings;            // changes after the phase's first packet
    std::optional<int> doorOpenings;
    std::optional<int> minutesStart, loopsStart, minutesEnd, loopsEnd;  // B8, B9
    std::vector<float> curve;                                           // kCurvePoints temperatures, empty without B4
    std::vector<Switching> switchOrder;  // the flags' switchings in time order (at one time, by flag)
    bool haveFlags = false;              // the input has the flags, so switchOrder is known

    double duration() const { return end - start; }
    bool sameStep(const Phase& other) const { return washMode == other.washMode && subMode == other.subMode; }
};

// "Wash 2", "Drain 1", "Off", "mode 9 3": the wash mode by the monitor's name and the sub-mode.
QString phaseName(const Phase& phase);

// The run's phases in order; empty when it holds no wash mode. Linear in the packets of the
// temperature trace, logarithmic in the rest.
std::vector<Phase> phasesOf(const PlotData& data);

}  // namespace vantor
