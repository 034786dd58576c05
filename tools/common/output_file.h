// The files a tool writes its results to, opened so that nothing the user has is lost: only
// once the program's source is open, "-" for standard output, and a regular file locked for as
// long as the program runs, so that a second program started on it by mistake is refused
// instead of writing over the first one's records.
#pragma once

#include <QString>

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace vantor {

// An output: its descriptor (-1 for none) and its name as messages show it.
struct OutputFile {
    int fd = -1;
    QString name;
    // An existing file's contents, kept until replaceHeld() empties it.
    bool held = false;
};

// When openOutput empties an existing file: at once, or only once the run has something to
// write in it (replaceHeld), so that a run that fails before that leaves it whole.
enum class Replace { AtOnce, WhenWritten };

// How much a run holds back for a held file before it has anything else to write: past this
// it is a run of its own, and the file is replaced.
inline constexpr std::size_t kHeldBytes = 1u << 20;

// True for "-", which names standard output.
inline bool isStandardStream(const QString& name) { return name == QLatin1String("-"); }

// The name messages use: "standard output" for "-".
QString outputName(const QString& name);

// Opens name for writing, creating it when needed. "-" is standard output. A regular file is
// locked (flock) and then emptied, as a shell's > does (with Replace::WhenWritten a file that
// holds something is only marked held, and replaceHeld empties it); one that another program
// holds is left as it is and refused. The capture being read (protect: its descriptor, or -1)
// is refused too. On failure fd is -1 and error says why.
OutputFile openOutput(const QString& name, int protect, QString& error, Replace when = Replace::AtOnce);

// Empties a held file, which is then written from its start; nothing for one not held. False
// with errno set on failure.
bool replaceHeld(OutputFile& file);

// What a failed write leaves at the end of a regular file: everything up to the last line end
// written (records one a line), or the file as it was before this write (one record a write).
enum class WholeRecords { ToLineEnd, ToWriteStart };

// Writes all of data, retrying interrupted and partial writes. On a failure (a full disk, a
// file size limit) a regular file is cut back to end at a whole record, as whole says, so no
// reader finds a record torn; false with errno set to the write's error.
bool writeWhole(int fd, std::string_view data, WholeRecords whole);

// Standard output closed when the program started (and now /dev/null) takes nothing: ends
// the program (status 1) when one of the outputs named is "-".
void refuseClosedOutput(bool outputClosed, std::initializer_list<QString> outputs);

}  // namespace vantor
