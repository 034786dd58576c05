/*
 * Keeps the enabled flag apart from the running QTimer, so a parked timer can resume.
 */
#include "tick_timer.h"

namespace lumaret {

TickTimer::TickTimer(QObject* parent) : QObject(parent) { connect(&timer_, &QTimer::timeout, this, &TickTimer::timeout); }

void TickTimer::start() {
    enabled_ = true;
    timer_.start();
}

void TickTimer::stop() {
    enabled_ = false;
    timer_.stop();
}

void TickTimer::park() { timer_.stop(); }

void TickTimer::wake() {
    // False after stop(), so wake() cannot restart it.
    if (isParked())
        timer_.start();
}

}  // namespace lumaret
