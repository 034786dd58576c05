#include "appliance_status.h"

#include <cstring>

namespace vantor::core {

namespace {
constexpr int kB4WaterTemp = 4, kB6WashMode = 6, kB7SubMode = 7, kB8Minutes = 8, kB9Loops = 9;
constexpr int kFirstWashingMode = 3;  // Wash and above carry a sub-mode

template <std::size_t N>
char* literal(char* to, const char (&text)[N]) {
    // N counts the literal's terminating zero, which is not copied.
    std::memcpy(to, text, N - 1);
    return to + N - 1;
}

// "000" to "255": the logger writes several of these for every packet.
struct PaddedBytes {
    char text[256][3];
    constexpr PaddedBytes() : text{} {
        for (int v = 0; v < 256; ++v) {
            text[v][0] = char('0' + v / 100);
            text[v][1] = char('0' + v / 10 % 10);
            text[v][2] = char('0' + v % 10);
        }
    }
};
constexpr PaddedBytes kPadded;

// A byte register's value with at least `width` (2 or 3) digits, zero-filled.
char* digits(char* to, std::uint8_t value, int width) {
    // Drops only a zero hundreds digit: at width 2, 7 gives "07" but 120 still gives "120".
    const int skip = width == 2 && value < 100 ? 1 : 0;
    // Copies three characters even when two count. The extra one is the next row's first, which
    // exists because skip needs value < 100, and it lands beyond the returned end.
    std::memcpy(to, kPadded.text[value] + skip, 3);
    return to + 3 - skip;
}

template <typename Write>
QString text(const RegisterImage& image, Write write) {
    char buf[kMaxStatusText];
    return QString::fromLatin1(buf, write(buf, image) - buf);
}

}  // namespace

QString ApplianceStatus::washModeName() const {
    return washMode >= 0 ? QString::fromLatin1(kWashModeNames[washMode]) : QString();
}

int washModeIndex(const RegisterImage& image) {
    const int mode = image.regBytes[kB6WashMode];
    return mode < int(kWashModeNames.size()) ? mode : -1;
}

// Modes above the named ones count as washing too: B6 = 9 has no name, yet B7 is shown.
char* writeSubMode(char* to, const RegisterImage& image) {
    if (image.regBytes[kB6WashMode] < kFirstWashingMode)
        return literal(to, "WashSub=off");
    return digits(literal(to, "WashSub= "), image.regBytes[kB7SubMode], 2);
}

char* writeMinutesAndLoops(char* to, const RegisterImage& image) {
    to = digits(to, image.regBytes[kB8Minutes], 2);
    *to++ = ':';
    return digits(to, image.regBytes[kB9Loops], 3);
}

char* writeTemperature(char* to, const RegisterImage& image) {
    to = digits(literal(to, "WaterTemp: "), image.regBytes[kB4WaterTemp], 3);
    // ApplianceStatus::heating() tests for this exact suffix, so the two must change together.
    return heaterOn(image) ? literal(to, "-heating") : to;
}

std::string_view doorText(const RegisterImage& image) {
    return doorOpen(image) ? std::string_view("Door is Open.") : std::string_view("Door is Closed.");
}

ApplianceStatus deriveStatus(const RegisterImage& image) {
    ApplianceStatus s;
    s.flags = static_cast<std::uint16_t>(image.regWords[0] & 0xFFFF);
    s.washMode = washModeIndex(image);
    s.subMode = text(image, writeSubMode);
    s.minutesAndLoops = text(image, writeMinutesAndLoops);
    s.temperature = text(image, writeTemperature);
    const std::string_view door = doorText(image);
    s.door = QString::fromLatin1(door.data(), qsizetype(door.size()));
    return s;
}

}  // namespace vantor::core
