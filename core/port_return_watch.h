// Waiting for a lost port's device to come back, at no cost while it stays away: the kernel's
// notifications on the folders where a port's name appears (the ports folder, /dev and
// /dev/serial/by-id), and a slow timer for what they do not tell (a folder made later, a
// device whose permissions udev sets a moment after it appears).
#pragma once

#include "port_identity.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

namespace vantor::core {

class PortReturnWatch : public QObject {
    Q_OBJECT
public:
    // How often the slow timer looks, in milliseconds.
    static constexpr int kSlowCheckMs = 2000;

    explicit PortReturnWatch(QObject* parent = nullptr);

    // Waits for port n (resolved through portsDir as the monitor does) to lead to the device
    // lost again; checks at once too.
    void start(int n, const QString& portsDir, const PortIdentity& lost);
    void stop();
    bool isWaiting() const { return waiting_; }

signals:
    // The lost device is there again under its name: open it. The watch has stopped.
    void returned();
    // Another device took the name; told once for each such device, then ignored.
    void otherDevice(const vantor::core::PortIdentity& other);

private:
    void check();
    void watchFolders();

    QFileSystemWatcher watcher_;
    QTimer slow_;
    int port_ = 1;
    QString portsDir_;
    PortIdentity lost_;
    PortIdentity lastOther_;
    bool waiting_ = false;
};

}  // namespace vantor::core
