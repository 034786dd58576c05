// The decode tick's timer.
#pragma once

#include <QObject>
#include <QTimer>

namespace lumaret {

// Enabled from a successful open to Close Port, ticking every interval. A tick with fewer
// characters waiting than a packet needs does nothing, so while the buffer is short the timer
// parks instead of waking the program 20 times a second (a tick that leaves it short parks it
// at once); the receive event that fills the buffer again wakes it, and the next tick follows
// within one interval as before.
class TickTimer : public QObject {
    Q_OBJECT
public:
    explicit TickTimer(QObject* parent = nullptr);

    void setInterval(int ms) { timer_.setInterval(ms); }
    int interval() const { return timer_.interval(); }
    void start();
    void stop();
    // Enabled, whether ticking or parked.
    bool isActive() const { return enabled_; }

    void park();
    void wake();
    bool isParked() const { return enabled_ && !timer_.isActive(); }

signals:
    void timeout();

private:
    QTimer timer_;
    bool enabled_ = false;
};

}  // namespace lumaret
