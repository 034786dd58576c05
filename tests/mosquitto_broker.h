// A private Mosquitto broker for a test: its own config and folder, 127.0.0.1 and a free
// port, the broker's own queue limit off (max_queued_messages 0) so that it drops nothing in
// a burst, and persistence in its folder so that a restart keeps persistent sessions. Its log
// tells each subscription it takes, so that a test waits for a client's to be in place before
// it publishes. Users (mosquitto_passwd) and an access list can be given.
#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTest>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing {

inline constexpr const char* kMosquittoProgram = "/usr/sbin/mosquitto";

// A port nobody listens on now: the kernel's choice for a socket bound to port 0.
inline quint16 freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

inline bool acceptsConnections(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

class MosquittoBroker {
public:
    // passwordFile: a mosquitto_passwd file; empty: anonymous clients are let in. listenerLines:
    // more settings of the listener (cafile, certfile, keyfile for TLS).
    MosquittoBroker(const QString& dir, const QString& passwordFile = {}, const QByteArray& listenerLines = {})
        : dir_(dir), port_(freePort()) {
        QFile config(dir_ + QStringLiteral("/mosquitto.conf"));
        if (config.open(QIODevice::WriteOnly)) {
            QByteArray text = "listener " + QByteArray::number(port_) + " 127.0.0.1\n";
            text += passwordFile.isEmpty() ? "allow_anonymous true\n"
                                           : "allow_anonymous false\npassword_file " + QFile::encodeName(passwordFile) + "\n";
            text += "max_queued_messages 0\npersistence true\npersistence_location " + QFile::encodeName(dir_) +
                    "/\nautosave_interval 1\nlog_dest file " + QFile::encodeName(dir_) + "/mosquitto.log\n";
            text += "log_type error\nlog_type warning\nlog_type notice\nlog_type information\nlog_type subscribe\n";
            // Started by root it would become the user "mosquitto", who cannot write this folder.
            if (const passwd* me = ::getpwuid(::geteuid()))
                text += "user " + QByteArray(me->pw_name) + "\n";
            text += listenerLines;
            config.write(text);
        }
    }
    ~MosquittoBroker() { stop(); }
    quint16 port() const { return port_; }
    QString url(const QString& topic) const { return QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(port_).arg(topic); }

    // Starts it and waits until it takes connections.
    bool start() {
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_->start(QString::fromLatin1(kMosquittoProgram),
                        {QStringLiteral("-c"), dir_ + QStringLiteral("/mosquitto.conf")});
        if (!process_->waitForStarted(5000))
            return false;
        return QTest::qWaitFor([&] { return acceptsConnections(port_) || process_->state() == QProcess::NotRunning; }, 10000) &&
               process_->state() != QProcess::NotRunning;
    }
    // Ends it as an administrator would (SIGTERM: it saves its persistence first).
    void stop() {
        if (!process_ || process_->state() == QProcess::NotRunning)
            return;
        process_->terminate();
        if (!process_->waitForFinished(10000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    QString log() const {
        QFile file(dir_ + QStringLiteral("/mosquitto.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // How many subscriptions to filter the broker has taken since it was made (the log
    // has a line "CLIENT QOS FILTER" for each).
    int subscriptions(const QString& filter) const { return int(log().count(QLatin1Char(' ') + filter + QLatin1Char('\n'))); }
    // Waits until it has taken at least count subscriptions to filter.
    bool waitForSubscriptions(const QString& filter, int count, int ms = 20000) const {
        return QTest::qWaitFor([&] { return subscriptions(filter) >= count; }, ms);
    }
    // Makes a password file at path for these users: written in plain text, only its owner
    // may read it, then hashed in place by mosquitto_passwd -U (no password on a command line).
    static bool makePasswordFile(const QString& path, const QList<QPair<QString, QString>>& users) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            return false;
        for (const auto& [user, password] : users)
            file.write(user.toUtf8() + ':' + password.toUtf8() + '\n');
        file.close();
        QProcess make;
        make.start(QStringLiteral("/usr/bin/mosquitto_passwd"), {QStringLiteral("-U"), path});
        return make.waitForFinished(10000) && make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0;
    }

private:
    QString dir_;
    quint16 port_;
    std::unique_ptr<QProcess> process_;
};

}  // namespace testing
