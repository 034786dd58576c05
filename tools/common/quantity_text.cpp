#include "quantity_text.h"

#include <cmath>
#include <utility>

namespace vantor {

std::optional<std::int64_t> durationMillis(const QString& text) {
    static const std::pair<QLatin1String, double> kUnits[] = {
        {QLatin1String("ms"), 1.0},   {QLatin1String("s"), 1e3},     {QLatin1String("m"), 60e3},
        {QLatin1String("h"), 3600e3}, {QLatin1String("d"), 86400e3},
    };
    const QString t = text.trimmed();
    QString number = t;
    double scale = 1e3;  // a bare number is seconds
    for (const auto& [suffix, factor] : kUnits)
        if (t.endsWith(suffix) && t.size() > suffix.size()) {
            const QString rest = t.left(t.size() - suffix.size());
            // "ms" also ends in "s": the longer suffix wins because it comes first.
            number = rest;
            scale = factor;
            break;
        }
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0 || number.contains(QLatin1Char('e'), Qt::CaseInsensitive))
        return std::nullopt;
    const double ms = value * scale;
    if (ms < 1 || ms > 366.0 * 86400e3)
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(ms));
}

std::optional<std::int64_t> sizeBytes(const QString& text) {
    static const std::pair<QLatin1String, double> kUnits[] = {
        {QLatin1String("KiB"), 1024.0}, {QLatin1String("MiB"), 1024.0 * 1024}, {QLatin1String("GiB"), 1024.0 * 1024 * 1024},
        {QLatin1String("K"), 1024.0},   {QLatin1String("M"), 1024.0 * 1024},   {QLatin1String("G"), 1024.0 * 1024 * 1024},
    };
    const QString t = text.trimmed();
    QString number = t;
    double scale = 1;
    for (const auto& [suffix, factor] : kUnits)
        if (t.endsWith(suffix)) {
            number = t.left(t.size() - suffix.size());
            scale = factor;
            break;
        }
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0 || number.contains(QLatin1Char('e'), Qt::CaseInsensitive))
        return std::nullopt;
    const double bytes = value * scale;
    if (bytes < 1 || bytes > 1e15)
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(bytes));
}

}  // namespace vantor
