// A lab at scale, run by hand: one private Mosquitto, RIGS virtual modules each logged by
// vantor-log --publish at the line's full rate (packets back to back at 4800 baud), a
// collector writing one file per rig, and a subscriber that times the records and raw chunks
// of every tenth rig from their arrival at the logger to their arrival here. At the end: whether any record was
// lost (every rig's local log against its collected file), the delays' median and 99th
// percentile, the CPU share of the broker, the loggers and the collector, the broker's and the
// collector's peak memory, and the raw messages a second.
//
//   build/bench/lab_scale [RIGS [SECONDS [local|restart|page]]]      (defaults: 200 rigs, 60 s)
//
// With local, the loggers run without --publish, for what logging alone costs beside it. With
// restart, the broker is stopped for 3 s in the middle of the run and started again (its CPU
// share is then both processes' over the window). LAB_SCALE_LOG_PROGRAM runs another build's
// vantor-log (a baseline's) in place of this one's, in the same run of the same bench;
// LAB_SCALE_BROKER_LINES adds lines to the broker's configuration ("autosave_interval 1800\n").
// The timing subscriber is the bench's own instrument, not part of a lab, so it follows only
// every tenth rig (LAB_SCALE_TIMED_EVERY=N: every Nth; 1 for all): the broker's figure is then
// nearly what the loggers and the collector alone ask of it.
// With page, a second collector serves the lab's page (--serve) beside the first, and
// /api/rigs is fetched from it every few seconds, as an open overview does: its CPU as a
// ratio to the plain collector's, and how long the overview's load takes.
#include "../tests/mosquitto_broker.h"
#include "mqtt_client.h"
#include "raw_chunk.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <unistd.h>
#include <vector>

namespace {

const QString kLogProgram = qEnvironmentVariable("LAB_SCALE_LOG_PROGRAM", QStringLiteral(VANTOR_LOG_PROGRAM));
const QString kSimProgram = QStringLiteral(VANTOR_SIM_PROGRAM);

long long cpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// The peak resident memory in KiB (VmHWM), or -1.
long long peakKib(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

qint64 brokerPidIn(const QString& dir) {
    QProcess pidof;
    pidof.start(QStringLiteral("pgrep"), {QStringLiteral("-f"), dir + QStringLiteral("/mosquitto.conf")});
    pidof.waitForFinished(5000);
    return pidof.readAllStandardOutput().trimmed().split('\n').value(0).toLongLong();
}

std::unique_ptr<QProcess> startQuiet(const QString& program, const QStringList& arguments, const QString& errFile) {
    auto process = std::make_unique<QProcess>();
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(errFile);
    process->start(program, arguments);
    process->waitForStarted(10000);
    return process;
}

qsizetype lineCount(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : -1;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// The record's "local time" (its last byte's arrival at the logger), in ms since 1970.
qint64 arrivalMs(const QByteArray& payload) {
    const qsizetype key = payload.indexOf("\"local time\":\"");
    if (key < 0)
        return -1;
    const qsizetype start = key + 14;
    const qsizetype end = payload.indexOf('"', start);
    return QDateTime::fromString(QString::fromLatin1(payload.mid(start, end - start)), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int rigs = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const int seconds = argc > 2 ? std::max(10, atoi(argv[2])) : 60;
    const bool publish = !(argc > 3 && QByteArray(argv[3]) == "local");
    const bool page = argc > 3 && QByteArray(argv[3]) == "page";
    const bool restart = argc > 3 && QByteArray(argv[3]) == "restart";
    QTemporaryDir dir;
    // LAB_SCALE_BROKER_LINES: more lines for the broker's configuration, to try its settings.
    testing::MosquittoBroker broker(dir.path(), {}, qgetenv("LAB_SCALE_BROKER_LINES").replace("\\n", "\n"));
    if (!broker.start()) {
        std::fprintf(stderr, "lab_scale: the broker did not start\n");
        return 1;
    }
    const QString out = dir.filePath(QStringLiteral("collected"));
    QDir().mkpath(out);
    auto collector = startQuiet(kLogProgram,
                                {QStringLiteral("--input"), broker.url(QStringLiteral("lab/+/records")),
                                 QStringLiteral("--output-dir"), out, QStringLiteral("--client-id"),
                                 QStringLiteral("bench-collector")},
                                dir.filePath(QStringLiteral("collector.err")));
    // The same lab collected a second time, its page served and fetched.
    const QString pageOut = dir.filePath(QStringLiteral("collected-page"));
    QDir().mkpath(pageOut);
    const quint16 pagePort = testing::freePort();
    std::unique_ptr<QProcess> pageCollector;
    if (page)
        pageCollector = startQuiet(kLogProgram,
                                   {QStringLiteral("--input"), broker.url(QStringLiteral("lab/+/records")),
                                    QStringLiteral("--output-dir"), pageOut, QStringLiteral("--client-id"),
                                    QStringLiteral("bench-collector-page"), QStringLiteral("--serve"),
                                    QStringLiteral("127.0.0.1:%1").arg(pagePort)},
                                   dir.filePath(QStringLiteral("collector-page.err")));
    QNetworkAccessManager network;
    const QString pageUrl = QStringLiteral("http://127.0.0.1:%1").arg(pagePort);
    // One GET, its time to the last byte in ms (-1 when it failed) and its size.
    const auto fetch = [&](const QString& path, qsizetype* bytes) {
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(pageUrl + path)));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const QByteArray body = reply->readAll();
        const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError;
        reply->deleteLater();
        if (bytes)
            *bytes = body.size();
        return ok ? double(clock.nsecsElapsed()) / 1e6 : -1.0;
    };
    std::vector<double> apiMs;
    qsizetype apiBytes = 0;
    QTimer apiTimer;
    apiTimer.setInterval(3000);
    QObject::connect(&apiTimer, &QTimer::timeout, &app,
                     [&] { apiMs.push_back(fetch(QStringLiteral("/api/rigs"), &apiBytes)); });

    // Delays, and each rig's highest sequence number seen, from a subscriber of its own.
    vantor::MqttSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    vantor::MqttClient subscriber(settings);
    std::vector<double> recordDelaysMs, rawDelaysMs;
    std::map<QString, quint64> lastSeq;
    quint64 outOfOrder = 0, rawMessages = 0, rawVersion1 = 0;
    bool measuring = false;
    QObject::connect(&subscriber, &vantor::MqttClient::messageReceived, &app,
                     [&](const QString& topic, const QByteArray& payload) {
        const qint64 nowUs =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        if (topic.endsWith(QLatin1String("/raw"))) {
            vantor::RawChunk chunk;
            if (measuring && vantor::decodeRawChunk(payload, &chunk)) {
                ++rawMessages;
                rawVersion1 += chunk.version == 1;
                for (const vantor::RawRead& read : chunk.reads)
                    rawDelaysMs.push_back(double(nowUs - read.utcMicros) / 1000.0);
            }
            return;
        }
        const qsizetype comma = payload.indexOf(',');
        const quint64 seq = payload.mid(7, comma - 7).toULongLong();
        quint64& last = lastSeq[topic];
        if (seq != last + 1)
            ++outOfOrder;
        last = seq;
        const qint64 at = arrivalMs(payload);
        if (measuring && at > 0)
            recordDelaysMs.push_back(double(nowUs / 1000 - at));
    });
    const int timedEvery = std::max(1, qEnvironmentVariableIntValue("LAB_SCALE_TIMED_EVERY") ?: 10);
    int timedRigs = 0;
    for (int i = 0; i < rigs; i += timedEvery, ++timedRigs) {
        subscriber.subscribe(QStringLiteral("lab/rig%1/records").arg(i), 1);
        subscriber.subscribe(QStringLiteral("lab/rig%1/raw").arg(i), 1);
    }
    QString error;
    subscriber.start(&error);
    QTest::qWait(1000);

    std::vector<std::unique_ptr<QProcess>> sims, logs;
    for (int i = 0; i < rigs; ++i) {
        const QString rigDir = dir.filePath(QStringLiteral("rig%1").arg(i));
        QDir().mkpath(rigDir);
        sims.push_back(startQuiet(kSimProgram,
                                  {QStringLiteral("--ports-dir"), rigDir, QStringLiteral("--port"), QStringLiteral("90"),
                                   QStringLiteral("--interval"), QStringLiteral("1")},
                                  rigDir + QStringLiteral("/sim.err")));
    }
    for (int i = 0; i < rigs; ++i) {
        const QString rigDir = dir.filePath(QStringLiteral("rig%1").arg(i));
        for (int k = 0; k < 500 && !QFileInfo::exists(rigDir + QStringLiteral("/COM90")); ++k)
            QTest::qWait(10);
        QStringList arguments{QStringLiteral("--ports-dir"), rigDir,
                              QStringLiteral("--port"),      QStringLiteral("90"),
                              QStringLiteral("--output"),    rigDir + QStringLiteral("/local.csv"),
                              QStringLiteral("--duration"),  QString::number(seconds)};
        if (publish)
            arguments << QStringLiteral("--publish") << broker.url(QStringLiteral("lab/rig%1").arg(i));
        logs.push_back(startQuiet(kLogProgram, arguments, rigDir + QStringLiteral("/log.err")));
    }
    std::fprintf(stderr, "lab_scale: %d rigs running for %d s\n", rigs, seconds);

    // CPU over the middle of the run, once every logger is up.
    QTest::qWait(3000);
    measuring = true;
    const auto ticksOf = [&](const std::vector<std::unique_ptr<QProcess>>& processes) {
        std::vector<long long> ticks;
        for (const auto& p : processes)
            ticks.push_back(cpuTicks(p->processId()));
        return ticks;
    };
    qint64 brokerPid = brokerPidIn(dir.path());
    QElapsedTimer window;
    window.start();
    long long broker0 = cpuTicks(brokerPid);
    const long long collector0 = cpuTicks(collector->processId());
    const long long page0 = page ? cpuTicks(pageCollector->processId()) : 0;
    if (page)
        apiTimer.start();
    const std::vector<long long> logs0 = ticksOf(logs), sims0 = ticksOf(sims);
    // Not qWait, which sleeps in steps of 10 ms and would add them to every delay.
    const auto runFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    long long brokerEarlier = 0, brokerPeakKib = -1;
    if (restart) {
        const int half = (seconds - 6) * 1000 / 2;
        runFor(half - 1500);
        brokerEarlier = cpuTicks(brokerPid) - broker0;
        brokerPeakKib = peakKib(brokerPid);
        broker.stop();
        std::fprintf(stderr, "lab_scale: the broker stopped\n");
        runFor(3000);
        if (!broker.start()) {
            std::fprintf(stderr, "lab_scale: the broker did not start again\n");
            return 1;
        }
        std::fprintf(stderr, "lab_scale: the broker started again\n");
        brokerPid = brokerPidIn(dir.path());
        broker0 = cpuTicks(brokerPid);
        runFor(std::max(0, (seconds - 6) * 1000 - int(window.elapsed())));
    } else {
        runFor((seconds - 6) * 1000);
    }
    const double elapsed = double(window.elapsed()) / 1000.0;
    brokerPeakKib = std::max(brokerPeakKib, peakKib(brokerPid));
    const long long broker1 = cpuTicks(brokerPid) + brokerEarlier, collector1 = cpuTicks(collector->processId());
    const long long page1 = page ? cpuTicks(pageCollector->processId()) : 0;
    apiTimer.stop();
    // The overview as a browser loads it: the page, its style and script, then the rigs.
    std::vector<double> loadMs;
    for (int k = 0; page && k < 5; ++k) {
        double total = 0;
        for (const char* path : {"/", "/lab.css", "/lab.js", "/api/rigs"}) {
            const double ms = fetch(QLatin1String(path), nullptr);
            total = ms < 0 || total < 0 ? -1 : total + ms;
        }
        loadMs.push_back(total);
    }
    const std::vector<long long> logs1 = ticksOf(logs), sims1 = ticksOf(sims);
    measuring = false;
    const double hz = double(sysconf(_SC_CLK_TCK));
    const auto share = [&](long long a, long long b) { return 100.0 * double(b - a) / hz / elapsed; };
    std::vector<double> logShares, simShares;
    for (int i = 0; i < rigs; ++i) {
        logShares.push_back(share(logs0[i], logs1[i]));
        simShares.push_back(share(sims0[i], sims1[i]));
    }

    for (auto& log : logs)
        log->waitForFinished(30000);
    qsizetype local = 0, collected = 0, lostRigs = 0;
    QElapsedTimer settle;
    settle.start();
    for (int i = 0; i < rigs; ++i) {
        const QString rigDir = dir.filePath(QStringLiteral("rig%1").arg(i));
        const qsizetype mine = lineCount(rigDir + QStringLiteral("/local.csv"));
        const QString file = out + QStringLiteral("/rig%1.csv").arg(i);
        while (publish && lineCount(file) < mine && settle.elapsed() < 30000)
            QTest::qWait(50);
        local += mine - 1;  // each without its header
        collected += lineCount(file) - 1;
        lostRigs += lineCount(file) != mine;
    }
    const long long collectorPeakKib = peakKib(collector->processId());
    collector->terminate();
    collector->waitForFinished(10000);
    if (page) {
        pageCollector->terminate();
        pageCollector->waitForFinished(10000);
    }
    for (auto& sim : sims)
        sim->terminate();
    for (auto& sim : sims)
        sim->waitForFinished(10000);
    subscriber.stop();

    const double logMean = std::accumulate(logShares.begin(), logShares.end(), 0.0) / double(rigs);
    std::printf("rigs %d, %d s, packets at the line's full rate (vantor-sim --interval 1)%s%s; vantor-log %s\n", rigs, seconds,
                publish ? "" : ", the loggers without --publish",
                restart ? ", the broker stopped for 3 s and started again" : "", qPrintable(kLogProgram));
    if (!publish) {
        std::printf("records: %lld in the local logs\n", (long long)local);
        std::printf("CPU (%% of one core, over %.0f s): each logger mean %.2f%% max %.2f%%, each sim mean %.2f%%\n", elapsed,
                    logMean, *std::max_element(logShares.begin(), logShares.end()),
                    std::accumulate(simShares.begin(), simShares.end(), 0.0) / double(rigs));
        return 0;
    }
    std::printf("records: %lld in the local logs, %lld collected, %lld lost, %lld rigs short; subscriber saw %llu out of "
                "sequence\n",
                (long long)local, (long long)collected, (long long)(local - collected), (long long)lostRigs,
                (unsigned long long)outOfOrder);
    std::printf("timed: %d of the %d rigs (every %d)\n", timedRigs, rigs, timedEvery);
    std::printf("delay, logger to subscriber: records median %.1f ms, p99 %.1f ms (%zu); raw reads median %.2f ms, "
                "p99 %.2f ms (%zu)\n",
                percentile(recordDelaysMs, 0.5), percentile(recordDelaysMs, 0.99), recordDelaysMs.size(),
                percentile(rawDelaysMs, 0.5), percentile(rawDelaysMs, 0.99), rawDelaysMs.size());
    std::printf("raw messages of the timed rigs: %.0f a second (%.1f per rig), %llu of version 1; %.1f reads each\n",
                double(rawMessages) / elapsed, double(rawMessages) / elapsed / double(timedRigs),
                (unsigned long long)rawVersion1, rawMessages ? double(rawDelaysMs.size()) / double(rawMessages) : 0.0);
    std::printf("peak memory (VmHWM): broker %.1f MiB, collector %.1f MiB%s\n", double(brokerPeakKib) / 1024.0,
                double(collectorPeakKib) / 1024.0, restart ? " (the broker: the higher of its two runs)" : "");
    std::printf("CPU (%% of one core, over %.0f s): broker %.1f%%, collector %.1f%%, each logger mean %.2f%% max %.2f%%, each "
                "sim mean %.2f%%\n",
                elapsed, share(broker0, broker1), share(collector0, collector1), logMean,
                *std::max_element(logShares.begin(), logShares.end()),
                std::accumulate(simShares.begin(), simShares.end(), 0.0) / double(rigs));
    if (page) {
        const bool failed = std::count(apiMs.begin(), apiMs.end(), -1.0) + std::count(loadMs.begin(), loadMs.end(), -1.0) > 0;
        std::printf("page: the collector serving it %.1f%% of one core, the one beside it without %.1f%%: ratio %.3f\n",
                    share(page0, page1), share(collector0, collector1),
                    share(page0, page1) / std::max(0.01, share(collector0, collector1)));
        std::printf("page: /api/rigs every 3 s, %zu fetches, median %.1f ms, highest %.1f ms, %lld KB; the overview's "
                    "load (page, style, script, rigs) median %.1f ms, highest %.1f ms%s\n",
                    apiMs.size(), percentile(apiMs, 0.5), percentile(apiMs, 1.0), (long long)(apiBytes / 1024),
                    percentile(loadMs, 0.5), percentile(loadMs, 1.0), failed ? "; some fetches FAILED" : "");
        if (failed)
            return 1;
    }
    return !publish || local == collected ? 0 : 1;
}
