#include "quantity_text.h"

#include <cmath>
#include <span>
#include <utility>

namespace vantor {

namespace {

using Unit = std::pair<QLatin1String, double>;

// A positive number with at most one of units after it (the first that the text ends in,
// so a longer suffix is listed before a shorter one it ends with), times that unit's
// factor, or bare times bareScale; rounded, or none outside [1, most].
std::optional<std::int64_t> scaledNumber(const QString& text, std::span<const Unit> units, double bareScale, double most) {
    const QString t = text.trimmed();
    QString number = t;
    double scale = bareScale;
    for (const auto& [suffix, factor] : units)
        if (t.endsWith(suffix)) {
            number = t.left(t.size() - suffix.size());
            scale = factor;
            break;
        }
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0 || number.contains(QLatin1Char('e'), Qt::CaseInsensitive))
        return std::nullopt;
    const double scaled = value * scale;
    if (scaled < 1 || scaled > most)
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(scaled));
}

}  // namespace

std::optional<std::int64_t> durationMillis(const QString& text) {
    // "ms" also ends in "s": the longer suffix comes first.
    static const Unit kUnits[] = {
        {QLatin1String("ms"), 1.0},   {QLatin1String("s"), 1e3},     {QLatin1String("m"), 60e3},
        {QLatin1String("h"), 3600e3}, {QLatin1String("d"), 86400e3},
    };
    return scaledNumber(text, kUnits, 1e3, 366.0 * 86400e3);  // a bare number is seconds
}

std::optional<std::int64_t> sizeBytes(const QString& text) {
    static const Unit kUnits[] = {
        {QLatin1String("KiB"), 1024.0}, {QLatin1String("MiB"), 1024.0 * 1024}, {QLatin1String("GiB"), 1024.0 * 1024 * 1024},
        {QLatin1String("K"), 1024.0},   {QLatin1String("M"), 1024.0 * 1024},   {QLatin1String("G"), 1024.0 * 1024 * 1024},
        {QLatin1String("B"), 1.0},
    };
    return scaledNumber(text, kUnits, 1, 1e15);
}

bool isBareNumber(const QString& text) {
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok;
}

}  // namespace vantor
