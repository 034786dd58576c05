// What the lab's page shows of each rig, kept by the collector as messages come: the last
// record (read only when the page asks, so that a record costs a map look-up and a copy of
// a shared byte array), the retained BASE/status, the rule violations on BASE/alarms, and
// the holes in the sequence numbers. Counts are "tonight": since the last local noon, so
// that a look in the morning covers the whole night. A rig's files are found in the output
// folder by their names (RIG.csv, RIG-20240301-031209.514.csv, RIG.events.jsonl).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>

namespace vantor {

class LabOverview {
public:
    // A rig with no record for this long is shown as silent.
    static constexpr qint64 kSilentMs = 30000;
    // How many of a rig's latest events its page lists.
    static constexpr std::size_t kLatestEvents = 50;
    // Text taken from a message is cut to this many characters.
    static constexpr qsizetype kLongestText = 200;

    struct Event {
        qint64 atMs = 0;
        QString kind;  // "gap", "rule", "online", "offline"
        QString text;
    };

    // dir: the collector's output folder; extension: its records' (".csv" or ".jsonl").
    LabOverview(QString dir, QString extension);

    // rig: the collector's name of the rig (its topic level, escaped as a file name).
    void record(const QString& rig, const QByteArray& payload, qint64 nowMs);
    void missing(const QString& rig, std::uint64_t records, qint64 nowMs);
    void status(const QString& rig, const QByteArray& payload, qint64 nowMs);
    void alarm(const QString& rig, const QByteArray& payload, qint64 nowMs);

    bool has(const QString& rig) const { return rigs_.count(rig) > 0; }
    QStringList rigNames() const;
    // Every rig as /api/rigs gives it, sorted by name.
    QJsonArray rigsJson(qint64 nowMs) const;
    QJsonObject rigJson(const QString& rig, qint64 nowMs) const;
    std::vector<Event> latestEvents(const QString& rig) const;
    // The rig's files in the output folder, oldest name first; the events file last.
    QStringList files(const QString& rig) const;
    // The file its timeline is drawn from: the newest of its records files, or empty.
    QString newestRecords(const QString& rig) const;
    QString dir() const { return dir_; }

    // The name as the topic had it, for showing: the collector's escapes undone.
    static QString shownName(const QString& rig);
    // The start of "tonight" at nowMs: the last local noon.
    static qint64 nightStart(qint64 nowMs);

private:
    struct Rig {
        QByteArray lastRecord;
        qint64 lastRecordMs = 0;
        std::uint64_t records = 0;
        std::optional<bool> online;  // from BASE/status; unknown until one comes
        qint64 sinceMs = 0;
        QString device;
        QString port;
        QString ended;
        qint64 nightMs = 0;  // the night the counts below are of
        std::uint64_t gaps = 0;
        std::uint64_t missing = 0;
        std::uint64_t violations = 0;
        std::uint64_t unreadable = 0;  // status or alarm messages that were no JSON object
        QString lastRule;
        std::deque<Event> events;
    };

    Rig& rig(const QString& name, qint64 nowMs);
    // nightStart(nowMs), worked out again only when a noon has passed: a local time costs
    // more than the rest of a record's bookkeeping.
    qint64 night(qint64 nowMs);
    static void addEvent(Rig& rig, Event event);

    QString dir_;
    QString extension_;
    std::map<QString, Rig> rigs_;
    qint64 nightFrom_ = 0;  // the night night() last found: [nightFrom_, nightTo_)
    qint64 nightTo_ = 0;
};

}  // namespace vantor
