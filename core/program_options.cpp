/*
 * Sorts a command line into three outcomes: text to print at once, a usage error, or nothing to
 * object to. earlyExitFor looks for help and version, usageErrorFor checks the words one by one
 * against the table of Qt options, and both hand back an EarlyExit that finishEarly prints and
 * turns into the exit status. The arguments themselves are not changed, so Qt can still read its
 * own options from them.
 */
#include "program_options.h"

#include <cstdio>

namespace vantor::core {

namespace {

// The options Qt's application objects take out of the arguments, each as written with one
// dash (Qt reads "--platform" as "-platform"); takesValue: the next argument is its value.
// QCoreApplication takes -qmljsdebugger; QGuiApplication -platform to -style and -reverse,
// -testability; QApplication -stylesheet, -widgetcount, -qdevel, -qdebug; the xcb platform
// -display, -name, -visual, -nograb, -dograb, and -geometry, -title, -icon.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"-qmljsdebugger", true}, {"-platform", true},        {"-platformpluginpath", true},
    {"-platformtheme", true}, {"-qwindowgeometry", true}, {"-geometry", true},
    {"-qwindowtitle", true},  {"-title", true},           {"-qwindowicon", true},
    {"-icon", true},          {"-plugin", true},          {"-session", true},
    {"-style", true},         {"-stylesheet", true},      {"-display", true},
    {"-name", true},          {"-visual", true},          {"-reverse", false},
    {"-testability", false},  {"-widgetcount", false},    {"-qdevel", false},
    {"-qdebug", false},       {"-nograb", false},         {"-dograb", false},
};
// Options that also take their value after "=" in the same argument.
constexpr const char* kQtJoinedOptions[] = {"-qmljsdebugger=", "-style=", "-stylesheet="};

// Expects the argument already cut to one dash and compares it whole, case included, so "-style=x"
// is not found here but by isJoinedQtOption. The pointer leads into the constant table and stays
// valid.
const QtOption* qtOption(const QString& oneDash) {
    for (const QtOption& option : kQtOptions) {
        if (oneDash == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

bool isJoinedQtOption(const QString& oneDash) {
    for (const char* prefix : kQtJoinedOptions) {
        if (oneDash.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

// Both texts go into one arg call, so a "%1" that the user typed and message repeats is left as it
// is.
EarlyExit usageError(const ProgramAbout& about, const QString& message) {
    return EarlyExit{2, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(about.command, message), true};
}

}  // namespace

// LUMARET_VERSION must be a quoted string literal, since QStringLiteral accepts nothing else.
QString programVersion() { return QStringLiteral(LUMARET_VERSION); }

// The first match decides: "-v --help" prints the version.
std::optional<EarlyExit> earlyExitFor(const QStringList& arguments, const ProgramAbout& about) {
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--"))
            break;
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v"))
            return EarlyExit{0, QStringLiteral("%1 %2\n").arg(about.name, programVersion())};
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h") || argument == QLatin1String("-?")) {
            // The space belongs to the operands, so a usage line without them has none at its end.
            const QString operands = about.operands.isEmpty() ? QString() : QLatin1Char(' ') + about.operands;
            QString text = QStringLiteral("Usage: %1 [options]%2\n%3 %4: %5\n\n")
                               .arg(about.command, operands, about.name, programVersion(), about.summary);
            text += QStringLiteral("Options:\n"
                                   "  -h, --help     show this help and exit\n"
                                   "  -v, --version  show the version and exit\n"
                                   "  Qt's own options, such as -platform NAME, -style NAME or -reverse, work as in\n"
                                   "  every Qt program.\n");
            if (!about.usage.isEmpty())
                text += QLatin1Char('\n') + about.usage + QLatin1Char('\n');
            return EarlyExit{0, text};
        }
    }
    return std::nullopt;
}

// Walks the words by index because an option may use up the next one. With maxFiles 1, "--style
// fusion a.log" goes like this: "--style" becomes "-style", which takes a value, so i skips
// "fusion", and "a.log" is appended to files.
std::optional<EarlyExit> usageErrorFor(const QStringList& arguments, const ProgramAbout& about, QStringList* files,
                                       int maxFiles) {
    // Says no when there is no list, the list is full or the word is empty. Names already in the
    // list count towards maxFiles, since it is not cleared here.
    const auto takeFile = [&](const QString& word) {
        if (!files || files->size() >= maxFiles || word.isEmpty())
            return false;
        files->append(word);
        return true;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            // After "--" a leading dash means nothing, so "-x" can be a file name here.
            for (qsizetype j = i + 1; j < arguments.size(); ++j)
                if (!takeFile(arguments.at(j)))
                    return usageError(about, QStringLiteral("unexpected argument \"%1\"").arg(arguments.at(j)));
            break;
        }
        // An empty argument has no dash either, so it comes this way and takeFile turns it down. A
        // lone "-" is refused even when files are wanted.
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            if (argument != QLatin1String("-") && takeFile(argument))
                continue;
            return usageError(about, QStringLiteral("unexpected argument \"%1\"").arg(argument));
        }
        const QString oneDash = argument.startsWith(QLatin1String("--")) ? argument.mid(1) : argument;
        if (isJoinedQtOption(oneDash))
            continue;
        const QtOption* option = qtOption(oneDash);
        if (!option)
            return usageError(about, QStringLiteral("unknown option '%1'").arg(argument));
        // The next word is skipped whatever it looks like, even with a leading dash. When the
        // option is the last word, i reaches the size and the value is missing.
        if (option->takesValue && ++i >= arguments.size())
            return usageError(about, QStringLiteral("option '%1' needs a value").arg(argument));
    }
    return std::nullopt;
}

int finishEarly(const EarlyExit& exit) {
    const QByteArray text = exit.text.toLocal8Bit();
    FILE* stream = exit.toStandardError ? stderr : stdout;
    const bool written = std::fwrite(text.constData(), 1, size_t(text.size()), stream) == size_t(text.size());
    // fwrite may only fill the stream's buffer, so a full disk can show up first in fflush; both
    // results count. The flush stands first so that it runs even after a short write.
    return std::fflush(stream) == 0 && written ? exit.status : 1;
}

QStringList argumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc && argv[i]; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

}  // namespace vantor::core
