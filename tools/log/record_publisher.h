// What a logger sends to an MQTT broker beside its local files, under one base topic
// (lab/rig7): each record as its JSON Lines object on BASE/records, the raw bytes in chunks on
// BASE/raw, the events on BASE/events, the rules' violations on BASE/alarms, each with a sequence number of its own, and a
// retained BASE/status that the broker turns offline (the last will) when the logger dies or loses it. A broker that is away
// never holds up the caller: messages wait in a bounded queue, the oldest dropped and counted when it is full, and go out in
// order when the broker is back.
#pragma once

#include "mqtt_client.h"
#include "packet_log.h"
#include "raw_chunk.h"
#include "timed_capture.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>

namespace vantor {

class RecordPublisher : public QObject {
    Q_OBJECT
public:
    // The raw stream goes in messages of the reads of at most this long (raw_chunk.h has
    // their payload), or of about this many bytes, whichever comes first.
    static constexpr int kRawBatchMs = 100;
    static constexpr qsizetype kRawBatchBytes = 16384;

    // settings: the broker (its will is set here); baseTopic without wildcards; queueBytes:
    // how much may wait while the broker is away; start: the log's start, which its records
    // are timed from and which names this run; where: the port as messages name it.
    RecordPublisher(MqttSettings settings, const QString& address, const QString& baseTopic, std::int64_t queueBytes,
                    const vantor::core::CaptureStart& start, const QString& port, const QString& device,
                    QObject* parent = nullptr);
    ~RecordPublisher() override;

    bool start(QString* error);
    // These bytes arrived at utcMicros: a read of the raw stream's current message, and a
    // record per packet they complete.
    void bytes(std::string_view bytes, std::int64_t utcMicros);
    // One event as the logger writes it (a JSON object and its line end).
    void publishEvent(std::string_view line);
    // One violation of a rule (a JSON object), on BASE/alarms, not retained.
    void publishAlarm(std::string_view object);
    // The line broke (the port went away): a packet cut short is not joined to the next one.
    void lineLost();
    // The end of the run: the last packet, what still waits (for at most waitMs), a clean
    // offline status and goodbye.
    void finish(int waitMs);

    std::uint64_t dropped() const { return dropped_; }

signals:
    // The broker will not take these credentials: the run cannot publish at all.
    void refused(const QString& reason);

private:
    enum class Stream { Records, Raw, Events, Alarms };
    struct Message {
        Stream stream;
        QByteArray payload;
    };

    void enqueue(Stream stream, QByteArray payload);
    // The raw stream's current message goes to the queue.
    void sendRaw();
    void takeRecords();
    void pump();
    QByteArray statusPayload(bool online, const char* ended) const;
    void sendStatus();
    QString topic(Stream stream) const;
    // Runs the event loop until done() holds (asked whenever the client reports something)
    // or the deadline passes.
    void waitUntil(const std::function<bool()>& done, const QDeadlineTimer& deadline);

    MqttClient client_;
    QString address_;
    QString base_;
    std::int64_t queueLimit_;
    std::int64_t queued_ = 0;
    std::deque<Message> queue_;
    vantor::core::CaptureStart start_;
    std::uint64_t run_;
    QString port_;
    QString device_;
    std::unique_ptr<PacketLog> log_;
    RawChunkBuilder raw_;
    QTimer rawTimer_;
    RecordBuffer out_;
    std::uint64_t seq_[4] = {0, 0, 0, 0};
    std::uint64_t records_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t droppedTold_ = 0;
    QByteArray lastRecord_;
    QTimer statusTimer_;
    bool everConnected_ = false;
    bool finishing_ = false;
};

}  // namespace vantor
