// A rig's name as its files carry it, one-to-one, so that two rigs never share a file: a
// topic level's letters, digits, '.', '_' and '-' stay as they are, every other UTF-8 byte
// becomes %XX ('%' itself %25, a blank %20). A leading '.' becomes %2E, so that a rig's file
// is never hidden, "." or "..", and never one of the collector's own hidden files beside it;
// an empty name is "%". With several levels the levels are joined by '-', a '-' inside a
// level then written %2D. A name too long for the file system is cut and ends in '~' and a
// hash of the whole; '~' never stands in a name that is not cut.
#pragma once

#include <QString>
#include <QStringList>

namespace vantor {

class RigFileName {
public:
    // The levels of a rig (those a filter's + stand for), as one name.
    static QString of(const QStringList& levels);
    // One level as it stands in a name; escapeDash when the name joins several levels.
    static QString escaped(const QString& level, bool escapeDash);
    // The name, or when it is longer than longest bytes, its start, '~' and 16 hex digits of
    // a SHA-256 of all of it (never cutting an escape in two).
    static QString shortened(const QString& name, int longest);
};

}  // namespace vantor
