// Each record also written to a time-series store that takes InfluxDB line protocol on a
// /write endpoint (InfluxDB, VictoriaMetrics), over http:// or https://. One line per record:
// measurement "vantor", the rig, wash mode and sub-mode as tags, the registers as integer
// fields, the packet's time in milliseconds (precision=ms). Lines go out in batches of at most
// kBatchLines, at most kBatchMillis after the first of them waited. A store that is away never
// holds up the caller and costs nothing: lines wait in a bounded queue, the batch is sent again,
// the same lines with the same tags and times, after waits that grow as the broker's do (1, 4,
// 9 ... times the first, up to the longest), so a store that deduplicates keeps one copy. When
// the queue is full the newest lines are dropped, said once and counted. A store that answers
// 4xx (a bad request, refused credentials) will not take the batch however often it is sent:
// that is said once and the batch is counted as refused, not retried.
#pragma once

#include "decoder.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

class QNetworkReply;

namespace vantor {

struct InfluxSettings {
    QUrl url;  // the /write endpoint, as checked by InfluxWriter::endpointOf
    // Never in the URL, on the command line or in a message: basic auth, or a token header.
    QString username;
    QByteArray password;
    QByteArray token;  // "Authorization: Token ..." when set, instead of basic auth
    std::size_t queueLines = 200000;
    int retryFirstMillis = 1000;
    int retryLongestMillis = 30000;
};

class InfluxWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int kBatchLines = 5000;
    static constexpr int kBatchMillis = 1000;

    explicit InfluxWriter(InfluxSettings settings, QObject* parent = nullptr);
    ~InfluxWriter() override;

    // The endpoint an --influx address names: http:// or https:// with a host; a bare host
    // (no path, or "/") gets /write; the query items kept, precision=ms set. False with why in
    // *error for anything else, and for a user name or password in it: the error never holds
    // them.
    static bool endpointOf(const QString& text, QUrl* url, QString* error);
    // Appends text as a tag value (or key) in line protocol: comma, equals sign, blank and
    // backslash escaped with a backslash; control characters, which no line can hold, become
    // U+FFFD.
    static void appendTag(std::string& out, std::string_view text);
    // The line of one record, line end included.
    static std::string lineOf(std::string_view rig, const vantor::core::RegisterImage& image, std::int64_t utcMillis);

    // A record of rig, its packet at utcMicros.
    void packet(std::string_view rig, const vantor::core::RegisterImage& image, std::int64_t utcMicros);
    // The rig's line broke at utcMicros: a point in measurement vantor_gap.
    void gap(std::string_view rig, std::int64_t utcMicros);
    // Sends what waits, for at most waitMs; true when everything was taken or refused.
    bool end(int waitMs);

    std::uint64_t delivered() const { return delivered_; }
    std::uint64_t dropped() const { return dropped_; }
    std::uint64_t refused() const { return refused_; }
    std::size_t waiting() const { return queue_.size(); }
    // The last batch could not be sent: it waits to be sent again.
    bool retrying() const { return failures_ > 0; }
    // "N lines to the store, N dropped (queue full), N refused, N left unsent".
    QString summary() const;

signals:
    // A batch was taken (2xx), or refused with this HTTP status.
    void batchTaken(int lines);
    void batchRefused(int status, int lines);

private:
    void add(std::string line);
    void sendBatch();
    void finished(QNetworkReply* reply);
    void retryLater();

    InfluxSettings settings_;
    QNetworkAccessManager network_;
    QTimer batchTimer_;
    QTimer retryTimer_;
    std::deque<std::string> queue_;
    QNetworkReply* inFlight_ = nullptr;
    int inFlightLines_ = 0;
    int failures_ = 0;  // in a row, for the back-off
    std::uint64_t delivered_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t refused_ = 0;
    bool fullTold_ = false;
    bool refusedTold_ = false;
    bool outageTold_ = false;
};

}  // namespace vantor
