/*
 * Turns a TCP socket, a telnet serial line or a broker subscription into one byte stream, told to
 * the owner through opened(), received() and lost(). On a socket, tryNow() connects, a settling
 * phase holds the connection back until settled() opens it, and ended(), failed() or
 * closedWhileSettling() lead to retryLater(), which arms the next tryNow(). On a broker, the
 * client's signals, the logger's status and chunk() drive the same open_ flag, and the socket's
 * timers stay idle. Bytes that came before a gap are announced before lost(), so a receiver that
 * calls readAll() in received() keeps the two sides of a gap apart.
 */
#include "network_source.h"

#include "command_line.h"
#include "mqtt_client.h"
#include "raw_chunk.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <utility>

namespace vantor {

namespace {

// A rig's computer that vanishes without closing (its cable pulled, a power cut) is noticed by
// the keep-alive probes within about 25 s, so the gap is written down near when it began.
constexpr int kKeepIdleSeconds = 10;
// With 10 s of silence before the first probe and 3 probes 5 s apart, a dead peer is given up
// after 10 + 3 * 5 = 25 s.
constexpr int kKeepIntervalSeconds = 5;
constexpr int kKeepCount = 3;

// Needs a descriptor that exists, so it is called once the socket is connected. An option the
// system refuses does not stop the connection: it just keeps the system's default.
void keepAlive(qintptr fd) {
    if (fd < 0)
        return;
    const int on = 1;
    ::setsockopt(int(fd), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof kKeepIntervalSeconds);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
}

QString reasonOf(const QTcpSocket& socket) {
    switch (socket.error()) {
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("the host name cannot be resolved");
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("the connection was refused (is ser2net running, on that port?)");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("the other end closed the connection");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("no answer");
    default:
        return socket.errorString();
    }
}

// An IPv6 address is put in brackets so that its own colons are not taken for the one before the
// port: ::1 with port 4001 becomes [::1]:4001.
QString addressText(const QHostAddress& address, quint16 port) {
    const QString host = address.toString();
    return (address.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]").arg(host) : host) +
           QStringLiteral(":%1").arg(port);
}

}  // namespace

NetworkSource::NetworkSource(const vantor::core::SourceAddress& address, const MqttSettings& mqtt, QObject* parent)
    : QObject(parent),
      address_(address),
      mqttSettings_(mqtt),
      socket_(std::make_unique<QTcpSocket>()),
      telnet_(address.kind == vantor::core::SourceAddress::Kind::Rfc2217),
      random_(std::random_device{}()) {
    mqttSettings_.host = address.host;
    mqttSettings_.port = address.port;
    mqttSettings_.tls = address.tls;
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &NetworkSource::tryNow);
    connectTimeout_.setSingleShot(true);
    connectTimeout_.setInterval(kConnectTimeoutMs);
    // Both connected and an error stop this timer, so it fires only for a try that has had
    // neither.
    connect(&connectTimeout_, &QTimer::timeout, this, [this] {
        socket_->abort();
        failed(QStringLiteral("no answer within %1 s").arg(kConnectTimeoutMs / 1000));
    });
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &NetworkSource::settled);
    settingsAnswer_.setSingleShot(true);
    settingsAnswer_.setInterval(kSettingsAnswerMs);
    connect(&settingsAnswer_, &QTimer::timeout, this, [this] { unansweredSettings(false); });
    // A made TCP connection is not yet open to the owner: it only starts settling. Both timers may
    // run at once, but settling is over after 500 ms, well before the 3 s for the settings.
    connect(socket_.get(), &QTcpSocket::connected, this, [this] {
        connectTimeout_.stop();
        keepAlive(socket_->socketDescriptor());
        peer_ = addressText(socket_->peerAddress(), socket_->peerPort());
        if (telnet_) {
            // Data left unread from the connection before must not be taken for the first bytes of
            // this one.
            telnetData_.clear();
            socket_->write(telnetSerial_.begin());
            settingsAnswer_.start();
        }
        settling_ = true;
        settle_.start();
    });
    connect(socket_.get(), &QTcpSocket::readyRead, this, [this] {
        // Telnet commands are taken out before the bytes are judged: they start with 0xff, which
        // onlyTextSoFar() would take for the module's data and open the connection too early.
        if (telnet_)
            takeTelnet();
        if (telnet_ && telnetData_.isEmpty())
            return;  // only telnet commands came
        // Text that comes while settling is left where it is without a received(): settled()
        // announces it later, or closedWhileSettling() uses it as the reason.
        if (settling_ && !onlyTextSoFar())
            settled();
        else if (open_)
            emit received();
    });
    // One close by the other end can raise both this signal and disconnected. Whichever comes
    // first clears open_ or settling_, so the second finds nothing to do and no end is reported
    // twice.
    connect(socket_.get(), &QTcpSocket::errorOccurred, this, [this] {
        if (stopped_)
            return;
        if (open_) {
            ended(reasonOf(*socket_));
            return;
        }
        connectTimeout_.stop();
        if (settling_)
            closedWhileSettling();
        else
            failed(reasonOf(*socket_));
    });
    connect(socket_.get(), &QTcpSocket::disconnected, this, [this] {
        if (stopped_)
            return;
        if (open_)
            ended(QStringLiteral("the other end closed the connection"));
        else if (settling_)
            closedWhileSettling();
    });
}

// Splits what the socket holds into data for readAll() and the answers telnet asks for, which go
// back at once. Emits no received(): the callers decide whether the data may be announced yet.
void NetworkSource::takeTelnet() {
    QByteArray reply;
    telnetSerial_.feed(socket_->readAll().toStdString(), &telnetData_, &reply);
    if (!reply.isEmpty())
        socket_->write(reply);
    reportSettings();
}

void NetworkSource::reportSettings() {
    const QStringList problems = telnetSerial_.takeProblems();
    for (const QString& problem : problems)
        emit warning(QStringLiteral("%1: %2").arg(name(), problem));
    if (telnetSerial_.settled())
        settingsAnswer_.stop();
}

// The settings the server has not answered, once a connection: when the wait for them is
// over, or when the connection ends before.
void NetworkSource::unansweredSettings(bool ended) {
    // Stopping the timer first keeps this to one warning a connection, as ended() calls it only
    // while the timer runs.
    settingsAnswer_.stop();
    reportSettings();
    if (telnetSerial_.settled() || !open_)
        return;
    if (ended)
        emit warning(QStringLiteral("%1 did not answer the line's settings (%2) before the connection ended")
                         .arg(name(), telnetSerial_.unanswered()));
    else
        emit warning(
            QStringLiteral("%1 did not answer the line's settings (%2) within %3 s; reading on as the server has the line")
                .arg(name(), telnetSerial_.unanswered())
                .arg(kSettingsAnswerMs / 1000));
}

// Covers the socket kinds only; the broker's handlers look at chunks_ themselves.
qsizetype NetworkSource::pendingBytes() const { return telnet_ ? telnetData_.size() : socket_->bytesAvailable(); }

void NetworkSource::closedWhileSettling() {
    settling_ = false;
    settle_.stop();
    settingsAnswer_.stop();
    if (telnet_)
        takeTelnet();
    // Read before failed(), whose abort() throws the socket's buffer away. Line ends and runs of
    // blanks become single blanks, so the reason fits on one line, and at most 200 characters of
    // it are shown.
    const QString said = QString::fromLatin1(telnet_ ? std::exchange(telnetData_, {}) : socket_->readAll()).simplified();
    failed(said.isEmpty() ? QStringLiteral("the other end closed the connection at once")
                          : QStringLiteral("the other end said \"%1\" and closed the connection").arg(said.left(200)));
}

// Peeks, so the bytes stay for readAll(). No bytes at all count as text, which leaves the decision
// to the settle timer.
bool NetworkSource::onlyTextSoFar() const {
    const QByteArray bytes = telnet_ ? telnetData_ : socket_->peek(socket_->bytesAvailable());
    for (const char c : bytes) {
        // Where char is signed, 0xff would compare as -1, so the range is tested on the unsigned
        // value.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\r' && c != '\n' && c != '\t') || u > 0x7e)
            return false;
    }
    return true;
}

// Reached from the settle timer, or early from the first byte that is not text.
void NetworkSource::settled() {
    settle_.stop();
    settling_ = false;
    open_ = true;
    upSince_.start();
    emit opened();
    // A receiver may call stop() in opened(), so open_ is looked at again before the bytes
    // gathered while settling are announced.
    if (open_ && pendingBytes() > 0)
        emit received();
}

NetworkSource::~NetworkSource() { stop(); }

int NetworkSource::retryDelayMs(int tries) {
    // Tries 1, 2 and 3 give 500, 1000 and 2000 ms; try 6 gives 16000, and try 7 would give 32000
    // and is cut to 30000. The loop ends at the limit, so a large count cannot overflow.
    int ms = kFirstRetryMs;
    for (int i = 1; i < tries && ms < kLongestRetryMs; ++i)
        ms *= 2;
    return std::min(ms, kLongestRetryMs);
}

void NetworkSource::start() {
    stopped_ = false;
    tries_ = 0;
    if (address_.kind == vantor::core::SourceAddress::Kind::Mqtt)
        startBroker();
    else
        tryNow();
}

void NetworkSource::stop() {
    // Set before abort(), which can emit disconnected at once: the handler then returns instead of
    // reporting a lost connection and arming another try.
    stopped_ = true;
    retry_.stop();
    connectTimeout_.stop();
    settle_.stop();
    settingsAnswer_.stop();
    settling_ = false;
    open_ = false;
    brokerUp_ = false;
    socket_->abort();
    if (broker_)
        broker_->stop();
}

// Hands the bytes over and leaves the buffer empty. Telnet data and chunks already taken in can
// still be read after stop().
QByteArray NetworkSource::readAll() {
    if (telnet_)
        return std::exchange(telnetData_, {});
    if (!broker_)
        return socket_->readAll();
    QByteArray bytes;
    bytes.swap(chunks_);
    return bytes;
}

// The client reconnects by itself, with its own back-off; a lost broker is a gap as a lost
// ser2net connection is.
void NetworkSource::startBroker() {
    broker_ = std::make_unique<MqttClient>(mqttSettings_);
    connect(broker_.get(), &MqttClient::connected, this, [this] {
        // run_ and sequence_ are kept over a reconnect, so chunk() still drops what the broker
        // sends again and counts what was missed meanwhile.
        brokerUp_ = true;
        away_ = false;
        open_ = true;
        peer_ = QStringLiteral("%1:%2").arg(address_.host).arg(address_.port);
        emit opened();
    });
    connect(broker_.get(), &MqttClient::lost, this, [this](const QString& reason) {
        if (stopped_)
            return;
        const bool wasUp = brokerUp_;
        brokerUp_ = false;
        if (!open_) {
            // The wait is given as 0 because the client, not retry_, times the next attempt.
            if (!wasUp)  // while the rig's logger is away the gap is already open
                emit notReached(reason, 0);
            return;
        }
        if (!chunks_.isEmpty())
            emit received();
        open_ = false;
        emit lost(reason);
    });
    connect(broker_.get(), &MqttClient::refused, this, [this](const QString& reason) {
        open_ = false;
        brokerUp_ = false;
        emit refused(reason);
    });
    const QString raw = rawTopic(address_.topic);
    // rawTopic() always ends in "raw", so cutting three characters leaves the rig's prefix:
    // lab/rig7/raw gives lab/rig7/status, and a bare raw gives status.
    const QString status = raw.left(raw.size() - 3) + QStringLiteral("status");
    connect(broker_.get(), &MqttClient::messageReceived, this, [this, status](const QString& topic, const QByteArray& payload) {
        if (topic == status)
            statusOfRig(payload);
        else
            chunk(payload);
    });
    // QoS 1, as the chunks are published: the broker resends what this connection has not
    // confirmed. The rig's retained status tells when its logger is gone.
    broker_->subscribe(raw, 1);
    broker_->subscribe(status, 1);
    QString error;
    // Emitted from the event loop, so that the caller of start() has returned before it hears of
    // the refusal.
    if (!broker_->start(&error))
        QTimer::singleShot(0, this, [this, error] { emit refused(error); });
}

// The rig's logger gone (its last will, or a normal end) is a gap until its bytes come again or
// it says it is online; the will of a run before the one being read says nothing of this one.
void NetworkSource::statusOfRig(const QByteArray& payload) {
    const QJsonObject status = QJsonDocument::fromJson(payload).object();
    const QJsonValue online = status.value(QStringLiteral("online"));
    // A payload that is not a JSON object gives an empty one, so it ends here too.
    if (!online.isBool())
        return;
    if (online.toBool()) {
        if (away_)
            back();
        return;
    }
    const QJsonValue run = status.value(QStringLiteral("run"));
    // With run 5 being read, an offline status of run 4 is ignored. One that names no run, or
    // comes before any chunk has told the run, is taken to be about this stream.
    if (!open_ || (run_ && run.isDouble() && quint64(run.toInteger()) != *run_))
        return;
    if (!chunks_.isEmpty())
        emit received();
    open_ = false;
    away_ = true;
    emit lost(QStringLiteral("the rig's logger went offline (%1)")
                  .arg(status.value(QStringLiteral("ended")).toString(QStringLiteral("no reason given"))));
}

// A new run of the logger follows; it is no gap of its own.
void NetworkSource::back() {
    away_ = false;
    // Otherwise chunk() would find another run number and report a second gap for the same
    // absence. sequence_ may stay, as it is compared only while run_ is set.
    run_.reset();
    open_ = true;
    emit opened();
}

// A chunk seen again is dropped; chunks missing between two that came are a gap, and so is a
// new run of the publishing logger (what it read while it was not running is not there).
void NetworkSource::chunk(const QByteArray& payload) {
    // A message that is no chunk of a logger's (too short, a mark unknown, cut short) has
    // nothing to take from it.
    RawChunk raw;
    if (!brokerUp_ || !decodeRawChunk(payload, &raw))
        return;
    const quint64 sequence = raw.sequence;
    const quint64 run = raw.run;
    if (away_)
        back();
    QString missing;
    // With sequence 7 taken last, 7 or less is dropped, 8 follows on, and 12 means 12 - 7 - 1 = 4
    // chunks are missing. The first chunk after start or back() has nothing to be compared with
    // and is no gap.
    if (run_ && *run_ == run) {
        if (sequence <= sequence_)
            return;
        if (sequence > sequence_ + 1)
            missing = sequence - sequence_ == 2
                          ? QStringLiteral("1 chunk of the raw stream did not come")
                          : QStringLiteral("%1 chunks of the raw stream did not come").arg(sequence - sequence_ - 1);
    } else if (run_) {
        missing = QStringLiteral("the publishing logger started again");
    }
    run_ = run;
    sequence_ = sequence;
    // The order is what places the gap: old bytes, lost(), opened(), and only then the new chunk's
    // bytes.
    if (!missing.isEmpty()) {
        if (!chunks_.isEmpty())
            emit received();
        open_ = false;
        emit lost(missing);
        open_ = true;
        emit opened();
    }
    for (const RawRead& read : raw.reads)
        chunks_ += read.bytes;
    emit received();
}

void NetworkSource::tryNow() {
    if (stopped_)
        return;
    // Cleared before abort(), so that a disconnected raised by it is not taken for a server
    // closing while settling.
    settling_ = false;
    socket_->abort();
    connectTimeout_.start();
    socket_->connectToHost(address_.host, address_.port);
}

void NetworkSource::failed(const QString& reason) {
    settingsAnswer_.stop();
    socket_->abort();
    // The next try is armed before the signal, which carries its delay; a receiver that calls
    // stop() there disarms it again.
    const int ms = retryLater();
    emit notReached(reason, ms);
}

void NetworkSource::ended(const QString& reason) {
    // What came before the end is taken first: nothing that arrived is lost.
    if (telnet_ && socket_->bytesAvailable() > 0)
        takeTelnet();
    // The timer still running means that some setting is unanswered. This must come while open_ is
    // set, or unansweredSettings() keeps silent.
    if (settingsAnswer_.isActive())
        unansweredSettings(true);
    if (pendingBytes() > 0)
        emit received();
    open_ = false;
    // After 10 s up the next delay is 500 ms again. A connection that held for 3 s after four
    // failed tries goes on to the fifth delay, 8000 ms.
    if (upSince_.isValid() && upSince_.elapsed() >= kSteadyMs)
        tries_ = 0;
    socket_->abort();
    emit lost(reason);
    // Comes after lost(), so a stop() called by its receiver is seen by retryLater() and no try is
    // armed.
    retryLater();
}

int NetworkSource::retryLater() {
    if (stopped_)
        return 0;
    ++tries_;
    std::uniform_real_distribution<double> jitter(0.9, 1.1);
    // The jitter is applied after the limit: the first delay is 450 to 550 ms, the longest 27000
    // to 33000 ms.
    const int ms = int(retryDelayMs(tries_) * jitter(random_));
    retry_.start(ms);
    return ms;
}

namespace {
const QString kRecords = QStringLiteral("records");
}  // namespace

std::optional<vantor::core::SourceAddress> networkInputOrExit(const QCommandLineParser& parser, const QString& text) {
    vantor::core::SourceAddress address;
    QString problem;
    if (!vantor::core::parseSourceAddress(text, &address, &problem))
        usageError(parser, problem);
    if (address.kind == vantor::core::SourceAddress::Kind::File)
        return std::nullopt;
    // Tested before the wildcards, so that lab/+/records gets the advice on collecting records.
    if (address.kind == vantor::core::SourceAddress::Kind::Mqtt && address.topic.section(QLatin1Char('/'), -1) == kRecords)
        usageError(parser, QStringLiteral("%1 holds records, not a raw stream: collect them with vantor-log --input %1 "
                                          "--output-dir DIR; a rig's raw stream is .../raw")
                               .arg(address.text()));
    if (address.kind == vantor::core::SourceAddress::Kind::Mqtt && address.hasWildcard())
        usageError(
            parser,
            QStringLiteral("%1: the raw stream read is one rig's; a topic with + or # would mix several").arg(address.text()));
    return address;
}

// The slash is part of the test: lab/rig7raw is a rig's topic and becomes lab/rig7raw/raw.
// Applying it twice changes nothing.
QString rawTopic(const QString& topic) {
    static const QString kRaw = QStringLiteral("/raw");
    return topic.endsWith(kRaw) || topic == kRaw.mid(1) ? topic : topic + kRaw;
}

}  // namespace vantor
