#include "debug_view_window.h"
#include "display_check.h"
#include "program_options.h"
#include "standard_streams.h"

#include <QApplication>
#include <QSessionManager>
#include <QTimer>

#ifdef Q_OS_UNIX
#include "signal_pipe.h"

#include <csignal>
#endif

int main(int argc, char* argv[]) {
    vantor::core::openClosedStandardStreams();
    // Answered before QApplication, which needs a display.
    const QStringList arguments = vantor::core::argumentsOf(argc, argv);
    if (const auto early = vantor::core::earlyExitFor(arguments, lumaret::DebugViewWindow::about()))
        return vantor::core::finishEarly(*early);
    // Refused before a display is needed too: nothing but Qt's own options is taken.
    // One file may be named: a recorded run to browse.
    QStringList files;
    if (const auto refused = vantor::core::usageErrorFor(arguments, lumaret::DebugViewWindow::about(), &files, 1))
        return vantor::core::finishEarly(*refused);
    vantor::core::requireDisplay("lumaret", argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(vantor::core::programVersion());
    QApplication::setApplicationName(QStringLiteral("Lumaret"));
    lumaret::DebugViewWindow window;

    // Whatever ends the event loop, shut-down runs (once; it guards itself).
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&window] { window.shutDown(); });
#ifndef QT_NO_SESSIONMANAGER
    // At a logout the session may end without a close event (the display goes away first),
    // so the settings are saved when the session manager asks; the logout may still be
    // cancelled, so nothing else is closed here.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.saveSettings(); });
#endif

#ifdef Q_OS_UNIX
    // A logout, kill, Ctrl+C or a closed terminal ends the program through the same shut-down
    // as the close box, so the settings file is written and the port closed. Without the
    // pipe the signals keep their default action.
    vantor::core::SignalPipe signalPipe({SIGTERM, SIGINT, SIGHUP}, vantor::core::SignalPipe::Interrupted::Resume);
    QObject::connect(&signalPipe, &vantor::core::SignalPipe::caught, &window, [&window] {
        window.close();
        QCoreApplication::quit();
    });
#endif

    window.show();
    if (!files.isEmpty())
        QTimer::singleShot(0, &window, [&window, file = files.constFirst()] { window.openCapture(file); });
    return app.exec();
}
