#include "mqtt_client.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

#include <mosquitto.h>

#include <mutex>

namespace vantor {

namespace {

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString libraryText(int code) {
    if (code == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    QString text = QString::fromUtf8(mosquitto_strerror(code));
    if (text.endsWith(QLatin1Char('.')))  // "Lookup error.": the message goes on after it
        text.chop(1);
    return text;
}

// CONNACK codes after which another attempt would be refused the same way.
bool isFinalRefusal(int code) {
    return code == 1 /* protocol version */ || code == 2 /* client id */ || code == 4 /* user name or password */ ||
           code == 5 /* not authorised */;
}

}  // namespace

MqttClient::MqttClient(MqttSettings settings, QObject* parent) : QObject(parent), settings_(std::move(settings)) {}

MqttClient::~MqttClient() {
    halt();  // what is still on its way is dropped: the receivers may be half destroyed
    if (mosq_)
        mosquitto_destroy(mosq_);
}

QString MqttClient::connackText(int code) { return QString::fromUtf8(mosquitto_connack_string(code)); }

bool MqttClient::start(QString* error) {
    initLibrary();
    const QByteArray id = settings_.clientId.toUtf8();
    mosq_ = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), settings_.cleanSession, this);
    if (!mosq_) {
        *error = settings_.clientId.isEmpty() || settings_.cleanSession
                     ? QStringLiteral("cannot make an MQTT client: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))
                     : QStringLiteral("a persistent session needs a client id");
        return false;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_with_flags_callback_set(mosq_, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::onDisconnect);
    mosquitto_publish_callback_set(mosq_, &MqttClient::onPublish);
    mosquitto_message_callback_set(mosq_, &MqttClient::onMessage);
    mosquitto_log_callback_set(mosq_, &MqttClient::onLog);
    mosquitto_reconnect_delay_set(mosq_, static_cast<unsigned>(settings_.reconnectFirstSeconds),
                                  static_cast<unsigned>(settings_.reconnectLongestSeconds), true);
    if (!settings_.username.isEmpty()) {
        const QByteArray user = settings_.username.toUtf8();
        const QByteArray password = settings_.password;
        const int rc = mosquitto_username_pw_set(mosq_, user.constData(), password.isNull() ? nullptr : password.constData());
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = QStringLiteral("cannot use the MQTT credentials: %1").arg(libraryText(rc));
            return false;
        }
    }
    if (settings_.will) {
        const QByteArray topic = settings_.will->topic.toUtf8();
        const int rc = mosquitto_will_set(mosq_, topic.constData(), int(settings_.will->payload.size()),
                                          settings_.will->payload.constData(), settings_.will->qos, settings_.will->retain);
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = QStringLiteral("cannot set the last will on %1: %2").arg(settings_.will->topic, libraryText(rc));
            return false;
        }
    }
    if (settings_.tls) {
        int rc = MOSQ_ERR_SUCCESS;
        if (settings_.caFile.isEmpty()) {
            rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            if (!QFile::exists(settings_.caFile)) {
                *error = QStringLiteral("cannot read the CA file %1: it is not there").arg(settings_.caFile);
                return false;
            }
            const QByteArray ca = QFile::encodeName(settings_.caFile);
            rc = mosquitto_tls_set(mosq_, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = QStringLiteral("cannot set up TLS: %1").arg(libraryText(rc));
            return false;
        }
    }
    // The thread first: it makes the attempts after a first one that fails.
    int rc = mosquitto_loop_start(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = QStringLiteral("cannot start the MQTT client's thread: %1").arg(libraryText(rc));
        return false;
    }
    threadRunning_ = true;
    state_ = State::Connecting;
    const QByteArray host = settings_.host.toUtf8();
    rc = mosquitto_connect_async(mosq_, host.constData(), settings_.port, settings_.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        // Nothing listening yet, or a name that does not resolve now: the thread tries again.
        const QString reason = libraryText(rc);
        QMetaObject::invokeMethod(
            this,
            [this, reason] {
            if (state_ == State::Connecting)
                tellLost(reason);
            },
            Qt::QueuedConnection);
    }
    return true;
}

void MqttClient::stop() {
    halt();
    // A QoS 1 message the library has acknowledged is the receiver's to keep: hand over
    // whatever came before the thread ended.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void MqttClient::halt() {
    if (!mosq_ || !threadRunning_)
        return;
    stopping_ = true;
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    threadRunning_ = false;
    if (state_ != State::Refused)
        state_ = State::Idle;
}

bool MqttClient::publish(const QString& topic, const QByteArray& payload, int qos, bool retain, int* messageId) {
    if (state_ != State::Connected)
        return false;
    const QByteArray name = topic.toUtf8();
    int mid = 0;
    const int rc = mosquitto_publish(mosq_, &mid, name.constData(), int(payload.size()), payload.constData(), qos, retain);
    if (rc != MOSQ_ERR_SUCCESS)
        return false;  // the connection went a moment ago; lost() follows
    ++unconfirmed_;
    if (messageId)
        *messageId = mid;
    return true;
}

void MqttClient::subscribe(const QString& topicFilter, int qos) {
    subscriptions_.append({topicFilter, qos});
    if (state_ == State::Connected)
        mosquitto_subscribe(mosq_, nullptr, topicFilter.toUtf8().constData(), qos);
}

// Called on the library's thread: only copies and hands over.
void MqttClient::onConnect(mosquitto* mosq, void* self, int code, int flags) {
    auto* client = static_cast<MqttClient*>(self);
    if (isFinalRefusal(code))
        mosquitto_disconnect(mosq);  // no more attempts: each would be refused the same way
    const bool sessionPresent = flags & 1;
    QMetaObject::invokeMethod(
        client, [client, code, sessionPresent] { client->arrived(code, sessionPresent); }, Qt::QueuedConnection);
}

void MqttClient::onDisconnect(mosquitto*, void* self, int code) {
    auto* client = static_cast<MqttClient*>(self);
    // errno is the library thread's own: read here, not where the reason is told.
    const QString reason = code == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno)) : libraryText(code);
    QMetaObject::invokeMethod(
        client, [client, code, reason] { client->went(code, reason); }, Qt::QueuedConnection);
}

void MqttClient::onPublish(mosquitto*, void* self, int messageId) {
    auto* client = static_cast<MqttClient*>(self);
    QMetaObject::invokeMethod(
        client,
        [client, messageId] {
        if (client->unconfirmed_ > 0)
            --client->unconfirmed_;
        emit client->published(messageId);
        },
        Qt::QueuedConnection);
}

void MqttClient::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* client = static_cast<MqttClient*>(self);
    QString topic = QString::fromUtf8(message->topic);
    QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    QMetaObject::invokeMethod(
        client,
        [client, topic = std::move(topic), payload = std::move(payload)] { emit client->messageReceived(topic, payload); },
        Qt::QueuedConnection);
}

void MqttClient::arrived(int code, bool sessionPresent) {
    if (state_ == State::Refused || stopping_)
        return;
    if (code != 0) {
        if (isFinalRefusal(code)) {
            state_ = State::Refused;
            emit refused(connackText(code));
        } else {
            state_ = State::Lost;
            emit lost(connackText(code));
        }
        return;
    }
    state_ = State::Connected;
    lastReason_.clear();
    // A clean session forgets subscriptions, and a persistent one may have been expired.
    for (const auto& [filter, qos] : subscriptions_)
        mosquitto_subscribe(mosq_, nullptr, filter.toUtf8().constData(), qos);
    emit connected(sessionPresent);
}

void MqttClient::went(int code, const QString& reason) {
    if (state_ == State::Refused || stopping_)
        return;
    const bool wasConnected = state_ == State::Connected;
    if (wasConnected || code != 0)
        tellLost(wasConnected || code == MOSQ_ERR_CONN_LOST || code == MOSQ_ERR_KEEPALIVE
                     ? QStringLiteral("the connection was lost")
                     : reason);
    state_ = State::Lost;
}

// Once per reason while the connection is away: every attempt after a wait fails the same way.
void MqttClient::tellLost(const QString& reason) {
    const bool wasConnected = state_ == State::Connected;
    state_ = State::Lost;
    if (!wasConnected && reason == lastReason_)
        return;
    lastReason_ = reason;
    emit lost(reason);
}

// What the library logs as an error is often the only word on a failed attempt: a TLS
// certificate that does not verify ends the attempt without a disconnection to report.
void MqttClient::onLog(mosquitto*, void* self, int level, const char* text) {
    if (!(level & MOSQ_LOG_ERR))
        return;
    auto* client = static_cast<MqttClient*>(self);
    QString reason = QString::fromUtf8(text);
    if (reason.startsWith(QLatin1String("Error: ")))
        reason.remove(0, 7);  // the message says what it is
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    QMetaObject::invokeMethod(
        client,
        [client, reason] {
        if (client->state_ != State::Connected && client->state_ != State::Refused && !client->stopping_)
            client->tellLost(reason);
        },
        Qt::QueuedConnection);
}

}  // namespace vantor
