// What both companion programs do with their command line and their failures.
#pragma once

#include <QCommandLineParser>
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

// A bad argument: the message and the usage, status 2.
[[noreturn]] inline void Usage(const QCommandLineParser& parser, const QString& message) {
    Fail(message + QStringLiteral("\n\n") + parser.helpText(), 2);
}

// Parses the arguments; --help and --version answer and end, and so do parse errors and
// arguments that are not options.
inline void ParseOrExit(QCommandLineParser& parser, const QCoreApplication& app) {
    if (!parser.parse(app.arguments()))
        Usage(parser, parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        Usage(parser, QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
}

}  // namespace vantor
