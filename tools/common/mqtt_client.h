// One connection to an MQTT broker, over libmosquitto. The library's own thread does the
// network, reconnects with back-off and keeps QoS 1 messages until the broker has them; what
// it reports is handed to the thread that owns this object through its event loop, so a
// caller's read loop never waits on the network and never sees a callback at a bad time.
#pragma once

#include "mqtt_settings.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

struct mosquitto;
struct mosquitto_message;

namespace vantor {

class MqttClient : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Connecting, Connected, Lost, Refused };

    explicit MqttClient(MqttSettings settings, QObject* parent = nullptr);
    ~MqttClient() override;

    // Starts connecting in the background; connected() or lost() tell how it went, and a
    // lost connection is tried again until stop(). False, with why in *error, only when the
    // settings cannot be used at all (a CA file that cannot be read, no memory).
    bool start(QString* error);
    // Says goodbye to the broker (no last will) and ends the library's thread; what it
    // received until then is still delivered (messageReceived) before this returns.
    void stop();

    State state() const { return state_; }
    bool isConnected() const { return state_ == State::Connected; }

    // Hands a message to the library. Only while connected: false otherwise, and the caller
    // keeps it (a library queue that grows while the broker is away would be unbounded).
    // *messageId, when given, is what published() reports once the broker has it (QoS 1),
    // or once it is sent (QoS 0).
    bool publish(const QString& topic, const QByteArray& payload, int qos, bool retain, int* messageId = nullptr);
    // Subscribes now if connected, and again after every reconnection.
    void subscribe(const QString& topicFilter, int qos);

    // Messages handed to the library and not yet confirmed.
    int unconfirmed() const { return unconfirmed_; }

    // The broker's words for a CONNACK code, for messages.
    static QString connackText(int code);

signals:
    void connected(bool sessionPresent);
    // The connection went (or could not be made); the library tries again after a wait.
    // Told once per reason until a connection is made.
    void lost(const QString& reason);
    // The broker said no for good (wrong credentials, not authorised, a client id it will
    // not take): no more attempts are made.
    void refused(const QString& reason);
    void published(int messageId);
    void messageReceived(const QString& topic, const QByteArray& payload);

private:
    static void onConnect(mosquitto* mosq, void* self, int code, int flags);
    static void onDisconnect(mosquitto* mosq, void* self, int code);
    static void onPublish(mosquitto* mosq, void* self, int messageId);
    static void onMessage(mosquitto* mosq, void* self, const mosquitto_message* message);
    static void onLog(mosquitto* mosq, void* self, int level, const char* text);

    void halt();
    void arrived(int code, bool sessionPresent);
    void went(int code, const QString& reason);
    void tellLost(const QString& reason);

    MqttSettings settings_;
    mosquitto* mosq_ = nullptr;
    State state_ = State::Idle;
    bool threadRunning_ = false;
    std::atomic<bool> stopping_{false};
    int unconfirmed_ = 0;
    QString lastReason_;  // the last lost() told, so that a retry failing alike is not told again
    QList<QPair<QString, int>> subscriptions_;
};

}  // namespace vantor
