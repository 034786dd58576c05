#include "signal_pipe.h"

#include <QSocketNotifier>
#include <QtGlobal>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vantor::core {

namespace {

// The handler's view of the one SignalPipe: plain globals, all a handler may touch.
volatile std::sig_atomic_t caughtSignal = 0;
volatile std::sig_atomic_t writeFd = -1;

#ifdef Q_OS_UNIX
void onSignal(int) {
    const int saved = errno;
    caughtSignal = 1;
    if (writeFd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(writeFd, &byte, 1);
    }
    errno = saved;
}
#endif

}  // namespace

#ifdef Q_OS_UNIX

struct SignalPipe::Previous {
    int signalNumber;
    struct sigaction action;
};

SignalPipe::SignalPipe(std::initializer_list<int> signalNumbers, Interrupted blockingCalls, QObject* parent) : QObject(parent) {
    Q_ASSERT(writeFd < 0);
    caughtSignal = 0;
    if (::pipe(fds_) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        fds_[0] = fds_[1] = -1;
        return;
    }
    // Non-blocking both ways: a full pipe drops the byte instead of stopping the handler,
    // and draining stops when it is empty.
    for (const int fd : fds_) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    writeFd = fds_[1];

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = blockingCalls == Interrupted::Resume ? SA_RESTART : 0;
    for (const int sig : signalNumbers) {
        Previous previous{sig, {}};
        if (::sigaction(sig, &action, &previous.action) == 0)
            previous_.push_back(previous);
    }

    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        drain();
        emit caught();
    });
}

SignalPipe::~SignalPipe() {
    // The old handlers first, so that no signal reaches a pipe that is closing.
    for (auto it = previous_.rbegin(); it != previous_.rend(); ++it)
        ::sigaction(it->signalNumber, &it->action, nullptr);
    writeFd = -1;
    delete notifier_;
    for (const int fd : fds_)
        if (fd >= 0)
            ::close(fd);
}

void SignalPipe::drain() {
    if (fds_[0] < 0)
        return;
    char bytes[64];
    while (::read(fds_[0], bytes, sizeof bytes) > 0) {
    }
}

#else

struct SignalPipe::Previous {};

SignalPipe::SignalPipe(std::initializer_list<int>, Interrupted, QObject* parent) : QObject(parent) {
    caughtSignal = 0;
    error_ = QStringLiteral("signals are not watched on this system");
}

SignalPipe::~SignalPipe() = default;

void SignalPipe::drain() {}

#endif

bool SignalPipe::wasCaught() const { return caughtSignal != 0; }

const volatile std::sig_atomic_t* SignalPipe::caughtFlag() const { return &caughtSignal; }

}  // namespace vantor::core
