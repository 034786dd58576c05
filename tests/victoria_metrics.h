// A private VictoriaMetrics for a test: 127.0.0.1 and a free port, its data in the test's own
// folder, samples of one series within a millisecond deduplicated. Stopped and started again it
// keeps its port and its data. What it holds is read back through its export API.
#pragma once

#include "mosquitto_broker.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace testing {

inline constexpr const char* kVictoriaMetricsProgram = "/usr/bin/victoria-metrics";

class VictoriaMetrics {
public:
    // extraArguments: more flags (-httpAuth.username=...).
    explicit VictoriaMetrics(const QString& dir, QStringList extraArguments = {})
        : dir_(dir), port_(freePort()), extra_(std::move(extraArguments)) {}
    ~VictoriaMetrics() { stop(); }
    quint16 port() const { return port_; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    // Starts it and waits until it takes connections (bounded).
    bool start() {
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::MergedChannels);
        process_->setStandardOutputFile(dir_ + QStringLiteral("/victoria-metrics.log"), QIODevice::Append);
        process_->start(QString::fromLatin1(kVictoriaMetricsProgram),
                        QStringList{QStringLiteral("-storageDataPath=%1/data").arg(dir_),
                                    QStringLiteral("-httpListenAddr=127.0.0.1:%1").arg(port_),
                                    QStringLiteral("-dedup.minScrapeInterval=1ms"), QStringLiteral("-retentionPeriod=100y"),
                                    QStringLiteral("-search.disableCache")} +
                            extra_);
        if (!process_->waitForStarted(10000))
            return false;
        for (int i = 0; i < 300 && process_->state() == QProcess::Running; ++i) {
            if (acceptsConnections(port_))
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    void stop() {
        if (!process_)
            return;
        process_->terminate();
        if (!process_->waitForFinished(20000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
        process_.reset();
    }
    QString log() const {
        QFile file(dir_ + QStringLiteral("/victoria-metrics.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // One series' samples: timestamp (ms) -> values at it, in the order exported.
    struct Series {
        std::map<QString, QString> labels;  // without __name__
        std::multimap<qint64, double> samples;
    };
    // name -> series, for every series whose name matches the regular expression; what was
    // written just before is made searchable first. Empty with *ok false when it does not answer.
    std::multimap<QString, Series> exported(const QString& nameRegex, bool* ok, const QString& user = {},
                                            const QString& password = {}) {
        *ok = false;
        std::multimap<QString, Series> result;
        QByteArray body;
        if (!get(QStringLiteral("/internal/force_flush"), {}, &body, user, password))
            return result;
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("match[]"), QStringLiteral("{__name__=~\"%1\"}").arg(nameRegex));
        query.addQueryItem(QStringLiteral("start"), QStringLiteral("0"));
        // Past now, so that what was just written is among them.
        query.addQueryItem(QStringLiteral("end"), QString::number(QDateTime::currentSecsSinceEpoch() + 86400));
        if (!get(QStringLiteral("/api/v1/export"), query, &body, user, password))
            return result;
        for (const QByteArray& line : body.split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            Series series;
            QString name;
            const QJsonObject metric = object.value(QStringLiteral("metric")).toObject();
            for (auto it = metric.begin(); it != metric.end(); ++it) {
                if (it.key() == QLatin1String("__name__"))
                    name = it.value().toString();
                else
                    series.labels[it.key()] = it.value().toString();
            }
            const QJsonArray values = object.value(QStringLiteral("values")).toArray();
            const QJsonArray times = object.value(QStringLiteral("timestamps")).toArray();
            for (qsizetype i = 0; i < values.size() && i < times.size(); ++i)
                series.samples.emplace(qint64(times[i].toDouble()), values[i].toDouble());
            result.emplace(name, std::move(series));
        }
        *ok = true;
        return result;
    }

private:
    bool get(const QString& path, const QUrlQuery& query, QByteArray* body, const QString& user, const QString& password) {
        QUrl url(this->url() + path);
        url.setQuery(query);
        QNetworkRequest request(url);
        request.setTransferTimeout(20000);
        if (!user.isEmpty())
            request.setRawHeader("Authorization", "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64());
        std::unique_ptr<QNetworkReply> reply(network_.get(request));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(25000, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        *body = reply->readAll();
        return reply->isFinished() && reply->error() == QNetworkReply::NoError;
    }

    QString dir_;
    quint16 port_;
    QStringList extra_;
    std::unique_ptr<QProcess> process_;
    QNetworkAccessManager network_;
};

}  // namespace testing
