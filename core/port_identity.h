// Which device a port number leads to, told apart from another device that takes the same
// name: what a lost port's reader checks before it opens the port again.
#pragma once

#include <QString>

namespace vantor::core {

struct PortIdentity {
    QString device;  // the device node the name resolves to (links followed); empty when none
    // What the system says the device is, independent of its node: "USB serial A12345",
    // "by-id usb-FTDI_FT232R_USB_UART_A12345-if00-port0", "virtual module of process 4711";
    // empty when the system gives none (a built-in port, a pseudo-terminal linked by hand).
    QString id;
    // The device in words, for messages: the id, else the node.
    QString words() const { return id.isEmpty() ? device : QStringLiteral("%1, %2").arg(id, device); }
};

// What portsDir/COMn or the n-th system port (as lookUpPort resolves it) is now. A published
// link is its owner program (a republished pseudo-terminal is new every time, its publisher is
// not); a USB adapter is its serial number, else its /dev/serial/by-id name. The folders are
// parameters for tests.
PortIdentity identifyPort(int n, const QString& portsDir, const QString& device,
                          const QString& byIdDir = QStringLiteral("/dev/serial/by-id"),
                          const QString& sysTtyDir = QStringLiteral("/sys/class/tty"));

// False for a pseudo-terminal that nobody publishes: its node's number goes to the next
// terminal anyone opens, which is never the device that was lost.
bool canReturn(const PortIdentity& lost);

// True when now is the device was: the same identity where the system gives one, else the
// same node (never for a device that cannot return).
bool isSameDevice(const PortIdentity& was, const PortIdentity& now);

}  // namespace vantor::core
