// A module's byte stream from the network, read as a live port is read: a ser2net raw TCP port
// (tcp://HOST:PORT), a ser2net telnet port that takes the line's settings (rfc2217://HOST:PORT)
// or, on a broker, the raw chunks a logger publishes (mqtt://HOST/TOPIC).
// It connects in the background; a connection that cannot be made or that drops is tried
// again with back-off, idle in between, until the owner gives up.
#pragma once

#include "mqtt_settings.h"
#include "source_address.h"
#include "telnet_serial.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <random>

class QCommandLineParser;
class QTcpSocket;

namespace vantor {

class MqttClient;

class NetworkSource : public QObject {
    Q_OBJECT
public:
    // The back-off: the first try again after kFirstRetryMs, each next one after twice as
    // long, at most kLongestRetryMs, a tenth longer or shorter at random so that the relays
    // and loggers of a rebooted rig do not knock all at once. It starts afresh once a
    // connection has stayed up kSteadyMs: one that a server accepts and drops at once
    // (ser2net with its one connection taken) does not bring back the fast tries.
    static constexpr int kFirstRetryMs = 500;
    static constexpr int kLongestRetryMs = 30000;
    static constexpr int kSteadyMs = 10000;
    // A host that never answers (no route, a firewall that drops) counts as not reached then.
    static constexpr int kConnectTimeoutMs = 10000;
    // ser2net takes the connection even when it cannot open the device, says so in a line of
    // text and closes. A connection counts as made once a byte that is not text arrives (the
    // module's packets start with fill characters above 0x7f) or once it has held this long;
    // one that closes before, after only text, is a try that failed, with that text as the reason.
    static constexpr int kSettleMs = 500;

    // How long an rfc2217:// server has to answer the line's settings before the ones not
    // answered are named in a warning.
    static constexpr int kSettingsAnswerMs = 3000;

    // address is a Tcp, Rfc2217 or Mqtt address; mqtt says how to reach a broker (its host, port and
    // TLS are the address's).
    explicit NetworkSource(const vantor::core::SourceAddress& address, const MqttSettings& mqtt = {},
                           QObject* parent = nullptr);
    ~NetworkSource() override;
    NetworkSource(const NetworkSource&) = delete;
    NetworkSource& operator=(const NetworkSource&) = delete;

    // The first try, at once.
    void start();
    // No more tries; an open connection is closed without a lost().
    void stop();
    bool isOpen() const { return open_; }
    // What arrived since the last call.
    QByteArray readAll();

    // The address as given, for messages and the event records: "tcp://rig7:4001".
    QString name() const { return address_.text(); }
    // Where it is connected, or was last: "192.168.1.7:4001"; the name before any connection.
    QString peer() const { return peer_.isEmpty() ? name() : peer_; }
    // The delay before try number `tries` (1 is the first try again), without the jitter.
    static int retryDelayMs(int tries);

signals:
    // Bytes are there for readAll().
    void received();
    // A connection is made, the first or again.
    void opened();
    // An open connection ended, chunks of a broker's stream are missing (the bytes go on after
    // them at once, with an opened()), or the rig's logger went offline (opened() once it is
    // back); the next try follows after the back-off.
    void lost(const QString& reason);
    // The broker said no for good (credentials, not authorised): no more tries.
    void refused(const QString& reason);
    // A try failed; the next one follows in retryMs.
    void notReached(const QString& reason, int retryMs);
    // The line is read, but not quite as asked: an rfc2217:// server refused a setting or set
    // another value ("the server did not turn DTR on"). The reading goes on.
    void warning(const QString& text);

private:
    void tryNow();
    void startBroker();
    void chunk(const QByteArray& payload);
    void statusOfRig(const QByteArray& payload);
    void back();
    void failed(const QString& reason);
    void ended(const QString& reason);
    void settled();
    void closedWhileSettling();
    bool onlyTextSoFar() const;
    // What the connection has for readAll(): the socket's bytes, or those left of a telnet
    // stream once its commands are taken out.
    qsizetype pendingBytes() const;
    void takeTelnet();
    void reportSettings();
    void unansweredSettings(bool ended);
    // Arms the next try; its delay in ms.
    int retryLater();

    vantor::core::SourceAddress address_;
    MqttSettings mqttSettings_;
    std::unique_ptr<QTcpSocket> socket_;
    std::unique_ptr<MqttClient> broker_;
    QByteArray chunks_;  // the broker's bytes not yet read
    bool telnet_ = false;
    TelnetSerial telnetSerial_;
    QByteArray telnetData_;  // the telnet stream's data bytes not yet read
    QTimer settingsAnswer_;
    bool brokerUp_ = false;
    bool away_ = false;  // the rig's logger said it is gone
    std::optional<quint64> run_;
    quint64 sequence_ = 0;
    QTimer retry_;
    QTimer connectTimeout_;
    QTimer settle_;
    bool settling_ = false;
    QElapsedTimer upSince_;
    std::mt19937 random_;
    int tries_ = 0;
    bool open_ = false;
    bool stopped_ = false;
    QString peer_;
};

// --input as the tools read it: a file (nullopt) or a network source. A malformed address ends
// the program with the parser's message and status 2, and so does an MQTT topic with
// wildcards: a raw stream is one rig's.
std::optional<vantor::core::SourceAddress> networkInputOrExit(const QCommandLineParser& parser, const QString& text);

// The topic of a rig's raw stream: the rig's topic as given to --publish, or that topic's raw
// stream itself (lab/rig7 and lab/rig7/raw are both lab/rig7/raw).
QString rawTopic(const QString& topic);

}  // namespace vantor
