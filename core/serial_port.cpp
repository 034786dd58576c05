#include "serial_port.h"

#include "file_lock.h"
#include "path_bytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>
#include <limits>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace vantor::core {

SerialPort::SerialPort(QObject* parent) : QObject(parent), portsDir_(defaultPortsDir()) {
    connect(&port_, &QSerialPort::readyRead, this, [this] {
        if (rThreshold_ > 0 && bytesAvailable() >= rThreshold_)
            emit received();
    });
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialPort::onError);
}

SerialPort::~SerialPort() { closeDevice(); }

QString SerialPort::resolvedDevice(int n) const { return resolvePort(n, portsDir_, systemPortLocations()); }

QString SerialPort::device() const { return port_.isOpen() ? port_.portName() : QString(); }

void SerialPort::setPortNumber(int n) {
    if (port_.isOpen())
        throw CommError(CommError::Kind::Other, device(),
                        QStringLiteral("The port number cannot change while the port is open."));
    commPort_ = n;
}

void SerialPort::setLineSettings(const QString& settings) {
    const QStringList parts = settings.split(QLatin1Char(','));
    auto bad = [&] {
        return CommError(CommError::Kind::BadSettings, QStringLiteral("COM%1").arg(commPort_),
                         QStringLiteral("The line settings \"%1\" are not valid.").arg(settings));
    };
    if (parts.size() != 4)
        throw bad();
    bool ok = false;
    const int baud = parts[0].trimmed().toInt(&ok);
    if (!ok || baud <= 0)
        throw bad();

    QSerialPort::Parity parity;
    const QString p = parts[1].trimmed().toLower();
    if (p == QLatin1String("n"))
        parity = QSerialPort::NoParity;
    else if (p == QLatin1String("e"))
        parity = QSerialPort::EvenParity;
    else if (p == QLatin1String("o"))
        parity = QSerialPort::OddParity;
    else if (p == QLatin1String("m"))
        parity = QSerialPort::MarkParity;
    else if (p == QLatin1String("s"))
        parity = QSerialPort::SpaceParity;
    else
        throw bad();

    const int bits = parts[2].trimmed().toInt(&ok);
    if (!ok || bits < 5 || bits > 8)
        throw bad();

    QSerialPort::StopBits stop;
    const QString s = parts[3].trimmed();
    if (s == QLatin1String("1"))
        stop = QSerialPort::OneStop;
    else if (s == QLatin1String("1.5"))
        stop = QSerialPort::OneAndHalfStop;
    else if (s == QLatin1String("2"))
        stop = QSerialPort::TwoStop;
    else
        throw bad();

    settings_ = settings;
    baud_ = baud;
    parity_ = parity;
    dataBits_ = static_cast<QSerialPort::DataBits>(bits);
    stopBits_ = stop;
    if (port_.isOpen()) {
        const bool applied = port_.setBaudRate(baud_) && port_.setParity(parity_) && port_.setDataBits(dataBits_) &&
                             port_.setStopBits(stopBits_);
        if (!applied)
            throw CommError(CommError::Kind::BadSettings, device(), port_.errorString());
        applyReceiveThreshold();
    }
}

void SerialPort::setDataTerminalReady(bool on) {
    dtr_ = on;
    applyLineStates();
}

void SerialPort::setRequestToSend(bool on) {
    rts_ = on;
    applyLineStates();
}

// A device without modem lines (a pseudo-terminal) refuses both; it still receives, so
// that is no reason to fail.
void SerialPort::applyLineStates() {
    if (!port_.isOpen())
        return;
    port_.setDataTerminalReady(dtr_);
    port_.setRequestToSend(rts_);
    port_.clearError();
}

void SerialPort::open() {
    if (!port_.isOpen())
        openDevice();
}

void SerialPort::close() {
    if (port_.isOpen())
        closeDevice();
}

bool SerialPort::isOpen() const { return port_.isOpen(); }

void SerialPort::setReceiveThreshold(int count) {
    rThreshold_ = count;
    applyReceiveThreshold();
}

// The terminal's VMIN: poll() reports the device readable only once that many bytes wait
// (with VTIME 0), so a threshold above 1 saves a wake-up for every small arrival. Reads stay
// non-blocking and take whatever is there.
void SerialPort::applyReceiveThreshold() {
#ifndef Q_OS_WIN
    if (!port_.isOpen())
        return;
    termios tio{};
    if (::tcgetattr(port_.handle(), &tio) != 0)
        return;
    tio.c_cc[VMIN] = cc_t(std::clamp(rThreshold_, 1, 255));
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(port_.handle(), TCSANOW, &tio);
#endif
}

qint64 SerialPort::pendingInDevice() const {
#ifndef Q_OS_WIN
    int pending = 0;
    if (port_.isOpen() && ::ioctl(port_.handle(), FIONREAD, &pending) == 0)
        return pending;
#endif
    return 0;
}

int SerialPort::bytesAvailable() const {
    const qint64 waiting = port_.bytesAvailable() + pendingInDevice();
    return static_cast<int>(std::min<qint64>(waiting, std::numeric_limits<int>::max()));
}

QByteArray SerialPort::readAll() {
    QByteArray bytes = port_.readAll();
#ifndef Q_OS_WIN
    // Bytes held back below the threshold are still in the device; they are waiting too. A
    // read may stop at the end of the terminal's ring buffer, short of what was counted.
    for (int round = 0; round < 8; ++round) {
        const qint64 pending = pendingInDevice();
        if (pending <= 0)
            break;
        const qsizetype before = bytes.size();
        bytes.resize(before + pending);
        const ssize_t n = ::read(port_.handle(), bytes.data() + before, size_t(pending));
        bytes.resize(before + std::max<ssize_t>(n, 0));
        if (n <= 0)
            break;
    }
#endif
    return bytes;
}

namespace {

QString busyText(const QString& path, const QString& holder) {
    return holder.isEmpty() ? QStringLiteral("%1 is busy: another program has it open.").arg(path)
                            : QStringLiteral("%1 is busy: %2 has it open.").arg(path, holder);
}

// What path is when it is plainly no serial port ("a folder", "a regular file", ...); empty
// for a character device or a name that is not there.
QString notSerialPortKind(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return {};
#else
    struct stat st {};
    if (::stat(encodePath(path).constData(), &st) != 0)
        return {};
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder");
    if (S_ISREG(st.st_mode))
        return QStringLiteral("a regular file");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("a socket");
    if (S_ISBLK(st.st_mode))
        return QStringLiteral("a block device");
    return {};
#endif
}

// Asked only after opening it as a port failed: opening a real port once more could drop
// its modem lines on close.
bool isTerminal(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return true;
#else
    const int fd = ::open(encodePath(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return true;  // cannot tell: the port's own error says more
    const bool terminal = ::isatty(fd) != 0;
    ::close(fd);
    return terminal;
#endif
}

}  // namespace

void SerialPort::openDevice() {
    const QString name = QStringLiteral("COM%1").arg(commPort_);
    const PortLookup found = lookUpPort(commPort_, portsDir_, systemPortLocations());
    const QString path = found.device;
    if (path.isEmpty())
        throw CommError(CommError::Kind::NoDevice, name, found.reason);
    if (const QString kind = notSerialPortKind(path); !kind.isEmpty())
        throw CommError(CommError::Kind::Other, path,
                        QStringLiteral("%1 (%2) is not a serial port: it is %3.").arg(name, path, kind));

    port_.setPortName(path);
    port_.setBaudRate(baud_);
    port_.setParity(parity_);
    port_.setDataBits(dataBits_);
    port_.setStopBits(stopBits_);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // Unlimited: the receive event may leave bytes waiting, and none may be dropped.
    port_.setReadBufferSize(0);

    if (!port_.open(QIODevice::ReadOnly)) {
        const auto error = port_.error();
        const QString reason = port_.errorString();
        port_.clearError();
        switch (error) {
        case QSerialPort::DeviceNotFoundError:
            throw CommError(CommError::Kind::NoDevice, path, QStringLiteral("%1 (%2) does not exist.").arg(name, path));
        case QSerialPort::PermissionError: {
#ifndef Q_OS_WIN
            const QByteArray local = QFile::encodeName(path);
            if (::access(local.constData(), R_OK | W_OK) != 0) {
                QString owner;
                struct stat st {};
                const bool known = ::stat(local.constData(), &st) == 0;
                if (known)
                    if (const struct group* g = ::getgrgid(st.st_gid))
                        owner = QString::fromLocal8Bit(g->gr_name);
                if (owner.isEmpty())
                    owner = QStringLiteral("dialout");
                // Name the device itself, not a link to it: that is what the remedy is about.
                const QString canonical = QFileInfo(path).canonicalFilePath();
                const QString device = canonical.isEmpty() ? path : canonical;
                // Joining the group helps only when the group may use the device, and joining
                // root's group is never the remedy.
                const bool groupMayUse = !known ||
                                         (st.st_gid != 0 && (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP));
                if (!groupMayUse)
                    throw CommError(CommError::Kind::PermissionDenied, path,
                                    QStringLiteral("Permission denied on %1, and it is not open to a group you could join. "
                                                   "Ask the administrator to give it to a group such as dialout, then "
                                                   "join that group and log out and in again.")
                                        .arg(device));
                throw CommError(CommError::Kind::PermissionDenied, path,
                                QStringLiteral("Permission denied on %1. Join the group that owns it (%2), "
                                               "for example with: sudo usermod -aG %2 $USER, then log out and in again.")
                                    .arg(device, owner));
            }
#endif
            throw CommError(CommError::Kind::Busy, path, busyText(path, lockHolderOf(path)));
        }
        case QSerialPort::OpenError:
            throw CommError(CommError::Kind::Busy, path, QStringLiteral("%1 is already open.").arg(path));
        default:
            if (!isTerminal(path))
                throw CommError(
                    CommError::Kind::Other, path,
                    QStringLiteral("%1 (%2) is not a serial port: it is a device of another kind.").arg(name, path));
            throw CommError(CommError::Kind::Other, path, QStringLiteral("%1: %2").arg(path, reason));
        }
    }
#ifndef Q_OS_WIN
    // Qt's own lock is keyed by the name the port was opened by, and the exclusive-open flag
    // does not bind root: a lock on the device itself stops a second reader by any name.
    if (!lockExclusively(int(port_.handle()))) {
        const QString holder = lockHolder(int(port_.handle()));
        closeDevice();
        throw CommError(CommError::Kind::Busy, path, busyText(path, holder));
    }
#endif
    applyLineStates();
    applyReceiveThreshold();
}

void SerialPort::closeDevice() {
    if (port_.isOpen())
        port_.close();
    port_.clearError();
}

namespace {

// A pulled adapter or a closed pseudo-terminal master: the line hung up (POLLHUP, or EIO
// from the read), which Qt may report as a plain read error.
bool hungUp(qintptr handle, int readErrno) {
#ifdef Q_OS_WIN
    Q_UNUSED(handle);
    Q_UNUSED(readErrno);
    return false;
#else
    if (readErrno == EIO)
        return true;
    pollfd p{int(handle), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#endif
}

}  // namespace

void SerialPort::onError(QSerialPort::SerialPortError error) {
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    if (!port_.isOpen())
        return;
    const int readErrno = errno;
    // Left open, the dead descriptor keeps the read notifier firing and the CPU busy.
    // Qt's own text may carry a stale errno from an earlier refused modem-line call.
    const bool disconnected = error == QSerialPort::ResourceError || hungUp(port_.handle(), readErrno);
    const QString reason = disconnected ? QStringLiteral("the device was disconnected")
                                        : QStringLiteral("the device could not be read");
    closeDevice();
    emit portLost(reason);
}

}  // namespace vantor::core
