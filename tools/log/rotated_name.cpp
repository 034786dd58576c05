#include "rotated_name.h"

#include <QDateTime>

namespace vantor {

QString rotatedName(const QString& name, std::int64_t utcMicros) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(utcMicros / 1000);
    const QString stamp = when.toString(QStringLiteral("'-'yyyyMMdd'-'HHmmss.zzz"));
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1)  // no extension, or a hidden file's leading dot
        return name + stamp;
    return name.left(dot) + stamp + name.mid(dot);
}

}  // namespace vantor
