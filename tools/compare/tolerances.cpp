/*
 * Converts tolerances between their option text and the per-figure table. Tolerances::set checks
 * the assignment in stages and stores it only as its last step, so a refused one leaves the
 * earlier tolerance in force.
 */
#include "tolerances.h"

#include <QStringList>

#include <cmath>

namespace vantor {

QString figureName(Figure f) {
    // Indexed by the enum's value, so the order has to follow Figure.
    static const char* const names[kFigureCount] = {"duration", "temperature", "heater", "switchings",
                                                    "door",     "minutes",     "loops"};
    return QString::fromLatin1(names[int(f)]);
}

QString toleranceText(const Tolerance& t) { return QString::number(t.value) + (t.percent ? QStringLiteral("%") : QString()); }

bool Tolerances::set(const QString& assignment, QString& error) {
    const qsizetype equals = assignment.indexOf(QLatin1Char('='));
    QStringList names;
    for (int f = 0; f < kFigureCount; ++f)
        names << figureName(Figure(f));
    // Catches a missing equals sign (-1) as well as an empty name (0).
    if (equals <= 0) {
        error = QStringLiteral("--tolerance takes NAME=VALUE or NAME=VALUE%, NAME one of %1, not \"%2\"")
                    .arg(names.join(QStringLiteral(", ")), assignment);
        return false;
    }
    const QString name = assignment.left(equals).trimmed().toLower();
    const int f = int(names.indexOf(name));
    if (f < 0) {
        error = QStringLiteral("--tolerance: no figure \"%1\"; the figures are %2").arg(name, names.join(QStringLiteral(", ")));
        return false;
    }
    QString value = assignment.mid(equals + 1).trimmed();
    Tolerance t;
    // The sign is cut off before the conversion: "10%" becomes percent = true and value 10.
    if (value.endsWith(QLatin1Char('%'))) {
        t.percent = true;
        value.chop(1);
    }
    bool ok = false;
    t.value = value.toDouble(&ok);
    if (!ok || !std::isfinite(t.value) || t.value < 0) {
        error = QStringLiteral("--tolerance %1 takes a number from 0 up, optionally with %, not \"%2\"")
                    .arg(name, assignment.mid(equals + 1));
        return false;
    }
    of[std::size_t(f)] = t;
    return true;
}

}  // namespace vantor
