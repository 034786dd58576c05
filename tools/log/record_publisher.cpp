#include "record_publisher.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vantor {

namespace {

// Messages handed to the library and not yet confirmed: enough to keep a slow link busy,
// few enough that what the library holds while the broker is away stays small.
constexpr int kWindow = 64;
constexpr int kStatusEveryMs = 5000;
// What each waiting message costs beside its payload, for the queue's bound.
constexpr std::int64_t kMessageOverhead = 64;
const char* const kStatusKeys[] = {"time", "wash mode", "sub-mode", "minutes:loops", "temperature", "door"};

// A size as --publish-queue takes it: 64M, 512K, or bytes.
QString sizeText(std::int64_t bytes) {
    for (const auto& [unit, size] :
         {std::pair{'G', std::int64_t(1) << 30}, {'M', std::int64_t(1) << 20}, {'K', std::int64_t(1) << 10}})
        if (bytes % size == 0)
            return QString::number(bytes / size) + QLatin1Char(unit);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// {"seq":N,"run":R, then the object's own keys.
QByteArray numbered(std::uint64_t seq, std::uint64_t run, std::string_view object) {
    while (!object.empty() && (object.back() == '\n' || object.back() == '\r'))
        object.remove_suffix(1);
    QByteArray out;
    out.reserve(qsizetype(object.size()) + 48);
    out += "{\"seq\":" + QByteArray::number(qulonglong(seq)) + ",\"run\":" + QByteArray::number(qulonglong(run));
    if (object.size() > 2)
        out += ',';
    if (object.size() > 1)
        out.append(object.data() + 1, qsizetype(object.size() - 1));
    else
        out += '}';
    return out;
}

}  // namespace

RecordPublisher::RecordPublisher(MqttSettings settings, const QString& address, const QString& baseTopic,
                                 std::int64_t queueBytes, const vantor::core::CaptureStart& start, const QString& port,
                                 const QString& device, QObject* parent)
    : QObject(parent),
      client_(
          [&] {
    // What the broker says for a logger that died or lost it: the run and port it had.
    QJsonObject gone;
    gone.insert(QStringLiteral("online"), false);
    gone.insert(QStringLiteral("run"), qint64(start.utcMicros));
    gone.insert(QStringLiteral("port"), port);
    gone.insert(QStringLiteral("device"), device);
    gone.insert(QStringLiteral("ended"), QStringLiteral("connection lost"));
    settings.will = MqttSettings::Will{baseTopic + QStringLiteral("/status"),
                                       QJsonDocument(gone).toJson(QJsonDocument::Compact), 1, true};
    return settings;
      }()),
address_(address), base_(baseTopic), queueLimit_(queueBytes), start_(start), run_(std::uint64_t(start.utcMicros)), port_(port),
device_(device) {
    lineLost();
    connect(&client_, &MqttClient::connected, this, [this](bool) {
        if (everConnected_)
            std::fprintf(stderr, "vantor-log: publishing to %s again; %zu messages waited\n", qPrintable(address_),
                         queue_.size());
        else
            std::fprintf(stderr, "vantor-log: publishing to %s\n", qPrintable(address_));
        everConnected_ = true;
        sendStatus();
        pump();
    });
    connect(&client_, &MqttClient::lost, this, [this](const QString& reason) {
        if (finishing_)
            return;
        if (everConnected_)
            std::fprintf(stderr,
                         "vantor-log: lost the broker at %s: %s; the local log goes on, messages wait (up to %s) "
                         "until it is back\n",
                         qPrintable(address_), qPrintable(reason), qPrintable(sizeText(queueLimit_)));
        else
            std::fprintf(stderr, "vantor-log: cannot reach the broker at %s: %s; trying again while the local log goes on\n",
                         qPrintable(address_), qPrintable(reason));
    });
    connect(&client_, &MqttClient::refused, this, [this](const QString& reason) {
        emit refused(QStringLiteral("the broker at %1 refused the connection: %2").arg(address_, reason));
    });
    connect(&client_, &MqttClient::published, this, &RecordPublisher::pump);
    rawTimer_.setSingleShot(true);
    rawTimer_.setInterval(kRawBatchMs);
    connect(&rawTimer_, &QTimer::timeout, this, &RecordPublisher::sendRaw);
    statusTimer_.setInterval(kStatusEveryMs);
    connect(&statusTimer_, &QTimer::timeout, this, &RecordPublisher::sendStatus);
}

RecordPublisher::~RecordPublisher() = default;

bool RecordPublisher::start(QString* error) {
    if (!client_.start(error))
        return false;
    statusTimer_.start();
    return true;
}

QString RecordPublisher::topic(Stream stream) const {
    switch (stream) {
    case Stream::Records:
        return base_ + QStringLiteral("/records");
    case Stream::Raw:
        return base_ + QStringLiteral("/raw");
    case Stream::Alarms:
        return base_ + QStringLiteral("/alarms");
    case Stream::Events:
        break;
    }
    return base_ + QStringLiteral("/events");
}

void RecordPublisher::lineLost() {
    // What came before the break goes in a message of its own.
    sendRaw();
    if (log_) {
        log_->finish({}, out_);
        takeRecords();
    }
    log_ = std::make_unique<PacketLog>(OutputFormat::JsonLines);
    log_->setTimed(start_.utcMicros, start_.utcOffsetSeconds);
}

void RecordPublisher::bytes(std::string_view bytes, std::int64_t utcMicros) {
    if (!bytes.empty()) {
        // A read that comes kRawBatchMs or more after the message's first (the timer late
        // under load) starts the next message: none spans more than that.
        if (!raw_.empty() && utcMicros - raw_.firstUtcMicros() >= std::int64_t(kRawBatchMs) * 1000)
            sendRaw();
        if (raw_.empty()) {
            raw_.begin(++seq_[int(Stream::Raw)], run_, utcMicros);
            rawTimer_.start();
        }
        raw_.add(bytes, utcMicros);
        if (raw_.size() >= kRawBatchBytes)
            sendRaw();
    }
    if (log_->feedTimed(bytes, utcMicros, out_) > 0)
        takeRecords();
}

void RecordPublisher::sendRaw() {
    rawTimer_.stop();
    if (!raw_.empty())
        enqueue(Stream::Raw, raw_.take());
}

void RecordPublisher::takeRecords() {
    std::string_view rest = out_.view();
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty())
            continue;
        ++records_;
        QByteArray payload = numbered(++seq_[int(Stream::Records)], run_, line);
        lastRecord_ = payload;
        enqueue(Stream::Records, std::move(payload));
    }
    out_.clear();
}

void RecordPublisher::publishEvent(std::string_view line) {
    enqueue(Stream::Events, numbered(++seq_[int(Stream::Events)], run_, line));
}

void RecordPublisher::publishAlarm(std::string_view object) {
    enqueue(Stream::Alarms, numbered(++seq_[int(Stream::Alarms)], run_, object));
}

void RecordPublisher::enqueue(Stream stream, QByteArray payload) {
    queued_ += payload.size() + kMessageOverhead;
    queue_.push_back(Message{stream, std::move(payload)});
    // The oldest go first: a reader wants the rig's present more than its past, and tells
    // the hole by the sequence numbers.
    while (queued_ > queueLimit_ && queue_.size() > 1) {
        queued_ -= queue_.front().payload.size() + kMessageOverhead;
        queue_.pop_front();
        ++dropped_;
    }
    if (dropped_ > droppedTold_ && (droppedTold_ == 0 || dropped_ - droppedTold_ >= 1000)) {
        std::fprintf(stderr, "vantor-log: the queue for %s is full (%s): %llu messages dropped so far, the oldest first\n",
                     qPrintable(address_), qPrintable(sizeText(queueLimit_)), static_cast<unsigned long long>(dropped_));
        droppedTold_ = dropped_;
    }
    pump();
}

void RecordPublisher::pump() {
    while (!queue_.empty() && client_.isConnected() && client_.unconfirmed() < kWindow) {
        Message& next = queue_.front();
        if (!client_.publish(topic(next.stream), next.payload, 1, false))
            return;  // the connection went a moment ago; the message waits for the next one
        queued_ -= next.payload.size() + kMessageOverhead;
        queue_.pop_front();
    }
}

QByteArray RecordPublisher::statusPayload(bool online, const char* ended) const {
    QJsonObject status;
    status.insert(QStringLiteral("online"), online);
    status.insert(QStringLiteral("run"), qint64(run_));
    status.insert(QStringLiteral("port"), port_);
    status.insert(QStringLiteral("device"), device_);
    status.insert(QStringLiteral("since"), QDateTime::fromMSecsSinceEpoch(start_.utcMicros / 1000)
                                               .toOffsetFromUtc(start_.utcOffsetSeconds)
                                               .toString(Qt::ISODateWithMs));
    status.insert(QStringLiteral("records"), qint64(records_));
    status.insert(QStringLiteral("dropped"), qint64(dropped_));
    if (ended)
        status.insert(QStringLiteral("ended"), QLatin1String(ended));
    if (!lastRecord_.isEmpty()) {
        const QJsonObject record = QJsonDocument::fromJson(lastRecord_).object();
        QJsonObject last;
        for (const char* key : kStatusKeys)
            last.insert(QLatin1String(key), record.value(QLatin1String(key)));
        status.insert(QStringLiteral("last"), last);
    }
    return QJsonDocument(status).toJson(QJsonDocument::Compact);
}

void RecordPublisher::sendStatus() {
    if (!client_.isConnected() || finishing_)
        return;
    client_.publish(base_ + QStringLiteral("/status"), statusPayload(true, nullptr), 1, true);
}

void RecordPublisher::waitUntil(const std::function<bool()>& done, const QDeadlineTimer& deadline) {
    if (done() || deadline.hasExpired())
        return;
    // The client's reports end the wait, not a count of events: a port still readable at
    // the end can wake the loop again and again, and must not cut the wait short.
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    connect(&client_, &MqttClient::published, &loop, check);
    connect(&client_, &MqttClient::connected, &loop, check);
    connect(&client_, &MqttClient::lost, &loop, check);
    connect(&client_, &MqttClient::refused, &loop, &QEventLoop::quit);
    guard.start(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
    loop.exec();
}

void RecordPublisher::finish(int waitMs) {
    sendRaw();
    log_->finish({}, out_);
    takeRecords();
    statusTimer_.stop();
    // What still waits goes out while the broker is there; the wait is bounded, so a broker
    // that is away costs the end of the run at most waitMs.
    const QDeadlineTimer deadline(waitMs);
    pump();
    waitUntil(
        [this] {
        return client_.state() == MqttClient::State::Refused ||
               (queue_.empty() && client_.isConnected() && client_.unconfirmed() == 0);
        },
        deadline);
    finishing_ = true;
    if (client_.isConnected()) {
        // Its confirmation read before goodbye: a socket closed with the broker's answer still
        // unread is reset, and the broker, losing the goodbye with it, would publish the last
        // will ("connection lost") after this "normal end".
        client_.publish(base_ + QStringLiteral("/status"), statusPayload(false, "normal end"), 1, true);
        waitUntil([this] { return !client_.isConnected() || client_.unconfirmed() == 0; },
                  QDeadlineTimer(std::max<qint64>(0, deadline.remainingTime()) + 2000));
    }
    if (!queue_.empty())
        dropped_ += queue_.size();
    if (dropped_ > 0)
        std::fprintf(stderr, "vantor-log: %llu messages for %s were dropped (the broker was away)\n",
                     static_cast<unsigned long long>(dropped_), qPrintable(address_));
    client_.stop();
}

}  // namespace vantor
