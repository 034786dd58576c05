// What the companion programs do with their command line and their failures.
#pragma once

#include "serial_port.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace vantor {

// Ends the program with a message in the program's own name.
[[noreturn]] inline void fail(const QString& message, int status = 1) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(message));
    std::exit(status);
}

// A bad argument: the message and where the usage is, status 2. The whole help would bury
// the one line that says what is wrong.
[[noreturn]] inline void usageError(const QCommandLineParser&, const QString& message) {
    fail(message + QStringLiteral("\nTry '%1 --help' for more information.").arg(QCoreApplication::applicationName()), 2);
}

// Parses the arguments; --help and --version answer and end, and so do parse errors. The
// arguments that are not options, for a program that takes files.
inline QStringList parseFilesOrExit(QCommandLineParser& parser, const QStringList& arguments) {
    if (!parser.parse(arguments))
        usageError(parser, parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    return parser.positionalArguments();
}

// The same for a program that takes options only: an argument that is not one ends it too.
inline void parseOrExit(QCommandLineParser& parser, const QStringList& arguments) {
    const QStringList rest = parseFilesOrExit(parser, arguments);
    if (!rest.isEmpty())
        usageError(parser, QStringLiteral("unexpected argument \"%1\"").arg(rest.first()));
}
inline void parseOrExit(QCommandLineParser& parser, const QCoreApplication& app) { parseOrExit(parser, app.arguments()); }

// A file name as messages show it: one longer than a few hundred characters keeps its start
// and its end, which tell most about it, so a message stays readable.
inline QString shown(const QString& name) {
    constexpr qsizetype kLongest = 240, kKept = 100;
    if (name.size() <= kLongest)
        return name;
    return name.left(kKept) + QStringLiteral("...") + name.right(kKept);
}

// The --ports-dir value, or the default folder when it is not given; an empty one is refused.
inline QString portsDirOrExit(const QCommandLineParser& parser, const QCommandLineOption& option) {
    if (!parser.isSet(option))
        return vantor::core::defaultPortsDir();
    const QString dir = parser.value(option);
    if (dir.isEmpty())
        usageError(parser, QStringLiteral("--ports-dir needs a folder"));
    return dir;
}

// A COM number option's value, 1 to the highest port number.
inline int portNumberOrExit(const QCommandLineParser& parser, const QCommandLineOption& option) {
    bool ok = false;
    const int n = parser.value(option).toInt(&ok);
    if (!ok || n < 1 || n > vantor::core::kHighestPort)
        usageError(
            parser,
            QStringLiteral("--%1 takes a number from 1 to %2").arg(option.names().first()).arg(vantor::core::kHighestPort));
    return n;
}

}  // namespace vantor
