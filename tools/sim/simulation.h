// A believable dishwasher programme, as the controller on the Vantor module would report it.
// Deterministic: the same programme times always give the same registers, so the virtual
// module's output can be checked against it.
#pragma once

#include "decoder.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace vantor {

using Millis = std::chrono::milliseconds;

// B0, the controller's settings byte: flag k of W0 for k = 0 to 7.
namespace flag {
inline constexpr std::uint8_t kWashPump = 1u << 0;   // Wrly
inline constexpr std::uint8_t kFill = 1u << 1;       // Frly, the inlet valve
inline constexpr std::uint8_t kDrainPump = 1u << 2;  // Drly
inline constexpr std::uint8_t kWashLed = 1u << 3;    // Wled
inline constexpr std::uint8_t kDryLed = 1u << 4;     // Dled
inline constexpr std::uint8_t kCleanLed = 1u << 5;   // Cled
inline constexpr std::uint8_t kSoap = 1u << 6;       // Srly, the detergent dispenser
inline constexpr std::uint8_t kHeater = 1u << 7;     // Hrly
}  // namespace flag

// B1: flags 8 to 15.
namespace mode_flag {
inline constexpr std::uint8_t kButtonCommand = 1u << 0;  // "ButCMD mode": waiting for the Start button
inline constexpr std::uint8_t kCleanMemory = 1u << 3;    // "cLED memory": kept until the door opens
}  // namespace mode_flag

// The board's one 8-pin port: pin 3 is the door switch (an input), the rest drive loads.
namespace pin {
inline constexpr int kWashPump = 0, kFill = 1, kDrainPump = 2, kDoor = 3, kHeater = 4, kSoap = 5, kWashLed = 6, kCleanLed = 7;
inline constexpr std::uint8_t kDirs = 0xFF & ~(1u << kDoor);  // 1 = output
}  // namespace pin

// B6, as the status panel names it.
enum WashMode : std::uint8_t { kOff = 0, kDrain = 1, kRinse = 2, kWash = 3, kHeavyWash = 4 };

// Register use besides B0, B1 and the pins:
//   B4 water temperature (degrees C), B5 heating set point (0 while not heating),
//   B6 wash mode, B7 sub-mode (step within the mode, 0 while off),
//   B8 minutes since the cycle began, B9 main-loop passes within that minute (4 a second),
//   W1 (B3:B2) seconds since the cycle began, W5 (B11:B10) completed cycles.
class WashProgramme {
public:
    // Conditions the programme works in.
    static constexpr double kInletWater = 15.0;  // degrees C
    static constexpr double kRoom = 22.0;
    static constexpr double kHeatingRate = 0.1;  // degrees C per second with the heater on
    static constexpr int kLoopsPerSecond = 4;

    WashProgramme();

    // The registers at programme time t (since the first door opening). Times normally
    // increase; an earlier time replays the programme from its start. A jump over many
    // cycles costs no more than one over a few.
    vantor::core::RegisterImage step(Millis t);

    // Since the last step.
    double temperature() const { return temperature_; }
    std::int64_t completedCycles() const { return cycles_; }

private:
    struct Segment {
        WashMode mode;
        std::uint8_t subMode;
        std::uint8_t relays;     // B0
        std::uint8_t modeFlags;  // B1
        bool doorOpen;
        int seconds;  // fixed length; ignored when heatTo is set
        int heatTo;   // heats to this temperature, then ends; 0 = no heating
    };

    Millis length(const Segment& s, double startTemperature) const;
    double temperatureAfter(const Segment& s, double startTemperature, Millis elapsed) const;
    void restart();
    void startCycle();

    std::vector<Segment> segments_;
    std::size_t index_ = 0;
    Millis segmentStart_{0};
    Millis segmentLength_{0};
    Millis cycleStart_{0};
    Millis last_{0};
    double segmentStartTemperature_ = kRoom;
    double temperature_ = kRoom;
    std::int64_t cycles_ = 0;
    // The last cycles' starts. A cycle is fixed by the water temperature it starts with, so
    // once a start temperature comes again, the cycles between repeat for ever.
    struct CycleStart {
        double temperature;
        Millis time;
        std::int64_t cycles;
    };
    std::vector<CycleStart> starts_;
    Millis target_{0};  // the time being stepped to
};

}  // namespace vantor
