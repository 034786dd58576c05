/*
 * Collects the numbered records that rigs publish through an MQTT broker and appends them to files
 * of their own for each rig, as JSON Lines or CSV. run() wires up the collector, an optional web
 * page and the ways to end; start() subscribes, and from then on received() takes each message
 * through parsing, the sequence check, rotation, the state file and the write. Only a record that
 * was written goes on to the time-series store and the page. The state file names a record before
 * its write and the sequence takes it over afterwards, an order that restarts depend on.
 */
#include "lab_collector.h"

#include "command_line.h"
#include "file_lock.h"
#include "file_replace.h"
#include "flat_json_object.h"
#include "lab_overview.h"
#include "lab_server.h"
#include "packet_log.h"
#include "path_bytes.h"
#include "rig_file_name.h"
#include "rig_file_sink.h"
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
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vantor {

// What the collector holds for one rig. rig() makes it and rigs_ owns it; received() also makes a
// short-lived one, without files, for a record of an unknown rig that goes to quarantine. The Told
// flags limit each complaint to once per rig.
struct LabCollector::Rig {
    QString name;  // as rigOf gives it
    QString stem;  // its files' name: the name, or shortened when that is too long
    std::unique_ptr<RigFileSink> files;
    RecordSequence sequence;
    RigStateFile state;
    bool stateTold = false;
    bool quarantineTold = false;
    bool sideFileTold = false;  // the events or the quarantine could not be written
};

namespace {

// The longest ending a rig's name gets in a file name: a hidden state or quarantine file, or
// a rotated file's time stamp and extension (-20270102-065526.505.jsonl), with room to spare.
constexpr int kLongestEnding = 32;

// Reads errno as it stands, so it must be called before another call can change it.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Appends text to name, opened for it and closed again: files written seldom (the events of
// a CSV collection, the quarantine) hold no descriptor meanwhile.
bool appendOnce(const QString& name, std::string_view text, QString& error) {
    // O_APPEND puts each write at the file's end, and O_NOFOLLOW makes the open fail when the name
    // is a symbolic link.
    const int fd = ::open(vantor::core::encodePath(name).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    if (fd < 0) {
        error = QStringLiteral("cannot write %1: %2").arg(shown(name), errnoText());
        return false;
    }
    // The error text is made before close(), which may set errno itself.
    const bool ok = writeAll(fd, text);
    if (!ok)
        error = QStringLiteral("cannot write %1: %2").arg(shown(name), errnoText());
    ::close(fd);
    return ok;
}

// Where a rig's last run and sequence number are kept between collections: hidden beside its
// files, so that a collector started again drops what QoS 1 delivers a second time.
QString stateFile(const QString& dir, const QString& stem) {
    // For the stem rig7 in /data this is /data/.rig7.seq.
    return dir + QStringLiteral("/.") + stem + QStringLiteral(".seq");
}

// A topic as a message shows it: control characters (a terminal's escapes) as '?'.
QString printable(QString text) {
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return text;
}

// Without a slash lastIndexOf() gives -1, so mid(0) returns the whole text.
QString baseName(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// A string of digits does not count as a number. A sign, a fraction or a value beyond 64 bits
// makes the conversion fail, which clears *ok and gives 0.
std::uint64_t numberOf(const FlatJsonField& field, bool* ok) {
    *ok = field.kind == FlatJsonField::Kind::Number;
    return *ok ? QByteArray::fromStdString(field.text).toULongLong(ok) : 0;
}

// The record as the CSV row the logger writes: the columns in their order, a string as it
// is, a number as it was written, true and false as 1 and 0, null or a missing key empty.
void appendCsvRow(std::string& out, const std::vector<FlatJsonField>& fields) {
    // The header's columns lead, not the record's keys: a key that is no column is left out.
    const std::vector<std::string>& columns = columnNames();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            out += ',';
        const FlatJsonField* field = nullptr;
        // The fields come in the columns' order, two places on (seq and run first).
        if (i + 2 < fields.size() && fields[i + 2].key == columns[i])
            field = &fields[i + 2];
        // Reached only when the key is not in its usual place, so that a record in another order
        // still fills the right columns.
        for (std::size_t j = 0; !field && j < fields.size(); ++j)
            if (fields[j].key == columns[i])
                field = &fields[j];
        // The comma is already written, so a missing key leaves an empty column and the later ones
        // keep their places.
        if (!field)
            continue;
        switch (field->kind) {
        case FlatJsonField::Kind::String:
            appendCsvField(out, field->text);
            break;
        case FlatJsonField::Kind::Number:
            // The digits are copied as they came; a conversion to a number and back could change
            // them.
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

// The record as the rig's own log has it, line end included: the JSON object without the
// sequence number and the run, or the CSV row.
void appendRecord(std::string& out, OutputFormat format, const std::vector<FlatJsonField>& fields, std::string_view text) {
    if (format == OutputFormat::JsonLines) {
        out += '{';
        // The text is cut at the third field, which keeps the rest as sent, closing brace
        // included: {"seq":5,"run":9,"DIRS":1} becomes {"DIRS":1}. received() has made sure that
        // the first two fields are seq and run. With nothing after them the result is {}.
        if (fields.size() > 2)
            out.append(text.substr(fields[2].offset));
        else
            out += '}';
        out += kJsonLineEnd;
    } else {
        appendCsvRow(out, fields);
    }
}

// The event of a hole in a rig's sequence numbers, line end included.
std::string sequenceGapLine(const QString& rig, std::uint64_t run, const RecordSequence::Decision& decision,
                            std::int64_t utcMicros) {
    // The time is when the hole was noticed, as received() passes the current time, not when the
    // missing records were made.
    const Stamp stamp = stampAt(utcMicros, vantor::core::utcOffsetAt(utcMicros));
    std::string line = "{\"event\":\"sequence gap\",\"time\":";
    appendJsonString(line, stamp.time);
    line += ",\"local time\":";
    appendJsonString(line, stamp.localTime);
    line += ",\"rig\":";
    appendJsonString(line, rig.toStdString());
    line += ",\"run\":" + std::to_string(run) + ",\"missing\":" + std::to_string(decision.missing()) +
            ",\"first missing seq\":" + std::to_string(decision.firstMissing) +
            ",\"last missing seq\":" + std::to_string(decision.lastMissing) + "}\n";
    return line;
}

}  // namespace

LabCollector::LabCollector(MqttSettings settings, const QString& address, const QString& topicFilter, Layout layout,
                           QObject* parent)
    : QObject(parent),
      client_([&] {
          // A session that is not clean lets the broker keep the subscription and its QoS 1
          // messages while this collector is away.
          settings.cleanSession = false;
          return settings;
      }()),
      address_(address),
      filter_(topicFilter),
      layout_(std::move(layout)) {
    // The writer has both a smart pointer and a parent. The member is destroyed before the QObject
    // base deletes its children, and takes itself off the parent's list, so it is deleted once.
    if (layout_.influx)
        influx_ = std::make_unique<InfluxWriter>(*layout_.influx, this);
    // The filter's last level is replaced: lab/+/records gives lab/+/status and lab/+/alarms. Both
    // stay empty without a page, and start() and received() go by that.
    if (!layout_.serve.isEmpty()) {
        statusFilter_ = filter_.section(QLatin1Char('/'), 0, -2) + QStringLiteral("/status");
        alarmsFilter_ = filter_.section(QLatin1Char('/'), 0, -2) + QStringLiteral("/alarms");
    }
    connect(&client_, &MqttClient::messageReceived, this, &LabCollector::received);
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
    // Code 2 makes run() end the program, whereas a lost connection is only reported and leaves
    // the run going.
    connect(&client_, &MqttClient::refused, this, [this](const QString& reason) {
        emit failed(QStringLiteral("the broker at %1 refused the connection: %2").arg(address_, reason), 2);
    });
}

// run() has usually called stop() before this, so each step in stop() has to bear a second call.
LabCollector::~LabCollector() { stop(); }

// Each rig is reckoned at two descriptors, after a reserve for everything else: 200 files beyond
// kReservedFiles make room for 100 rigs. The comparison keeps the unsigned subtraction from
// wrapping round; at or below the reserve there is room for none.
std::size_t LabCollector::rigsFor(std::uint64_t openFiles) {
    return openFiles > std::uint64_t(kReservedFiles) ? std::size_t((openFiles - kReservedFiles) / 2) : 0;
}

// Lifts the soft limit toward the hard one, which needs no privilege. When the raise fails the old
// limit stands, and 1024 is assumed when it cannot even be read.
std::uint64_t LabCollector::raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        // No limit at all still stops at the kernel's nr_open: ask for as many as it gives by default.
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? std::max<rlim_t>(limit.rlim_cur, 1048576) : limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    // An unlimited value is turned into a finite one, because rigsFor() calculates with it.
    return limit.rlim_cur == RLIM_INFINITY ? 1048576 : std::uint64_t(limit.rlim_cur);
}

bool LabCollector::start(QString* error) {
    const std::uint64_t openFiles = raiseOpenFileLimit();
    rigLimit_ = rigsFor(openFiles);
    // The usual limit of 255 bytes leaves 255 - 32 = 223 for a rig's name. An unknown limit counts
    // as 255, and the clamp leaves at least 24 whatever the file system reports.
    const long nameMax = ::pathconf(vantor::core::encodePath(layout_.dir).constData(), _PC_NAME_MAX);
    longestName_ = int(std::clamp<long>(nameMax > 0 ? nameMax : 255, kLongestEnding + 24, 4096)) - kLongestEnding;
    std::fprintf(stderr, "vantor-log: room for %zu rigs (%llu open files)\n", rigLimit_,
                 static_cast<unsigned long long>(openFiles));
    // At QoS 1 a message can arrive twice; the sequence check in received() drops the second one.
    client_.subscribe(filter_, 1);
    if (!statusFilter_.isEmpty()) {
        client_.subscribe(statusFilter_, 1);
        client_.subscribe(alarmsFilter_, 1);
    }
    return client_.start(error);
}

// The client goes first, as it may still hand over messages that need open files. The state is
// settled before the store's wait of up to 10 seconds, so that a kill during that wait finds it up
// to date.
void LabCollector::stop() {
    client_.stop();  // what it took is written first
    settleState();
    if (influx_)
        influx_->end(10000);
    for (auto& [name, rig] : rigs_) {
        rig->files->close();
        rig->state.close();
    }
}

// Returns the levels that stand at the filter's '+' signs: lab/+/records with lab/rig7/records
// gives rig7, and two '+' signs give two levels. An empty list means that the topic does not
// match. Only '+' acts as a wildcard here; other levels must be equal.
QStringList LabCollector::rigLevels(const QString& filter, const QString& topic) {
    QStringList pattern = filter.split(QLatin1Char('/'));
    if (pattern.size() > 2 && pattern.first() == QLatin1String("$share"))
        pattern = pattern.mid(2);  // a shared subscription: the group is no part of the topics
    const QStringList levels = topic.split(QLatin1Char('/'));
    if (levels.size() != pattern.size())
        return {};
    QStringList rig;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        if (pattern[i] == QLatin1String("+"))
            rig.append(levels[i]);
        else if (pattern[i] != levels[i])
            return {};
    }
    if (rig.isEmpty())  // one rig named in full: lab/rig7/records
        rig.append(levels.size() > 1 ? levels[levels.size() - 2] : levels.last());
    return rig;
}

// An empty name tells the caller that the topic is not of this filter.
QString LabCollector::rigOf(const QString& filter, const QString& topic) {
    const QStringList rig = rigLevels(filter, topic);
    return rig.isEmpty() ? QString() : RigFileName::of(rig);
}

// Builds a register image back from the record's fields, since the writer takes an image and not
// JSON. Fields the record lacks keep the image's initial values.
void LabCollector::writeToStore(const QString& topic, const std::vector<FlatJsonField>& fields, std::int64_t now) {
    // The registers as the rig's record has them; the words follow from the bytes.
    vantor::core::RegisterImage image;
    std::int64_t utcMicros = now;
    // A value that is not a whole number from 0 to 255 becomes 0: "300" does not wrap to 44.
    const auto byteOf = [](const FlatJsonField& field) {
        bool ok = false;
        const int value = QByteArray::fromStdString(field.text).toInt(&ok);
        return std::uint8_t(ok && value >= 0 && value <= 255 ? value : 0);
    };
    for (const FlatJsonField& field : fields) {
        if (field.kind == FlatJsonField::Kind::Number) {
            if (field.key == "DIRS")
                image.portBytes[0] = byteOf(field);
            else if (field.key == "PINS-out")
                image.portBytes[1] = byteOf(field);
            else if (field.key == "PINS-in")
                image.portBytes[2] = byteOf(field);
            else if (field.key.size() >= 2 && field.key.size() <= 3 && field.key[0] == 'B') {
                // The length check lets through one or two characters after the B, and the index
                // must lie in 0 to 13, so B13 is stored and B14 is passed over.
                bool ok = false;
                const int index = QByteArray::fromStdString(field.key.substr(1)).toInt(&ok);
                if (ok && index >= 0 && index < 14)
                    image.regBytes[std::size_t(index)] = byteOf(field);
            }
        } else if (field.kind == FlatJsonField::Kind::String && field.key == "local time") {
            // The packet's own time, with its zone; without one the time it came here.
            const QDateTime when = QDateTime::fromString(QString::fromStdString(field.text), Qt::ISODateWithMs);
            // A time that cannot be parsed leaves the time of arrival in place.
            if (when.isValid())
                utcMicros = when.toMSecsSinceEpoch() * 1000;
        }
    }
    // Must follow the loop: the words are put together from bytes that can come in any order.
    vantor::core::assembleWords(image);
    // The store's rig tag is the topic's own levels joined by '/', not the shortened file name.
    // received() builds the same tag for a gap, so both kinds of point carry the same rig.
    influx_->packet(rigLevels(filter_, topic).join(QLatin1Char('/')).toStdString(), image, utcMicros);
}

// The first four numbers are always given, the others only when they are not zero. A rig whose
// files could not be opened counts among the rigs, since it keeps its place in rigs_.
QString LabCollector::summary() const {
    QString text = QStringLiteral("%1 records from %2; %3 duplicates dropped, %4 missing by their sequence numbers")
                       .arg(records_)
                       .arg(rigs_.size() == 1 ? QStringLiteral("1 rig") : QStringLiteral("%1 rigs").arg(rigs_.size()))
                       .arg(duplicates_)
                       .arg(missing_);
    if (quarantined_)
        text += QStringLiteral(", %1 quarantined (no real rig could have sent them yet)").arg(quarantined_);
    if (refused_)
        text += QStringLiteral(", %1 of rigs beyond the limit of %2 refused").arg(refused_).arg(rigLimit_);
    if (unwritten_)
        text += QStringLiteral(", %1 not written (a rig's file could not be written)").arg(unwritten_);
    if (malformed_)
        text += QStringLiteral(", %1 messages that were no record").arg(malformed_);
    if (influx_)
        text += QStringLiteral("; ") + influx_->summary();
    return text;
}

// Finds a rig or sets it up at its first record. Null means that the limit is reached; a rig that
// is returned may still have stopped files, which the caller has to check.
LabCollector::Rig* LabCollector::rig(const QString& name) {
    auto found = rigs_.find(name);
    if (found != rigs_.end())
        return found->second.get();
    // Rigs that already have a place go on as before; only a new name is turned away here.
    if (rigs_.size() >= rigLimit_) {
        if (!limitTold_)
            std::fprintf(stderr,
                         "vantor-log: rig %s: this collector has room for %zu rigs (the open-file limit); the records of "
                         "rigs beyond them are not written, and counted at the end\n",
                         qPrintable(name), rigLimit_);
        limitTold_ = true;
        return nullptr;
    }
    auto made = std::make_unique<Rig>();
    made->name = name;
    made->stem = RigFileName::shortened(name, longestName_);
    // The sink reports a failed file through this callback. Code 1 with an empty reason makes
    // run() remember the failure without printing or ending, so the other rigs go on.
    made->files = std::make_unique<RigFileSink>(layout_.dir, made->stem, layout_.format,
                                                RotationLimits{layout_.rotateBytes, layout_.rotateMillis},
                                                [this] { emit failed(QString(), 1); });
    // The pointer is taken before ownership moves into the map. It stays valid because the map
    // holds the object by pointer, whatever happens to the map's own nodes.
    Rig* rig = made.get();
    rigs_.emplace(name, std::move(made));
    if (rig->stem != name) {
        const QString nameFile = layout_.dir + QStringLiteral("/.") + rig->stem + QStringLiteral(".name");
        QString error;
        const std::string full = name.toStdString() + '\n';
        // The full name is written only when the file is not there yet; as the file is opened for
        // appending, each new start would otherwise add the line again.
        if (!QFile::exists(nameFile) && !appendOnce(nameFile, full, error))
            std::fprintf(stderr, "vantor-log: rig %s: %s\n", qPrintable(rig->stem), qPrintable(error));
        std::fprintf(stderr,
                     "vantor-log: rig %s: its name is too long for a file name; its files are named %s (the full "
                     "name in %s)\n",
                     qPrintable(name), qPrintable(rig->stem), qPrintable(shown(nameFile)));
    }
    std::optional<RigStateFile::Numbers> kept;
    QString error;
    // Without its state the rig's duplicates could not be told after a restart, so its files are
    // stopped. It stays in rigs_ all the same: later records find it stopped and are counted as
    // unwritten, and the open is not tried again for each.
    if (!rig->state.open(stateFile(layout_.dir, rig->stem), layout_.dir, &kept, &error)) {
        std::fprintf(stderr, "vantor-log: rig %s: %s; its records are not written\n", qPrintable(rig->stem), qPrintable(error));
        rig->files->stop();
        return rig;
    }
    // A kept run far in the future would make the rig's real records look like those of an earlier
    // run, which received() drops. The sequence then starts without any history.
    if (kept && !RecordSequence::isBelievable(kept->run, vantor::core::utcMicrosNow()))
        std::fprintf(stderr,
                     "vantor-log: rig %s: the run kept in its state (%llu) is ahead of this clock; it is not believed\n",
                     qPrintable(rig->stem), static_cast<unsigned long long>(kept->run));
    else if (kept)
        rig->sequence = RecordSequence(kept->run, kept->seq);
    if (rig->files->open(vantor::core::utcMicrosNow()))
        std::fprintf(stderr, "vantor-log: rig %s: %s\n", qPrintable(rig->stem), qPrintable(rig->files->recordsName()));
    return rig;
}

// Used for CSV, where an event does not fit among the rows; in JSON Lines received() puts it in
// the records file. The flag for the complaint is shared with quarantine() and is set only when a
// write fails.
void LabCollector::writeEvent(Rig& rig, const std::string& line) {
    QString error;
    if (!appendOnce(layout_.dir + QLatin1Char('/') + rig.stem + QStringLiteral(".events.jsonl"), line, error) &&
        !std::exchange(rig.sideFileTold, true))
        std::fprintf(stderr, "vantor-log: rig %s: %s (said once)\n", qPrintable(rig.stem), qPrintable(error));
}

// Keeps the record aside with the reason, the time and the topic. The rig's sequence is left as it
// was, so the next ordinary record is judged as if this one had not come.
void LabCollector::quarantine(Rig& rig, const QString& topic, const QByteArray& payload, RecordSequence::Verdict verdict,
                              std::uint64_t run, std::uint64_t seq) {
    ++quarantined_;
    const char* reason = verdict == RecordSequence::Verdict::RunAhead ? "run ahead of the clock" : "sequence leap";
    const QString file = layout_.dir + QStringLiteral("/.") + rig.stem + QStringLiteral(".quarantine.jsonl");
    if (!rig.quarantineTold) {
        rig.quarantineTold = true;
        if (verdict == RecordSequence::Verdict::RunAhead)
            std::fprintf(stderr,
                         "vantor-log: rig %s: a record of run %llu, more than an hour ahead of this clock, is no record "
                         "of the rig's; it and any more such are kept in %s, the rig's file goes on\n",
                         qPrintable(rig.stem), static_cast<unsigned long long>(run), qPrintable(shown(file)));
        else
            std::fprintf(stderr,
                         "vantor-log: rig %s: a record numbered %llu, more than %llu past the rig's last (%llu), is no "
                         "record of the rig's; it and any more such are kept in %s, the rig's file goes on\n",
                         qPrintable(rig.stem), static_cast<unsigned long long>(seq),
                         static_cast<unsigned long long>(RecordSequence::kLongestLeap),
                         static_cast<unsigned long long>(rig.sequence.run() == run ? rig.sequence.lastSeq() : 0),
                         qPrintable(shown(file)));
    }
    // This is the time of quarantine by the collector's clock; the record's own time stays inside
    // the record.
    const std::int64_t now = vantor::core::utcMicrosNow();
    const Stamp stamp = stampAt(now, vantor::core::utcOffsetAt(now));
    std::string line = "{\"quarantined\":";
    appendJsonString(line, reason);
    line += ",\"time\":";
    appendJsonString(line, stamp.time);
    line += ",\"topic\":";
    appendJsonString(line, topic.toStdString());
    // A record is one flat object (read before it came here): line breaks in it are blanks
    // between its parts, never inside a string.
    QByteArray record = payload;
    // The payload goes in as a JSON value, unquoted. A line break left in it would split the entry
    // over two lines of a file that holds one object per line.
    record.replace('\n', ' ').replace('\r', ' ');
    line += ",\"record\":" + record.toStdString() + "}\n";
    QString error;
    if (!appendOnce(file, line, error) && !std::exchange(rig.sideFileTold, true))
        std::fprintf(stderr, "vantor-log: rig %s: %s (said once)\n", qPrintable(rig.stem), qPrintable(error));
}

// Handles one message from start to end. A message that matches the records filter ends in exactly
// one count: malformed, quarantined, refused, unwritten, duplicate or written. The early returns
// come before the step that changes the sequence, so a record that was turned away does not shift
// what is expected next.
void LabCollector::received(const QString& topic, const QByteArray& payload) {
    // With a page, the status and alarm topics arrive here too. They are passed on as signals and
    // touch neither the files nor the counts.
    if (!statusFilter_.isEmpty() && !topic.endsWith(QLatin1String("/records"))) {
        // Named as the rig's files are, so that the page finds them.
        if (const QString side = rigOf(statusFilter_, topic); !side.isEmpty())
            emit statusReceived(RigFileName::shortened(side, longestName_), payload);
        else if (const QString side = rigOf(alarmsFilter_, topic); !side.isEmpty())
            emit alarmReceived(RigFileName::shortened(side, longestName_), payload);
        return;
    }
    const QString name = rigOf(filter_, topic);
    if (name.isEmpty())
        return;
    // A view of the payload, not a copy: appendRecord() cuts this same text at the offsets found
    // by the parser.
    const std::string_view text(payload.constData(), std::size_t(payload.size()));
    std::vector<FlatJsonField> fields;
    bool seqOk = false;
    bool runOk = false;
    std::uint64_t seq = 0;
    std::uint64_t run = 0;
    // seq and run must be the first two fields, in this order, because appendRecord() cuts them
    // off by position.
    if (readFlatJsonObject(text, &fields) && fields.size() >= 2 && fields[0].key == "seq" && fields[1].key == "run") {
        seq = numberOf(fields[0], &seqOk);
        run = numberOf(fields[1], &runOk);
    }
    // A sequence number of 0 is taken as no number at all, like a missing one.
    if (!seqOk || !runOk || seq == 0) {
        if (malformed_++ == 0)
            std::fprintf(stderr, "vantor-log: a message on %s is no numbered record; such messages are skipped\n",
                         qPrintable(printable(topic)));
        return;
    }
    const std::int64_t now = vantor::core::utcMicrosNow();
    if (!RecordSequence::isBelievable(run, now) && !rigs_.count(name)) {
        // A rig not seen before gets no file, no state and no place among the rigs for it.
        Rig unseen;
        unseen.name = name;
        unseen.stem = RigFileName::shortened(name, longestName_);
        // The flag is the collector's, not the rig's: a stream of made-up names would otherwise
        // bring a message for each of them.
        unseen.quarantineTold = unseenQuarantineTold_;
        unseen.sideFileTold = unseenQuarantineTold_;
        quarantine(unseen, topic, payload, RecordSequence::Verdict::RunAhead, run, seq);
        unseenQuarantineTold_ = true;
        return;
    }
    Rig* found = rig(name);
    if (!found) {
        ++refused_;
        return;
    }
    Rig& r = *found;
    if (r.files->stopped()) {
        ++unwritten_;
        return;
    }
    // This only judges the numbers. They are taken over by accept() after the write, so a record
    // whose write fails does not count as seen.
    const RecordSequence::Decision decision = r.sequence.decide(run, seq, now);
    switch (decision.verdict) {
    case RecordSequence::Verdict::Duplicate:
    case RecordSequence::Verdict::EarlierRun:
        ++duplicates_;  // QoS 1 delivers at least once; a late one of an earlier run is no news either
        return;
    case RecordSequence::Verdict::RunAhead:
    case RecordSequence::Verdict::SequenceLeap:
        quarantine(r, topic, payload, decision.verdict, run, seq);
        return;
    case RecordSequence::Verdict::Write:
        break;
    }
    // Rotation comes before the file's name and size are read below; otherwise the state would
    // describe the old file while the record went into the new one.
    if (!r.files->rotateIfDue(now)) {
        ++unwritten_;
        return;
    }
    std::string out;
    const std::uint64_t lost = decision.missing();
    if (lost > 0) {
        std::string line = sequenceGapLine(r.name, run, decision, now);
        std::fprintf(stderr, "vantor-log: rig %s: %llu records missing (sequence %llu to %llu)\n", qPrintable(r.stem),
                     static_cast<unsigned long long>(lost), static_cast<unsigned long long>(decision.firstMissing),
                     static_cast<unsigned long long>(decision.lastMissing));
        // Among the records in JSON Lines, in the same write as the record that ends the hole.
        if (layout_.format == OutputFormat::JsonLines)
            out = std::move(line);
        else
            writeEvent(r, line);
    }
    appendRecord(out, layout_.format, fields, text);
    // The state names this record before it is written: a kill between the two is told apart
    // by the file's size at the next start.
    const RigStateFile::Numbers last{r.sequence.run(), r.sequence.lastSeq()};
    // With 1000 bytes in the file and 250 to write, the state holds 1000 and 1250: a file found at
    // 1250 has the record, one at 1000 has not. The size of out includes a gap event put before
    // the record.
    const std::int64_t size = r.files->fileSize();
    // A failure here does not hold the record back. It is written without that protection, and the
    // failure is reported once for the rig.
    if (!r.state.willWrite({run, seq}, last, baseName(r.files->fileName()), size, size + std::int64_t(out.size())) &&
        !r.stateTold) {
        r.stateTold = true;
        std::fprintf(stderr, "vantor-log: rig %s: cannot keep its sequence number: %s\n", qPrintable(r.stem),
                     qPrintable(errnoText()));
    }
    if (!r.files->write(out)) {
        ++unwritten_;
        return;
    }
    // From here on the same number counts as a duplicate.
    r.sequence.accept(run, seq);
    // The hole is counted only once the record after it is written. Counted earlier, it would
    // count again with the next record if this write failed.
    missing_ += lost;
    ++records_;
    // The store comes after the file, so it gets no record that the rig's file lacks. The gap goes
    // first, in the order in which things happened.
    if (influx_) {
        if (lost > 0)
            influx_->gap(rigLevels(filter_, topic).join(QLatin1Char('/')).toStdString(), now);
        writeToStore(topic, fields, now);
    }
    if (lost > 0)
        emit recordsMissing(r.stem, lost);
    emit recordWritten(r.stem, payload);
}

// No write is pending now, so the state gets the last numbers alone, without a file name and
// sizes. Rigs whose state is not open, or that have no known number yet, are passed over.
void LabCollector::settleState() {
    for (auto& [name, rig] : rigs_)
        if (rig->state.isOpen() && rig->sequence.isKnown())
            rig->state.settle({rig->sequence.run(), rig->sequence.lastSeq()});
}

// Returns the program's exit status: 0 after a signal or the set duration, 1 when a rig's file
// failed on the way, 2 when the broker refused the connection.
int LabCollector::run(QCoreApplication& app, const vantor::core::SignalPipe& stopSignals, const MqttSettings& settings,
                      const vantor::core::SourceAddress& address, Layout layout, std::optional<std::int64_t> durationMillis,
                      bool quiet) {
    if (!stopSignals.isValid())
        fail(QStringLiteral("cannot set up signal handling: %1").arg(stopSignals.errorString()));
    LabCollector collector(settings, address.text(), address.topic, std::move(layout));
    // -1 means that no end has been decided; finishWith() takes the first status and ignores later
    // ones.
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
    // Declared after the overview it is built on, so that it is destroyed before it.
    std::unique_ptr<LabServer> server;
    if (!collector.layout_.serve.isEmpty()) {
        QHostAddress host;
        quint16 port = 0;
        if (!LabServer::parseAddress(collector.layout_.serve, host, port, error))
            fail(error, 2);
        overview = std::make_unique<LabOverview>(collector.layout_.dir, collector.layout_.format == OutputFormat::JsonLines
                                                                            ? QStringLiteral(".jsonl")
                                                                            : QStringLiteral(".csv"));
        server = std::make_unique<LabServer>(*overview);
        if (!server->start(host, port, error))
            fail(error, 1);
        LabOverview* lab = overview.get();
        // These connections are made before start(), so that the page gets the first messages too.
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
    // Started only after the page is up: a bad page address ends the run before anything is
    // collected.
    if (!collector.start(&error))
        fail(error, 2);
    std::fprintf(stderr, "vantor-log: collecting %s into %s; Ctrl-C ends\n", qPrintable(address.text()),
                 qPrintable(shown(collector.layout_.dir)));
    QObject::connect(&stopSignals, &vantor::core::SignalPipe::caught, &app, [&] { finishWith(0); });
    // A duration of 0 ends the run as soon as the event loop turns.
    if (durationMillis)
        QTimer::singleShot(std::chrono::milliseconds(*durationMillis), &app, [&] { finishWith(0); });
    // A signal caught before the connection above was made has called no slot, so it is asked for
    // once before the loop starts. The collector's destructor then does the stopping.
    if (stopSignals.wasCaught())
        return 0;
    const int code = app.exec();
    // Stopped before the summary, so that the numbers include what the client still hands over and
    // what the store takes at the end.
    collector.stop();
    if (!quiet)
        std::fprintf(stderr, "vantor-log: %s\n", qPrintable(collector.summary()));
    // A failed file turns only a normal end into 1; another status stands as it is.
    return code == 0 && writeFailed ? 1 : code;
}

}  // namespace vantor
