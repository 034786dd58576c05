// What a windowed program does with --help and --version: print and exit before anything
// needs a display, as users of every Qt program expect. All other arguments are left to Qt.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vantor::core {

// The project's version, as the package carries it.
QString programVersion();

struct ProgramAbout {
    QString name;     // as shown: "Lumaret"
    QString command;  // as typed: "lumaret"
    QString summary;  // one sentence: what the program is
    QString usage;    // further lines of help, may be empty
};

// The text printed and the exit status, when the arguments ask for one.
struct EarlyExit {
    int status = 0;
    QString text;
};

// --help (-h, -?) or --version (-v) anywhere before a lone "--"; nothing otherwise, so
// Qt's own options (-platform, -style...) and any others pass on unchanged.
std::optional<EarlyExit> earlyExitFor(const QStringList& arguments, const ProgramAbout& about);

// Prints the text on standard output; the status, or 1 when the text could not be written.
int finishEarly(const EarlyExit& exit);

// argv as a list, without the program's name.
QStringList argumentsOf(int argc, char* argv[]);

}  // namespace vantor::core
