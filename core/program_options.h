// What a windowed program does with its command line: --help and --version print and exit
// before anything needs a display, as users of every Qt program expect; Qt's own options are
// left to Qt, and anything else is a usage error.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vantor::core {

// The project's version, as the package carries it.
QString programVersion();

struct ProgramAbout {
    QString name;      // as shown: "Lumaret"
    QString command;   // as typed: "lumaret"
    QString summary;   // one sentence: what the program is
    QString usage;     // further lines of help, may be empty
    QString operands;  // what follows the options in the usage line, e.g. "[FILE]"; may be empty
};

// The text printed and the exit status, when the arguments ask for one.
struct EarlyExit {
    int status = 0;
    QString text;
    bool toStandardError = false;  // a usage error; help and version go to standard output
};

// --help (-h, -?) or --version (-v) anywhere before a lone "--"; nothing otherwise, so
// Qt's own options (-platform, -style...) and any others pass on unchanged.
std::optional<EarlyExit> earlyExitFor(const QStringList& arguments, const ProgramAbout& about);

// Everything that is not one of Qt's own options (-platform NAME, --platform NAME,
// -style=NAME, -reverse...: those QApplication takes for itself, the X11 ones included, so that
// they work whichever platform runs) is refused: an unknown option, a stray word, a Qt option
// without its value, anything after a lone "--". The refusal names the argument and --help,
// with status 2; nothing when all is well. --help and --version are earlyExitFor's.
// With files given, up to maxFiles words that are no option (after a lone "--" too) are
// taken as file names into it instead of refused.
std::optional<EarlyExit> usageErrorFor(const QStringList& arguments, const ProgramAbout& about, QStringList* files = nullptr,
                                       int maxFiles = 0);

// Prints the text on standard output (standard error for a usage error); the status, or 1 when
// the text could not be written.
int finishEarly(const EarlyExit& exit);

// argv as a list, without the program's name.
QStringList argumentsOf(int argc, char* argv[]);

}  // namespace vantor::core
