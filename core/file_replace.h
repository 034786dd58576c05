// Replacing a regular file whole: the new contents go to a temporary file beside it, which
// then takes its name, so a write cut short leaves the old file as it was. Only a regular
// file (or none) is replaced: a FIFO, a device or a folder of that name is not ours to
// replace, whatever a link to it is called.
#pragma once

#include <QByteArray>
#include <QString>

namespace vantor::core {

// Writes contents as path (names as decodePath gives them). The file keeps its permissions
// (and, written by root, its owner); a new one gets 0666 less the umask. False with the reason in error ("No space left on
// device", "it is not a regular file", ...). A link is followed: its target is replaced.
bool replaceRegularFile(const QString& path, const QByteArray& contents, QString& error);

// The temporaries of replaceRegularFile for path that a program killed before renaming left
// behind: ".NAME-XXXXXX.tmp" beside it that no running program holds. Removes them and
// returns how many went.
int removeLeftoverTemporaries(const QString& path);

}  // namespace vantor::core
