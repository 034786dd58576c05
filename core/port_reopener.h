// A lost port opened again once its device is back: the wait (PortReturnWatch), then the
// reader's own open, tried again on the watch's slow beat while the device is there but
// cannot be opened yet. What vantor-log, vantor-plot and Lumaret share after a loss.
#pragma once

#include "port_identity.h"
#include "port_return_watch.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace vantor::core {

class PortReopener : public QObject {
    Q_OBJECT
public:
    // open opens the port with the reader's settings and throws (CommError) when it cannot.
    explicit PortReopener(std::function<void()> open, QObject* parent = nullptr);

    // Waits for port n (resolved through portsDir) to lead to the lost device again.
    void start(int n, const QString& portsDir, const PortIdentity& lost);
    void stop();
    bool isWaiting() const { return waiting_; }

signals:
    // The lost device is open again; the wait is over.
    void reopened();
    // Another device took the name: told once for each, not opened; the wait goes on.
    void otherDevice(const vantor::core::PortIdentity& other);
    // The device is back but could not be opened (udev still setting its permissions,
    // another program on it): told once for each reason; it is tried again.
    void notOpenedYet(const QString& reason);

private:
    void tryOpen();

    std::function<void()> open_;
    PortReturnWatch watch_;
    QTimer retry_;
    int port_ = 1;
    QString portsDir_;
    PortIdentity lost_;
    QString lastProblem_;
    bool waiting_ = false;
};

}  // namespace vantor::core
