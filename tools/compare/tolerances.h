// How far a new run's figures may stray from the reference's before it is a finding.
#pragma once

#include <QString>

#include <array>

namespace vantor {

// The figures a tolerance is given for, by the name the command line uses.
enum class Figure { Duration, Temperature, Heater, Switchings, Door, Minutes, Loops };
inline constexpr int kFigureCount = 7;

struct Tolerance {
    double value = 0;
    bool percent = false;  // of the reference's figure
};

struct Tolerances {
    // Defaults that a real programme keeps: phases last within a tenth of the last run's,
    // the water is within 3 °C, the heater's time within a tenth; the relays, LEDs and door
    // switch exactly as often; the module's clock reads within a minute and ten seconds.
    std::array<Tolerance, kFigureCount> of = {
        {{10, true}, {3, false}, {10, true}, {0, false}, {0, false}, {1, false}, {40, false}}};

    const Tolerance& operator[](Figure f) const { return of[std::size_t(f)]; }
    // Takes "NAME=VALUE" or "NAME=VALUE%"; false with the reason in error.
    bool set(const QString& assignment, QString& error);
};

QString figureName(Figure f);  // "duration", "temperature", ...
// "10%", "3", as the option is written.
QString toleranceText(const Tolerance& t);

}  // namespace vantor
