#include "status_panel.h"

namespace lumaret {

namespace {
constexpr int kB4WaterTemp = 4, kB6WashMode = 6, kB7SubMode = 7, kB8Minutes = 8, kB9Loops = 9;
constexpr int kFirstWashingMode = 3;  // Wash and above carry a sub-mode
}  // namespace

QString TwoDigits(int value) { return QString::number(value).rightJustified(2, QLatin1Char('0')); }
QString ThreeDigits(int value) { return QString::number(value).rightJustified(3, QLatin1Char('0')); }

QString ApplianceStatus::washModeName() const {
    return washMode >= 0 ? QString::fromLatin1(kWashModeNames[washMode]) : QString();
}

ApplianceStatus DeriveStatus(const RegisterImage& image) {
    ApplianceStatus s;
    const auto& b = image.regBytes;
    s.flags = static_cast<std::uint16_t>(image.regWords[0] & 0xFFFF);

    const int mode = b[kB6WashMode];
    s.washMode = mode < int(kWashModeNames.size()) ? mode : -1;

    s.subMode = mode >= kFirstWashingMode ? QStringLiteral("WashSub= ") + TwoDigits(b[kB7SubMode])
                                          : QStringLiteral("WashSub=off");
    s.minutesAndLoops = TwoDigits(b[kB8Minutes]) + QLatin1Char(':') + ThreeDigits(b[kB9Loops]);

    s.temperature = QStringLiteral("WaterTemp: ") + ThreeDigits(b[kB4WaterTemp]);
    if ((image.pinsOut() >> kHeaterBit) & 1u)
        s.temperature += QStringLiteral("-heating");

    s.door = ((image.pinsIn() >> kDoorBit) & 1u) ? QStringLiteral("Door is Open.")
                                                 : QStringLiteral("Door is Closed.");
    return s;
}

}  // namespace lumaret
