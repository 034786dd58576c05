#include "main_window.h"

#include <QApplication>
#include <QSessionManager>

#include <memory>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
namespace {

// A logout, kill, Ctrl+C or a closed terminal ends the program through the same shut-down
// as the close box, so the settings file is written and the port closed. The handler only
// writes a byte; the event loop does the rest.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

bool InstallSignalPipe() {
    if (::pipe(signalPipe) != 0)
        return false;
    for (int fd : signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    return true;
}

}  // namespace
#endif

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumaret"));
    frmDebugView window;

    // Whatever ends the event loop, shut-down runs (once; it guards itself).
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&window] { window.Form_Unload(); });
#ifndef QT_NO_SESSIONMANAGER
    // At a logout the session may end without a close event (the display goes away first),
    // so the settings are saved when the session manager asks; the logout may still be
    // cancelled, so nothing else is closed here.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window, [&window](QSessionManager&) { window.SaveSettings(); });
#endif

#ifdef Q_OS_UNIX
    std::unique_ptr<QSocketNotifier> notifier;
    if (InstallSignalPipe()) {
        notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&window] {
            char bytes[16];
            while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            window.close();
            QCoreApplication::quit();
        });
    }
#endif

    window.show();
    return app.exec();
}
