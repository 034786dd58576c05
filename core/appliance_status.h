// The registers read as the dishwasher controller's state.
#pragma once

#include "decoder.h"

#include <QString>

#include <array>
#include <cstdint>
#include <string_view>

namespace vantor::core {

// Flag k names bit k of W0.
inline constexpr std::array<const char*, 16> kFlagNames = {"Wrly", "Frly", "Drly",        "Wled", "Dled", "Cled",
                                                           "Srly", "Hrly", "ButCMD mode", "n/a",  "n/a",  "cLED memory",
                                                           "n/a",  "n/a",  "n/a",         "n/a"};

// Flags are shown as cyan lamps on a dark red bar, wherever they are drawn (0xRRGGBB).
inline constexpr unsigned kFlagLitRgb = 0x00FFFF;
inline constexpr unsigned kFlagBarRgb = 0xC00000;

inline constexpr std::array<const char*, 5> kWashModeNames = {"Off", "Drain", "Rinse", "Wash", "HvyWash"};

inline constexpr int kHeaterBit = 4;  // PINS-out
inline constexpr int kDoorBit = 3;    // PINS-in, 0 while the door is closed

struct ApplianceStatus {
    std::uint16_t flags = 0;  // bit k lit = flag k lit
    int washMode = -1;        // index into kWashModeNames, -1 when B6 names none
    QString subMode;          // "WashSub= 07" or "WashSub=off"
    QString minutesAndLoops;  // "05:012"
    QString temperature;      // "WaterTemp: 045" with "-heating" while the heater is on
    QString door;             // "Door is Closed." / "Door is Open."

    bool flagLit(int k) const { return (flags >> k) & 1u; }
    QString washModeName() const;  // empty when washMode is -1
    bool heating() const { return temperature.endsWith(QLatin1String("-heating")); }
    bool operator==(const ApplianceStatus&) const = default;
};

// Derived from the register image itself, so it is the same in every display mode.
ApplianceStatus deriveStatus(const RegisterImage& image);

// The parts of the status, one by one, for the logger, which derives a status for every
// packet of a capture and writes its texts straight into its output. deriveStatus is made
// of these, so the two never disagree.
inline bool heaterOn(const RegisterImage& image) { return (image.pinsOut() >> kHeaterBit) & 1u; }
inline bool doorOpen(const RegisterImage& image) { return (image.pinsIn() >> kDoorBit) & 1u; }
// -1 when B6 names no wash mode.
int washModeIndex(const RegisterImage& image);
// Each writes its text (Latin-1) at `to` and returns its end; a buffer of kMaxStatusText
// holds any of them, with the spare character beyond the end that they may overwrite.
inline constexpr int kMaxStatusText = 24;
char* writeSubMode(char* to, const RegisterImage& image);
char* writeMinutesAndLoops(char* to, const RegisterImage& image);
char* writeTemperature(char* to, const RegisterImage& image);
std::string_view doorText(const RegisterImage& image);

}  // namespace vantor::core
