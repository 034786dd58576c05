/*
 * Escapes each topic level byte by byte, joins the levels with '-' and cuts a name that is too
 * long. shortened() expects text that is already escaped: it counts characters as bytes and finds
 * an escape by its '%'.
 */
#include "rig_file_name.h"

#include <QCryptographicHash>

namespace vantor {

namespace {

bool isKept(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

constexpr int kHashDigits = 16;

}  // namespace

QString RigFileName::escaped(const QString& level, bool escapeDash) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = level.toUtf8();
    QString name;
    name.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // Each byte is judged alone, so a letter of two UTF-8 bytes gives two escapes: C3 A9
        // becomes %C3%A9.
        if (isKept(c) && !(escapeDash && c == '-') && !(i == 0 && c == '.')) {
            name += QLatin1Char(c);
        } else {
            name += QLatin1Char('%');
            name += QLatin1Char(hex[(uchar(c) >> 4) & 0xf]);
            name += QLatin1Char(hex[uchar(c) & 0xf]);
        }
    }
    return name;
}

QString RigFileName::of(const QStringList& levels) {
    QStringList parts;
    for (const QString& level : levels)
        parts.append(escaped(level, levels.size() > 1));
    QString name = parts.join(QLatin1Char('-'));
    // A level that is itself '%' is written %25, so the lone '%' stands for an empty name only.
    return name.isEmpty() ? QStringLiteral("%") : name;
}

QString RigFileName::shortened(const QString& name, int longest) {
    if (name.size() <= longest)  // escaped: one byte a character
        return name;
    // With longest 255, 238 characters are kept; a '%' at index 237 or 236 lowers that to 237 or
    // 236.
    qsizetype keep = std::max<qsizetype>(1, longest - 1 - kHashDigits);
    // An escape stays whole: %XX is never cut after its % or its first digit.
    if (keep >= 1 && name[keep - 1] == QLatin1Char('%'))
        keep -= 1;
    else if (keep >= 2 && name[keep - 2] == QLatin1Char('%'))
        keep -= 2;
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(kHashDigits);
    return name.left(keep) + QLatin1Char('~') + QString::fromLatin1(hash);
}

}  // namespace vantor
