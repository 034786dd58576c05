#include "display_check.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantor::core {

namespace {

const char* programName = "";
QtMessageHandler previousHandler = nullptr;

// Qt's last word before it aborts for want of a platform: said as the program's failure, and
// the end is status 1. Every other message goes where it went before.
void endOnPlatformFailure(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) {
        std::fprintf(stderr, "%s: cannot open a window: %s\n", programName,
                     qPrintable(message.section(QLatin1Char('\n'), 0, 0)));
        std::_Exit(1);
    }
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

bool asksForText(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"--help", "-h", "-?", "--help-all", "--version", "-v"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}

// A platform named on the command line (-platform offscreen) is Qt's to try.
bool namesPlatform(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

}  // namespace

bool displayAvailable() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (platform.isEmpty())
        return x11 || wayland;
    // "xcb", "wayland;xcb", "offscreen", ...: any one that can start will do.
    for (const QByteArray& name : platform.split(';')) {
        const QByteArray plugin = name.split(':').first().trimmed();
        if (plugin == "xcb" ? x11 : plugin.startsWith("wayland") ? wayland : !plugin.isEmpty())
            return true;
    }
    return false;
}

void requireDisplay(const char* program, int argc, char** argv) {
    programName = program;
    if (!displayAvailable() && !namesPlatform(argc, argv)) {
        if (asksForText(argc, argv)) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            return;
        }
        std::fprintf(stderr, "%s: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)\n", program);
        std::exit(1);
    }
    previousHandler = qInstallMessageHandler(endOnPlatformFailure);
}

}  // namespace vantor::core
