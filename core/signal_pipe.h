// Signals as events. The handler only sets a flag and writes a byte to a pipe; the program
// watches the pipe's read end (through the event loop, or in its own poll) and ends through
// its own shut-down, never in the middle of a write. Unix only: elsewhere nothing is
// installed and the pipe is never valid.
#pragma once

#include <QObject>
#include <QString>

#include <csignal>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace vantor::core {

class SignalPipe : public QObject {
    Q_OBJECT
public:
    // What a blocking call interrupted by one of the signals does: resume, or fail with EINTR
    // so that a program blocked in a read sees the signal at once.
    enum class Interrupted { Resume, Fail };

    // Installs the handler for each of signalNumbers; one SignalPipe at a time, as the
    // handlers are the process's. When the pipe cannot be made nothing is installed, so the
    // signals keep their default action and still end the program.
    SignalPipe(std::initializer_list<int> signalNumbers, Interrupted blockingCalls, QObject* parent = nullptr);
    // Puts back the handlers that were there before.
    ~SignalPipe() override;

    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // False when the pipe could not be made; errorString() says why.
    bool isValid() const { return fds_[0] >= 0; }
    QString errorString() const { return error_; }

    // True once one of the signals has arrived.
    bool wasCaught() const;
    // The same flag, for loops outside the event loop that test it between reads.
    const volatile std::sig_atomic_t* caughtFlag() const;

    // The pipe's read end, readable after a signal, for a program that waits in poll(); -1
    // when not valid.
    int readFd() const { return fds_[0]; }
    // Empties the pipe, so that a poll on readFd() waits again.
    void drain();

signals:
    // From the event loop after one or more of the signals; the pipe is already drained.
    void caught();

private:
    struct Previous;

    int fds_[2] = {-1, -1};
    QString error_;
    std::vector<Previous> previous_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vantor::core
