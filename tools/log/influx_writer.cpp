/*
 * Turns register images and line breaks into line-protocol text and posts it over HTTP in batches.
 * packet() and gap() build a line, add() puts it at the back of one deque, and sendBatch() posts a
 * copy of the deque's front; the lines leave it when finished() sees them taken or refused. One
 * request is out at a time, so the lines in flight are the first inFlightLines_ of the queue.
 * Timers and answers need a running event loop; end() runs one itself for the last lines.
 */
#include "influx_writer.h"

#include "appliance_status.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace vantor {

namespace {

// The longest 64-bit number, -9223372036854775808, has 20 characters, so 24 hold any value and the
// error code needs no look. No terminator is written: the end pointer bounds the text.
void appendNumber(std::string& out, std::int64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

// The trailing 'i' makes the value an integer in line protocol; without it the store would read a
// float. A value of 513 under W0 becomes "W0=513i".
void appendField(std::string& out, const char* key, std::int64_t value) {
    out += key;
    out += '=';
    appendNumber(out, value);
    out += 'i';
}

}  // namespace

// Both timers fire once and lead to sendBatch(): one for a batch that is not full, the other for
// the wait after a failure. They differ in that add() leaves the queue alone while the retry timer
// runs.
InfluxWriter::InfluxWriter(InfluxSettings settings, QObject* parent) : QObject(parent), settings_(std::move(settings)) {
    batchTimer_.setSingleShot(true);
    batchTimer_.setInterval(kBatchMillis);
    connect(&batchTimer_, &QTimer::timeout, this, &InfluxWriter::sendBatch);
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &InfluxWriter::sendBatch);
    connect(&network_, &QNetworkAccessManager::finished, this, &InfluxWriter::finished);
}

InfluxWriter::~InfluxWriter() {
    if (inFlight_) {
        // Its answer is no longer waited for: the lines stay counted as unsent.
        network_.disconnect(this);
        // abort() makes the reply report that it finished. Were the signal still connected,
        // finished() would run inside the destructor, take this for an outage and start the retry
        // timer.
        inFlight_->abort();
    }
}

// The check for secrets comes first because the later errors quote the address. *url is written
// only on success, *error only on failure.
bool InfluxWriter::endpointOf(const QString& text, QUrl* url, QString* error) {
    const QUrl given(text, QUrl::StrictMode);
    // InfluxDB 1.x also reads credentials from the query (u, p) and 2.x a token.
    bool secretInQuery = false;
    for (const auto& [key, value] : QUrlQuery(given).queryItems()) {
        const QString name = key.toLower();
        secretInQuery = secretInQuery || name == QLatin1String("u") || name == QLatin1String("p") ||
                        name == QLatin1String("password") || name == QLatin1String("token");
    }
    // The raw text is searched for '@' too, so that credentials are noticed even where parsing
    // yields no user part. An '@' anywhere, in the path as well, is therefore turned down.
    if (!given.userInfo().isEmpty() || text.contains(QLatin1Char('@')) || secretInQuery) {
        // The address is not repeated: it holds a secret.
        *error = QStringLiteral("--influx takes no user name or password in its address: use --influx-credentials or "
                                "$VANTOR_INFLUX_USERNAME and $VANTOR_INFLUX_PASSWORD (or $VANTOR_INFLUX_TOKEN)");
        return false;
    }
    const QString scheme = given.scheme().toLower();
    if (!given.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || given.host().isEmpty()) {
        *error = QStringLiteral("--influx needs an http:// or https:// address with a host, such as "
                                "http://127.0.0.1:8428, not \"%1\"")
                     .arg(text);
        return false;
    }
    if (!given.fragment().isEmpty()) {
        *error = QStringLiteral("--influx: the address %1 has a #fragment, which no server is sent").arg(text);
        return false;
    }
    QUrl endpoint = given;
    if (endpoint.path().isEmpty() || endpoint.path() == QLatin1String("/"))
        endpoint.setPath(QStringLiteral("/write"));
    QUrlQuery query(endpoint);
    // A precision given in the address is removed first, not joined by a second one: the lines
    // carry milliseconds, and a store told "ns" would put them at the wrong time.
    query.removeAllQueryItems(QStringLiteral("precision"));
    query.addQueryItem(QStringLiteral("precision"), QStringLiteral("ms"));
    endpoint.setQuery(query);
    *url = endpoint;
    return true;
}

void InfluxWriter::appendTag(std::string& out, std::string_view text) {
    for (const char c : text) {
        // Where char is signed, bytes of 0x80 and above are negative and would pass for control
        // characters; as unsigned they go through, so UTF-8 names stay whole.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            out += "\xef\xbf\xbd";
            continue;
        }
        if (c == ',' || c == '=' || c == ' ' || c == '\\')
            out += '\\';
        out += c;
    }
}

// Measurement and tags, a blank, the fields, a blank, the time: an unescaped blank is what divides
// the parts. A tag without a value is left out, since line protocol has no empty tag values.
std::string InfluxWriter::lineOf(std::string_view rig, const vantor::core::RegisterImage& image, std::int64_t utcMillis) {
    std::string line = "vantor";
    line.reserve(400);
    if (!rig.empty()) {
        line += ",rig=";
        appendTag(line, rig);
    }
    const int mode = vantor::core::washModeIndex(image);
    if (mode >= 0) {
        line += ",wash_mode=";
        appendTag(line, vantor::core::kWashModeNames[std::size_t(mode)]);
    }
    // writeSubMode() returns the end of what it wrote; an end equal to the start means there is no
    // sub-mode to tag.
    char subMode[vantor::core::kMaxStatusText + 1];
    const char* subModeEnd = vantor::core::writeSubMode(subMode, image);
    if (subModeEnd > subMode) {
        line += ",sub_mode=";
        appendTag(line, std::string_view(subMode, std::size_t(subModeEnd - subMode)));
    }
    line += ' ';
    appendField(line, "DIRS", image.dirs());
    line += ',';
    appendField(line, "PINS-out", image.pinsOut());
    line += ',';
    appendField(line, "PINS-in", image.pinsIn());
    // Three port fields, 14 bytes and 7 words: each line has the same 24 fields in the same order.
    static const char* const kByteNames[14] = {"B0", "B1", "B2", "B3",  "B4",  "B5",  "B6",
                                               "B7", "B8", "B9", "B10", "B11", "B12", "B13"};
    static const char* const kWordNames[7] = {"W0", "W1", "W2", "W3", "W4", "W5", "W6"};
    for (int i = 0; i < 14; ++i) {
        line += ',';
        appendField(line, kByteNames[i], image.regBytes[std::size_t(i)]);
    }
    for (int j = 0; j < 7; ++j) {
        line += ',';
        appendField(line, kWordNames[j], image.regWords[std::size_t(j)]);
    }
    line += ' ';
    appendNumber(line, utcMillis);
    line += '\n';
    return line;
}

// For -1500 microseconds the sum is (1500 + 999) / 1000 = 2, hence -2; plain division would round
// toward zero and give -1.
void InfluxWriter::packet(std::string_view rig, const vantor::core::RegisterImage& image, std::int64_t utcMicros) {
    // Floor division: a time before 1970 still falls in its own millisecond.
    const std::int64_t ms = utcMicros >= 0 ? utcMicros / 1000 : -((-utcMicros + 999) / 1000);
    add(lineOf(rig, image, ms));
}

// A point needs at least one field, so the gap carries lost=1i. It waits in the same queue as the
// records and counts as a line there.
void InfluxWriter::gap(std::string_view rig, std::int64_t utcMicros) {
    std::string line = "vantor_gap";
    if (!rig.empty()) {
        line += ",rig=";
        appendTag(line, rig);
    }
    line += " lost=1i ";
    appendNumber(line, utcMicros >= 0 ? utcMicros / 1000 : -((-utcMicros + 999) / 1000));
    line += '\n';
    add(std::move(line));
}

void InfluxWriter::add(std::string line) {
    // Lines in flight are still in the queue, so the limit covers them as well.
    if (queue_.size() >= settings_.queueLines) {
        // The newest goes: the lines in flight stay at the front, in order.
        ++dropped_;
        if (!std::exchange(fullTold_, true))
            std::fprintf(stderr,
                         "vantor-log: the store at %s is behind by %zu lines: newer lines are dropped and counted "
                         "(said once)\n",
                         qPrintable(settings_.url.host()), queue_.size());
        return;
    }
    queue_.push_back(std::move(line));
    // While an answer or a retry is due, the line just waits: finished() or the retry timer sends
    // on. Starting the batch timer here would get round the back-off.
    if (inFlight_ || retryTimer_.isActive())
        return;
    if (queue_.size() >= std::size_t(kBatchLines))
        sendBatch();
    else if (!batchTimer_.isActive())
        batchTimer_.start();
}

// Safe to call at any time: with a request out or an empty queue it does nothing but stop the
// timers. The lines are copied into the body, not removed, so a failed batch is still there to
// send.
void InfluxWriter::sendBatch() {
    batchTimer_.stop();
    retryTimer_.stop();
    if (inFlight_ || queue_.empty())
        return;
    const int lines = int(std::min<std::size_t>(queue_.size(), kBatchLines));
    QByteArray body;
    std::size_t bytes = 0;
    for (int i = 0; i < lines; ++i)
        bytes += queue_[std::size_t(i)].size();
    body.reserve(qsizetype(bytes));
    for (int i = 0; i < lines; ++i)
        body.append(queue_[std::size_t(i)].data(), qsizetype(queue_[std::size_t(i)].size()));
    QNetworkRequest request(settings_.url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
    request.setTransferTimeout(10000);  // a store that takes the connection and never answers is an outage too
    // A token wins over a user name; with neither, no Authorization header is sent.
    if (!settings_.token.isEmpty())
        request.setRawHeader("Authorization", "Token " + settings_.token);
    else if (!settings_.username.isEmpty())
        request.setRawHeader("Authorization", "Basic " + (settings_.username.toUtf8() + ':' + settings_.password).toBase64());
    // The count is kept because add() can lengthen the queue before the answer comes; finished()
    // must remove just the lines that were posted.
    inFlightLines_ = lines;
    inFlight_ = network_.post(request, body);
}

// A 2xx answer removes the lines as delivered, a 4xx other than 408 and 429 removes them as
// refused. Anything else, no answer included, leaves them at the front for retryLater().
void InfluxWriter::finished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != inFlight_)
        return;
    // Cleared before the rest, since sendBatch() returns at once while a request counts as in
    // flight.
    inFlight_ = nullptr;
    const int lines = inFlightLines_;
    inFlightLines_ = 0;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without an HTTP answer (no connection, a timeout) there is no status; 0 matches neither
    // range and so leads to the retry.
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (status >= 200 && status < 300) {
        queue_.erase(queue_.begin(), queue_.begin() + lines);
        delivered_ += std::uint64_t(lines);
        failures_ = 0;
        if (std::exchange(outageTold_, false))
            std::fprintf(stderr, "vantor-log: the store at %s takes lines again\n", qPrintable(settings_.url.host()));
        emit batchTaken(lines);
    } else if (status >= 400 && status < 500 && status != 408 && status != 429) {
        // Sent again it would be refused again: the lines go, counted.
        queue_.erase(queue_.begin(), queue_.begin() + lines);
        refused_ += std::uint64_t(lines);
        failures_ = 0;
        if (!std::exchange(refusedTold_, true)) {
            // At most 300 bytes of the answer, with line breaks turned to blanks, so that the
            // message stays on one line.
            const QByteArray answer = reply->read(300).simplified();
            std::fprintf(stderr,
                         "vantor-log: the store at %s refuses the lines: HTTP %d %s%s%s (said once; such lines are "
                         "counted, not sent again)\n",
                         qPrintable(settings_.url.host()), status,
                         qPrintable(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()),
                         answer.isEmpty() ? "" : ": ",
                         answer.isEmpty() ? "" : QString::fromUtf8(answer).toLocal8Bit().constData());
        }
        emit batchRefused(status, lines);
    } else {
        if (!std::exchange(outageTold_, true))
            std::fprintf(stderr, "vantor-log: the store at %s does not take lines (%s): they wait and are sent again\n",
                         qPrintable(settings_.url.host()),
                         status ? qPrintable(QStringLiteral("HTTP %1").arg(status)) : qPrintable(reply->errorString()));
        // Returns without touching the batch timer, so the retry timer alone sets the next
        // attempt. That batch is made anew from the front: lines added meanwhile join it, up to
        // kBatchLines.
        retryLater();
        return;
    }
    // A backlog goes out batch after batch without a pause; a remainder smaller than a batch waits
    // for more lines.
    if (queue_.size() >= std::size_t(kBatchLines))
        sendBatch();
    else if (!queue_.empty())
        batchTimer_.start();
}

// With the defaults the waits are 1000, 4000, 9000, 16000 and 25000 ms, then 30000 each time, as
// 36000 is over the longest.
void InfluxWriter::retryLater() {
    ++failures_;
    // At least 1 ms, and the longest wait is never below the first. Failures count up to 1000 in
    // the product, which keeps it far inside 64 bits.
    const std::int64_t first = std::max(1, settings_.retryFirstMillis);
    const std::int64_t wait = std::min<std::int64_t>(first * std::int64_t(std::min(failures_, 1000)) *
                                                         std::min(failures_, 1000),
                                                     std::max<std::int64_t>(first, settings_.retryLongestMillis));
    retryTimer_.start(int(wait));
}

// Blocks its caller but runs the event loop, so other slots can run before it returns. False means
// that the time ran out with lines still queued.
bool InfluxWriter::end(int waitMs) {
    const QDeadlineTimer deadline(waitMs);
    if (!inFlight_)
        sendBatch();  // now, not after the batch's wait or the retry's
    while ((inFlight_ || !queue_.empty()) && !deadline.hasExpired()) {
        // After a failure the back-off holds here too. After a success with lines left over, the
        // next batch goes at once instead of waiting for the batch timer.
        if (!inFlight_ && !retryTimer_.isActive())
            sendBatch();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents,
                                        int(std::max<std::int64_t>(1, deadline.remainingTime())));
    }
    return !inFlight_ && queue_.empty();
}

QString InfluxWriter::summary() const {
    QString text = QStringLiteral("%1 lines to the store").arg(delivered_);
    if (dropped_)
        text += QStringLiteral(", %1 dropped (its queue was full)").arg(dropped_);
    if (refused_)
        text += QStringLiteral(", %1 refused by it").arg(refused_);
    // Lines in flight count as unsent, since they stay queued until they are answered.
    const std::size_t left = queue_.size();
    if (left)
        text += QStringLiteral(", %1 left unsent").arg(left);
    return text;
}

}  // namespace vantor
