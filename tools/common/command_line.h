// What the companion programs do with their command line and their failures.
#pragma once

#include "serial_port.h"

#include <QCommandLineParser>
#include <QStringList>
#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace vantor {

// Ends the program with a message in the program's own name.
[[noreturn]] inline void Fail(const QString& message, int status = 1) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(message));
    std::exit(status);
}

// A bad argument: the message and where the usage is, status 2. The whole help would bury
// the one line that says what is wrong.
[[noreturn]] inline void Usage(const QCommandLineParser&, const QString& message) {
    Fail(message + QStringLiteral("\nTry '%1 --help' for more information.").arg(QCoreApplication::applicationName()), 2);
}

// Parses the arguments; --help and --version answer and end, and so do parse errors and
// arguments that are not options.
inline void ParseOrExit(QCommandLineParser& parser, const QStringList& arguments) {
    if (!parser.parse(arguments))
        Usage(parser, parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        Usage(parser, QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
}
inline void ParseOrExit(QCommandLineParser& parser, const QCoreApplication& app) { ParseOrExit(parser, app.arguments()); }

// A file name as messages show it: one longer than a few hundred characters keeps its start
// and its end, which tell most about it, so a message stays readable.
inline QString Shown(const QString& name) {
    constexpr qsizetype kLongest = 240, kKept = 100;
    if (name.size() <= kLongest)
        return name;
    return name.left(kKept) + QStringLiteral("...") + name.right(kKept);
}

// The --ports-dir value, or the default folder when it is not given; an empty one is refused.
inline QString PortsDirOrExit(const QCommandLineParser& parser, const QCommandLineOption& option) {
    if (!parser.isSet(option))
        return lumaret::DefaultPortsDir();
    const QString dir = parser.value(option);
    if (dir.isEmpty())
        Usage(parser, QStringLiteral("--ports-dir needs a folder"));
    return dir;
}

// A COM number option's value, 1 to the highest port number.
inline int PortNumberOrExit(const QCommandLineParser& parser, const QCommandLineOption& option) {
    bool ok = false;
    const int n = parser.value(option).toInt(&ok);
    if (!ok || n < 1 || n > lumaret::kHighestPort)
        Usage(parser, QStringLiteral("--%1 takes a number from 1 to %2").arg(option.names().first()).arg(lumaret::kHighestPort));
    return n;
}

}  // namespace vantor
