// File names as the file system holds them: bytes. Qt decodes names as UTF-8 and turns every
// byte that is not valid UTF-8 into U+FFFD, so two such names become one. Here each such byte
// is kept as a lone low surrogate (U+DC80 to U+DCFF), which no valid name contains, and
// turned back into the same byte on the way to the file system.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace vantor::core {

// A name's bytes as text that encodePath turns back into the same bytes.
QString decodePath(QByteArrayView bytes);
// The bytes decodePath came from; for any other text, its UTF-8.
QByteArray encodePath(const QString& path);
// The program's arguments decoded with decodePath. After the application object is made,
// argc and argv hold what it left of them, as QCoreApplication::arguments() does.
QStringList decodedArguments(int argc, const char* const* argv);

}  // namespace vantor::core
