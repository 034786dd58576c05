/*
 * Puts a local time stamp into a file's name, and moves it on until the name sorts after the
 * current file's.
 */
#include "rotated_name.h"

#include <QDateTime>

#include <algorithm>

namespace vantor {

QString rotatedName(const QString& name, std::int64_t utcMicros) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(utcMicros / 1000);
    const QString stamp = when.toString(QStringLiteral("'-'yyyyMMdd'-'HHmmss.zzz"));
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // In "v1.2/night" the last dot belongs to the folder, so the stamp goes at the end.
    if (dot <= slash + 1)  // no extension, or a hidden file's leading dot
        return name + stamp;
    return name.left(dot) + stamp + name.mid(dot);
}

QString nextRotatedName(const QString& name, std::int64_t utcMicros, std::int64_t currentStart, const QString& current,
                        std::int64_t* at) {
    *at = std::max(utcMicros, currentStart);
    QString next = rotatedName(name, *at);
    // An empty current never enters the loop; after a name ending .514, the same millisecond gives
    // .515.
    while (next <= current) {  // names sort by time
        *at += 1000;
        next = rotatedName(name, *at);
    }
    return next;
}

}  // namespace vantor
