#include "signal_pipe.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <poll.h>

using namespace vantor::core;

class TestSignalPipe : public QObject {
    Q_OBJECT
private slots:
    void signalArrivesThroughTheEventLoop();
    void blockingCallsAsAsked();
    void previousHandlerComesBack();
};

namespace {

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

struct sigaction current(int sig) {
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    return now;
}

}  // namespace

void TestSignalPipe::signalArrivesThroughTheEventLoop() {
    SignalPipe pipe({SIGUSR1}, SignalPipe::Interrupted::Resume);
    QVERIFY2(pipe.isValid(), qPrintable(pipe.errorString()));
    QSignalSpy caught(&pipe, &SignalPipe::caught);
    QVERIFY(!pipe.wasCaught());
    QVERIFY(!*pipe.caughtFlag());

    // raise() runs the handler before it returns; the Qt signal waits for the event loop.
    QCOMPARE(::raise(SIGUSR1), 0);
    QVERIFY(pipe.wasCaught());
    QVERIFY(*pipe.caughtFlag());
    QVERIFY(readable(pipe.readFd()));
    QCOMPARE(caught.count(), 0);

    QVERIFY(caught.wait(5000));
    QCOMPARE(caught.count(), 1);
    // Drained before the signal, so the notifier does not fire again for the same byte.
    QVERIFY(!readable(pipe.readFd()));
}

void TestSignalPipe::blockingCallsAsAsked() {
    {
        SignalPipe pipe({SIGUSR1}, SignalPipe::Interrupted::Resume);
        QVERIFY(current(SIGUSR1).sa_flags & SA_RESTART);
    }
    {
        SignalPipe pipe({SIGUSR1}, SignalPipe::Interrupted::Fail);
        QVERIFY(!(current(SIGUSR1).sa_flags & SA_RESTART));
    }
}

void TestSignalPipe::previousHandlerComesBack() {
    std::signal(SIGUSR2, SIG_IGN);
    {
        SignalPipe pipe({SIGUSR2}, SignalPipe::Interrupted::Fail);
        QVERIFY(current(SIGUSR2).sa_handler != SIG_IGN);
        // A fresh pipe has seen nothing, whatever an earlier one caught.
        QVERIFY(!pipe.wasCaught());
        QCOMPARE(::raise(SIGUSR2), 0);
        QVERIFY(pipe.wasCaught());
    }
    QVERIFY(current(SIGUSR2).sa_handler == SIG_IGN);
    std::signal(SIGUSR2, SIG_DFL);
}

QTEST_GUILESS_MAIN(TestSignalPipe)
#include "test_signal_pipe.moc"
