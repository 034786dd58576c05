#include "status_panel.h"

namespace lumaret {

namespace {
constexpr int kB4WaterTemp = 4, kB6WashMode = 6, kB7SubMode = 7, kB8Minutes = 8, kB9Loops = 9;
constexpr int kFirstWashingMode = 3;  // Wash and above carry a sub-mode
}  // namespace


QString ApplianceStatus::washModeName() const {
    return washMode >= 0 ? QString::fromLatin1(kWashModeNames[washMode]) : QString();
}

namespace {

// The texts are built in a small buffer and copied once: the logger derives a status for
// every packet of a capture, and each extra temporary string costs more than the digits.
class Text {
public:
    Text& operator<<(const char* literal) {
        while (*literal)
            buf_[n_++] = *literal++;
        return *this;
    }
    // At least `width` digits, zero-filled.
    Text& digits(int value, int width) {
        char tmp[12];
        int k = 0;
        do {
            tmp[k++] = char('0' + value % 10);
            value /= 10;
        } while (value > 0);
        for (int pad = width - k; pad > 0; --pad)
            buf_[n_++] = '0';
        while (k > 0)
            buf_[n_++] = tmp[--k];
        return *this;
    }
    QString str() const { return QString::fromLatin1(buf_, n_); }

private:
    char buf_[48];
    int n_ = 0;
};

}  // namespace

ApplianceStatus DeriveStatus(const RegisterImage& image) {
    ApplianceStatus s;
    const auto& b = image.regBytes;
    s.flags = static_cast<std::uint16_t>(image.regWords[0] & 0xFFFF);

    const int mode = b[kB6WashMode];
    s.washMode = mode < int(kWashModeNames.size()) ? mode : -1;

    Text sub;
    if (mode >= kFirstWashingMode) {
        sub << "WashSub= ";
        sub.digits(b[kB7SubMode], 2);
    } else {
        sub << "WashSub=off";
    }
    s.subMode = sub.str();

    Text time;
    time.digits(b[kB8Minutes], 2) << ":";
    time.digits(b[kB9Loops], 3);
    s.minutesAndLoops = time.str();

    Text temperature;
    temperature << "WaterTemp: ";
    temperature.digits(b[kB4WaterTemp], 3);
    if ((image.pinsOut() >> kHeaterBit) & 1u)
        temperature << "-heating";
    s.temperature = temperature.str();

    s.door = ((image.pinsIn() >> kDoorBit) & 1u) ? QStringLiteral("Door is Open.") : QStringLiteral("Door is Closed.");
    return s;
}

}  // namespace lumaret
