#include "lab_collector.h"

#include "command_line.h"
#include "file_lock.h"
#include "file_replace.h"
#include "flat_json_object.h"
#include "lab_overview.h"
#include "lab_server.h"
#include "packet_log.h"
#include "path_bytes.h"
#include "signal_pipe.h"
#include "timed_capture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

struct LabCollector::Rig {
    QString name;
    OutputFile records;
    QString fileName;  // the one being written, so that the next rotation's is never the same
    std::int64_t fileStart = 0;
    std::int64_t fileBytes = 0;
    OutputFile events;  // CSV: the events beside the records
    std::uint64_t run = 0;
    std::uint64_t lastSeq = 0;
    bool saved = true;     // run and lastSeq are in the state file
    bool stopped = false;  // an output that cannot be written any more
};

namespace {

constexpr int kSaveEveryMs = 5000;

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A collection goes on where the last one stopped: its persistent session brings what came
// meanwhile, so the file is appended to, never emptied. Locked as every output is.
OutputFile appendOutput(const QString& name, bool* empty, QString& error) {
    const QByteArray path = vantor::core::encodePath(name);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        error = QStringLiteral("cannot write %1: %2").arg(shown(name), errnoText());
        return {};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = QStringLiteral("cannot write %1: it is not a regular file").arg(shown(name));
        return {};
    }
    if (!vantor::core::lockExclusively(fd)) {
        const QString holder = vantor::core::lockHolder(fd);
        ::close(fd);
        error = QStringLiteral("%1 is being written by %2; it is left as it is")
                    .arg(shown(name), holder.isEmpty() ? QStringLiteral("another program") : holder);
        return {};
    }
    *empty = st.st_size == 0;
    return {fd, shown(name)};
}

void closeOutput(OutputFile& file) {
    if (file.fd >= 0)
        ::close(file.fd);
    file.fd = -1;
}

// A file name from a topic level: letters, digits, . _ and - kept, anything else (a slash
// cannot come, but blanks, quotes and bytes beyond ASCII can) made _, and no leading dot.
QString safeName(const QString& level) {
    QString name;
    for (const QChar c : level)
        name += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == QLatin1Char('.') || c == QLatin1Char('_') ||
                        c == QLatin1Char('-')
                    ? c
                    : QLatin1Char('_');
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_'));
    return name;
}

// Where a rig's last run and sequence number are kept between collections: hidden beside its
// files, so that a collector started again drops what QoS 1 delivers a second time.
QString stateFile(const QString& dir, const QString& rig) { return dir + QStringLiteral("/.") + rig + QStringLiteral(".seq"); }

QString extension(OutputFormat format) {
    return format == OutputFormat::JsonLines ? QStringLiteral(".jsonl") : QStringLiteral(".csv");
}

std::uint64_t numberOf(const FlatJsonField& field, bool* ok) {
    *ok = field.kind == FlatJsonField::Kind::Number;
    return *ok ? QByteArray::fromStdString(field.text).toULongLong(ok) : 0;
}

// The record as the CSV row the logger writes: the columns in their order, a string as it
// is, a number as it was written, true and false as 1 and 0, null or a missing key empty.
void appendCsvRow(std::string& out, const std::vector<FlatJsonField>& fields) {
    const std::vector<std::string>& columns = columnNames();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            out += ',';
        const FlatJsonField* field = nullptr;
        // The fields come in the columns' order, two places on (seq and run first).
        if (i + 2 < fields.size() && fields[i + 2].key == columns[i])
            field = &fields[i + 2];
        for (std::size_t j = 0; !field && j < fields.size(); ++j)
            if (fields[j].key == columns[i])
                field = &fields[j];
        if (!field)
            continue;
        switch (field->kind) {
        case FlatJsonField::Kind::String:
            appendCsvField(out, field->text);
            break;
        case FlatJsonField::Kind::Number:
            out += field->text;
            break;
        case FlatJsonField::Kind::True:
            out += '1';
            break;
        case FlatJsonField::Kind::False:
            out += '0';
            break;
        case FlatJsonField::Kind::Null:
            break;
        }
    }
    out += kCsvLineEnd;
}

}  // namespace

LabCollector::LabCollector(MqttSettings settings, const QString& address, const QString& topicFilter, Layout layout,
                           QObject* parent)
    : QObject(parent),
      client_([&] {
          settings.cleanSession = false;
          return settings;
      }()),
      address_(address),
      filter_(topicFilter),
      layout_(std::move(layout)) {
    if (!layout_.serve.isEmpty()) {
        statusFilter_ = filter_.section(QLatin1Char('/'), 0, -2) + QStringLiteral("/status");
        alarmsFilter_ = filter_.section(QLatin1Char('/'), 0, -2) + QStringLiteral("/alarms");
    }
    connect(&client_, &MqttClient::messageReceived, this, &LabCollector::received);
    saveTimer_.setInterval(kSaveEveryMs);
    connect(&saveTimer_, &QTimer::timeout, this, &LabCollector::saveState);
    connect(&client_, &MqttClient::connected, this, [this](bool sessionPresent) {
        if (everConnected_)
            std::fprintf(stderr, "vantor-log: collecting again from %s\n", qPrintable(address_));
        else
            std::fprintf(stderr, "vantor-log: connected to the broker%s\n",
                         sessionPresent ? "; it kept this collector's session: what came meanwhile follows" : "");
        everConnected_ = true;
    });
    connect(&client_, &MqttClient::lost, this, [this](const QString& reason) {
        std::fprintf(stderr, "vantor-log: %s %s: %s; trying again (the broker keeps what comes meanwhile)\n",
                     everConnected_ ? "lost the broker at" : "cannot reach the broker at", qPrintable(address_),
                     qPrintable(reason));
    });
    connect(&client_, &MqttClient::refused, this, [this](const QString& reason) {
        emit failed(QStringLiteral("the broker at %1 refused the connection: %2").arg(address_, reason), 2);
    });
}

LabCollector::~LabCollector() { stop(); }

bool LabCollector::start(QString* error) {
    saveTimer_.start();
    client_.subscribe(filter_, 1);
    if (!statusFilter_.isEmpty()) {
        client_.subscribe(statusFilter_, 1);
        client_.subscribe(alarmsFilter_, 1);
    }
    return client_.start(error);
}

void LabCollector::stop() {
    client_.stop();  // what it took is written first
    saveTimer_.stop();
    saveState();
    for (auto& [name, rig] : rigs_) {
        closeOutput(rig->records);
        closeOutput(rig->events);
    }
}

QString LabCollector::rigOf(const QString& filter, const QString& topic) {
    QStringList pattern = filter.split(QLatin1Char('/'));
    if (pattern.size() > 2 && pattern.first() == QLatin1String("$share"))
        pattern = pattern.mid(2);  // a shared subscription: the group is no part of the topics
    const QStringList levels = topic.split(QLatin1Char('/'));
    if (levels.size() != pattern.size())
        return {};
    QStringList rig;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        if (pattern[i] == QLatin1String("+"))
            rig.append(safeName(levels[i]));
        else if (pattern[i] != levels[i])
            return {};
    }
    if (rig.isEmpty())  // one rig named in full: lab/rig7/records
        rig.append(safeName(levels.size() > 1 ? levels[levels.size() - 2] : levels.last()));
    return rig.join(QLatin1Char('-'));
}

QString LabCollector::summary() const {
    return QStringLiteral("%1 records from %2; %3 duplicates dropped, %4 missing by their sequence numbers%5")
        .arg(records_)
        .arg(rigs_.size() == 1 ? QStringLiteral("1 rig") : QStringLiteral("%1 rigs").arg(rigs_.size()))
        .arg(duplicates_)
        .arg(missing_)
        .arg(malformed_ ? QStringLiteral(", %1 messages that were no record").arg(malformed_) : QString());
}

LabCollector::Rig* LabCollector::rig(const QString& name) {
    auto found = rigs_.find(name);
    if (found != rigs_.end())
        return found->second.get();
    auto made = std::make_unique<Rig>();
    made->name = name;
    Rig* rig = made.get();
    rigs_.emplace(name, std::move(made));
    QFile state(stateFile(layout_.dir, name));
    if (state.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> numbers = state.read(64).trimmed().split(' ');
        bool runOk = false;
        bool seqOk = false;
        const std::uint64_t run = numbers.value(0).toULongLong(&runOk);
        const std::uint64_t seq = numbers.value(1).toULongLong(&seqOk);
        if (numbers.size() == 2 && runOk && seqOk) {
            rig->run = run;
            rig->lastSeq = seq;
        }
    }
    if (openRecords(*rig, utcMicrosNow()))
        std::fprintf(stderr, "vantor-log: rig %s: %s\n", qPrintable(name), qPrintable(rig->records.name));
    return rig;
}

bool LabCollector::openRecords(Rig& rig, std::int64_t utcMicros) {
    const QString base = layout_.dir + QLatin1Char('/') + rig.name + extension(layout_.format);
    QString name = base;
    std::int64_t at = utcMicros;
    if (layout_.rotateBytes || layout_.rotateMillis) {
        at = std::max(at, rig.fileStart);
        name = layout_.rotatedName(base, at);
        while (!rig.fileName.isEmpty() && name <= rig.fileName) {  // names sort by time
            at += 1000;
            name = layout_.rotatedName(base, at);
        }
    }
    closeOutput(rig.records);
    QString error;
    bool empty = false;
    rig.records = appendOutput(name, &empty, error);
    rig.fileName = name;
    rig.fileStart = at;
    rig.fileBytes = 0;
    if (rig.records.fd < 0) {
        std::fprintf(stderr, "vantor-log: rig %s: %s; its records are not written\n", qPrintable(rig.name), qPrintable(error));
        rig.stopped = true;
        return false;
    }
    if (empty) {
        const std::string head = header(layout_.format);
        if (!head.empty())
            writeRecord(rig, head);
    }
    return true;
}

void LabCollector::writeRecord(Rig& rig, std::string_view text) {
    if (rig.stopped)
        return;
    if (!writeAll(rig.records.fd, text)) {
        std::fprintf(stderr, "vantor-log: cannot write the records of rig %s to %s: %s; the other rigs go on\n",
                     qPrintable(rig.name), qPrintable(rig.records.name), qPrintable(errnoText()));
        rig.stopped = true;
        closeOutput(rig.records);
        emit failed(QString(), 1);
        return;
    }
    rig.fileBytes += std::int64_t(text.size());
}

void LabCollector::writeEvent(Rig& rig, const std::string& line) {
    if (layout_.format == OutputFormat::JsonLines) {
        writeRecord(rig, line);
        return;
    }
    if (rig.events.fd < 0) {
        QString error;
        bool empty = false;
        rig.events = appendOutput(layout_.dir + QLatin1Char('/') + rig.name + QStringLiteral(".events.jsonl"), &empty, error);
        if (rig.events.fd < 0) {
            std::fprintf(stderr, "vantor-log: rig %s: %s\n", qPrintable(rig.name), qPrintable(error));
            return;
        }
    }
    if (!writeAll(rig.events.fd, line)) {
        std::fprintf(stderr, "vantor-log: cannot write the events of rig %s: %s\n", qPrintable(rig.name),
                     qPrintable(errnoText()));
        closeOutput(rig.events);
    }
}

void LabCollector::received(const QString& topic, const QByteArray& payload) {
    if (!statusFilter_.isEmpty() && !topic.endsWith(QLatin1String("/records"))) {
        if (const QString side = rigOf(statusFilter_, topic); !side.isEmpty())
            emit statusReceived(side, payload);
        else if (const QString side = rigOf(alarmsFilter_, topic); !side.isEmpty())
            emit alarmReceived(side, payload);
        return;
    }
    const QString name = rigOf(filter_, topic);
    if (name.isEmpty())
        return;
    const std::string_view text(payload.constData(), std::size_t(payload.size()));
    std::vector<FlatJsonField> fields;
    bool seqOk = false;
    bool runOk = false;
    std::uint64_t seq = 0;
    std::uint64_t run = 0;
    if (readFlatJsonObject(text, &fields) && fields.size() >= 2 && fields[0].key == "seq" && fields[1].key == "run") {
        seq = numberOf(fields[0], &seqOk);
        run = numberOf(fields[1], &runOk);
    }
    if (!seqOk || !runOk || seq == 0) {
        if (malformed_++ == 0)
            std::fprintf(stderr, "vantor-log: a message on %s is no numbered record; such messages are skipped\n",
                         qPrintable(topic));
        return;
    }
    Rig& r = *rig(name);
    if (run < r.run || (run == r.run && seq <= r.lastSeq)) {
        ++duplicates_;  // QoS 1 delivers at least once; a late one of an earlier run is no news either
        return;
    }
    // A hole: in the run going on, or at the start of a new one. The first record of a rig
    // this collector never saw before tells nothing of what came before it.
    const std::uint64_t expected = run == r.run ? r.lastSeq + 1 : 1;
    if (r.run != 0 && seq > expected) {
        const std::uint64_t lost = seq - expected;
        missing_ += lost;
        const std::int64_t now = utcMicrosNow();
        const Stamp stamp = stampAt(now, utcOffsetAt(now));
        std::string line = "{\"event\":\"sequence gap\",\"time\":";
        appendJsonString(line, stamp.time);
        line += ",\"local time\":";
        appendJsonString(line, stamp.localTime);
        line += ",\"rig\":";
        appendJsonString(line, r.name.toStdString());
        line += ",\"run\":" + std::to_string(run) + ",\"missing\":" + std::to_string(lost) +
                ",\"first missing seq\":" + std::to_string(expected) + ",\"last missing seq\":" + std::to_string(seq - 1) +
                "}\n";
        std::fprintf(stderr, "vantor-log: rig %s: %llu records missing (sequence %llu to %llu)\n", qPrintable(r.name),
                     static_cast<unsigned long long>(lost), static_cast<unsigned long long>(expected),
                     static_cast<unsigned long long>(seq - 1));
        writeEvent(r, line);
        emit recordsMissing(r.name, lost);
    }
    r.run = run;
    r.lastSeq = seq;
    r.saved = false;
    ++records_;
    const std::int64_t now = utcMicrosNow();
    if (!r.stopped && ((layout_.rotateBytes && r.fileBytes >= *layout_.rotateBytes) ||
                       (layout_.rotateMillis && now - r.fileStart >= *layout_.rotateMillis * 1000)))
        openRecords(r, now);
    std::string line;
    if (layout_.format == OutputFormat::JsonLines) {
        // The object as the rig's own log has it: without the sequence number and the run.
        line = "{";
        if (fields.size() > 2)
            line.append(text.substr(fields[2].offset));
        else
            line += '}';
        line += kJsonLineEnd;
    } else {
        appendCsvRow(line, fields);
    }
    writeRecord(r, line);
    emit recordWritten(r.name, payload);
}

void LabCollector::saveState() {
    for (auto& [name, rig] : rigs_) {
        if (rig->saved)
            continue;
        QString error;
        if (vantor::core::replaceRegularFile(
                stateFile(layout_.dir, name),
                QByteArray::number(qulonglong(rig->run)) + ' ' + QByteArray::number(qulonglong(rig->lastSeq)) + '\n', error))
            rig->saved = true;
        else
            std::fprintf(stderr, "vantor-log: rig %s: cannot keep its sequence number: %s\n", qPrintable(name),
                         qPrintable(error));
    }
}

int LabCollector::run(QCoreApplication& app, const vantor::core::SignalPipe& stopSignals, const MqttSettings& settings,
                      const vantor::core::SourceAddress& address, Layout layout, std::optional<std::int64_t> durationMillis,
                      bool quiet) {
    if (!stopSignals.isValid())
        fail(QStringLiteral("cannot set up signal handling: %1").arg(stopSignals.errorString()));
    LabCollector collector(settings, address.text(), address.topic, std::move(layout));
    int status = -1;
    bool writeFailed = false;  // a rig's file could not be written: the others went on
    const auto finishWith = [&](int code) {
        if (status < 0) {
            status = code;
            app.exit(code);
        }
    };
    QObject::connect(&collector, &LabCollector::failed, &app, [&](const QString& reason, int code) {
        if (!reason.isEmpty())
            std::fprintf(stderr, "vantor-log: %s\n", qPrintable(reason));
        if (code == 2)
            finishWith(2);
        else
            writeFailed = true;
    });
    QString error;
    // The lab's page, fed as the collector takes messages.
    std::unique_ptr<LabOverview> overview;
    std::unique_ptr<LabServer> server;
    if (!collector.layout_.serve.isEmpty()) {
        QHostAddress host;
        quint16 port = 0;
        if (!LabServer::parseAddress(collector.layout_.serve, host, port, error))
            fail(error, 2);
        overview = std::make_unique<LabOverview>(collector.layout_.dir, extension(collector.layout_.format));
        server = std::make_unique<LabServer>(*overview);
        if (!server->start(host, port, error))
            fail(error, 1);
        LabOverview* lab = overview.get();
        connect(&collector, &LabCollector::recordWritten, &collector, [lab](const QString& rig, const QByteArray& payload) {
            lab->record(rig, payload, QDateTime::currentMSecsSinceEpoch());
        });
        connect(&collector, &LabCollector::recordsMissing, &collector, [lab](const QString& rig, quint64 records) {
            lab->missing(rig, records, QDateTime::currentMSecsSinceEpoch());
        });
        connect(&collector, &LabCollector::statusReceived, &collector, [lab](const QString& rig, const QByteArray& payload) {
            lab->status(rig, payload, QDateTime::currentMSecsSinceEpoch());
        });
        connect(&collector, &LabCollector::alarmReceived, &collector, [lab](const QString& rig, const QByteArray& payload) {
            lab->alarm(rig, payload, QDateTime::currentMSecsSinceEpoch());
        });
        std::fprintf(stderr, "vantor-log: the lab's page is on %s\n", qPrintable(server->url()));
    }
    if (!collector.start(&error))
        fail(error, 2);
    std::fprintf(stderr, "vantor-log: collecting %s into %s; Ctrl-C ends\n", qPrintable(address.text()),
                 qPrintable(shown(collector.layout_.dir)));
    QObject::connect(&stopSignals, &vantor::core::SignalPipe::caught, &app, [&] { finishWith(0); });
    if (durationMillis)
        QTimer::singleShot(std::chrono::milliseconds(*durationMillis), &app, [&] { finishWith(0); });
    if (stopSignals.wasCaught())
        return 0;
    const int code = app.exec();
    collector.stop();
    if (!quiet)
        std::fprintf(stderr, "vantor-log: %s\n", qPrintable(collector.summary()));
    return code == 0 && writeFailed ? 1 : code;
}

}  // namespace vantor
