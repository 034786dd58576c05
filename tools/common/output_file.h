// The files a tool writes its results to, opened so that nothing the user has is lost: only
// once the program's source is open, "-" for standard output, and a regular file locked for as
// long as the program runs, so that a second program started on it by mistake is refused
// instead of writing over the first one's records.
#pragma once

#include <QString>

#include <initializer_list>

namespace vantor {

// An output: its descriptor (-1 for none) and its name as messages show it.
struct OutputFile {
    int fd = -1;
    QString name;
};

// True for "-", which names standard output.
inline bool isStandardStream(const QString& name) { return name == QLatin1String("-"); }

// The name messages use: "standard output" for "-".
QString outputName(const QString& name);

// Opens name for writing, creating it when needed. "-" is standard output. A regular file is
// locked (flock) and then emptied, as a shell's > does; one that another program holds is left
// as it is and refused. The capture being read (protect: its descriptor, or -1) is refused
// too. On failure fd is -1 and error says why.
OutputFile openOutput(const QString& name, int protect, QString& error);

// Standard output closed when the program started (and now /dev/null) takes nothing: ends
// the program (status 1) when one of the outputs named is "-".
void refuseClosedOutput(bool outputClosed, std::initializer_list<QString> outputs);

}  // namespace vantor
