/*
 * Runs the reader's open function again and again until a lost port opens. The watch's returned
 * signal leads to tryOpen; when opening fails, the single-shot timer starts the watch afresh, and
 * that leads back to tryOpen. waiting_ guards both steps, so a late signal after stop() does
 * nothing.
 */
#include "port_reopener.h"

#include "comm_error.h"

#include <exception>

namespace vantor::core {

PortReopener::PortReopener(std::function<void()> open, QObject* parent) : QObject(parent), open_(std::move(open)) {
    retry_.setSingleShot(true);
    retry_.setInterval(PortReturnWatch::kSlowCheckMs);
    connect(&watch_, &PortReturnWatch::returned, this, &PortReopener::tryOpen);
    connect(&watch_, &PortReturnWatch::otherDevice, this, &PortReopener::otherDevice);
    // Not at once: a device that refuses now would be tried in a tight loop.
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (waiting_)
            watch_.start(port_, portsDir_, lost_);
    });
}

void PortReopener::start(int n, const QString& portsDir, const PortIdentity& lost) {
    port_ = n;
    portsDir_ = portsDir;
    lost_ = lost;
    lastProblem_.clear();
    waiting_ = true;
    watch_.start(n, portsDir, lost);
}

void PortReopener::stop() {
    waiting_ = false;
    retry_.stop();
    watch_.stop();
}

void PortReopener::tryOpen() {
    if (!waiting_)
        return;
    QString problem;
    try {
        open_();
    } catch (const CommError& e) {
        problem = e.detail();
    } catch (const std::exception& e) {
        problem = QString::fromLocal8Bit(e.what());
    }
    if (!problem.isEmpty()) {
        if (problem != lastProblem_) {
            lastProblem_ = problem;
            emit notOpenedYet(problem);
        }
        // The watch stopped itself before it signalled, so without this timer nothing would try
        // again.
        retry_.start();
        return;
    }
    // Cleared before the signal, so a slot that calls start() again keeps its new wait.
    waiting_ = false;
    emit reopened();
}

}  // namespace vantor::core
