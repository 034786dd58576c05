/*
 * Keeps the latest state of each rig in memory and turns it into JSON and file lists when asked.
 * Each incoming message goes through rig(), which makes the rig's entry on first mention and
 * starts its night counts again after a noon, and then changes that entry. The const readers never
 * roll the night over, so rigJson() checks for itself whether the stored counts are still
 * tonight's. Writers and readers share rigs_ without a lock, so they must run on one thread. File
 * names are not stored: each question about files lists the folder again.
 */
#include "lab_overview.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace vantor {

namespace {

const QString kEventsEnding = QStringLiteral(".events.jsonl");

// A value of a message as text for the page: a string cut to length, a number as written
// (a huge one too), nothing for anything else.
QString textOf(const QJsonValue& value) {
    if (value.isString())
        return value.toString().left(LabOverview::kLongestText);
    if (value.isDouble()) {
        // Twelve significant digits hide binary rounding: 0.30000000000000004 is shown as 0.3, and
        // 1e300 as 1e+300.
        const double d = value.toDouble();
        return std::isfinite(d) ? QString::number(d, 'g', 12) : QString();
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// Empty for broken JSON, an empty payload, or valid JSON whose top level is an array, so callers
// can treat all of these as one unreadable case.
std::optional<QJsonObject> objectOf(const QByteArray& payload) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Zero stands for "never happened" in the stored times and must become null, or the page would be
// given a date in 1970.
QJsonValue timeOrNull(qint64 ms) {
    return ms > 0 ? QJsonValue(QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODate)) : QJsonValue();
}

// The rig a file in the output folder belongs to: its name without the records' extension,
// a rotation's stamp, or the events file's ending; empty for a file of no rig.
QString rigOfFile(const QString& file, const QString& extension) {
    static const QRegularExpression rotation(QStringLiteral("-\\d{8}-\\d{6}\\.\\d{3}$"));
    if (file.startsWith(QLatin1Char('.')))
        return {};
    // Tested before the extension: when the records are ".jsonl" too, RIG.events.jsonl would also
    // match that and give a rig called "RIG.events".
    if (file.endsWith(kEventsEnding))
        return file.chopped(kEventsEnding.size());
    if (!file.endsWith(extension))
        return {};
    QString base = file.chopped(extension.size());
    // With ".csv" cut off, "RIG-20240301-031209.514" matches in its last 20 characters, which
    // leaves "RIG". The pattern is tied to the end, so a similar stamp inside a rig's name stays.
    const QRegularExpressionMatch stamp = rotation.match(base);
    if (stamp.hasMatch())
        base.chop(stamp.capturedLength());
    return base;
}

}  // namespace

LabOverview::LabOverview(QString dir, QString extension) : dir_(std::move(dir)), extension_(std::move(extension)) {}

// At 03:00 on 2 March today's noon is still to come, so the answer is noon on 1 March; at exactly
// 12:00 it is that same noon. Stepping back by a calendar day instead of 24 hours keeps it at noon
// when the clocks change.
qint64 LabOverview::nightStart(qint64 nowMs) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs);
    QDateTime noon(now.date(), QTime(12, 0));
    if (noon > now)
        noon = QDateTime(now.date().addDays(-1), QTime(12, 0));
    return noon.toMSecsSinceEpoch();
}

QString LabOverview::shownName(const QString& rig) { return QUrl::fromPercentEncoding(rig.toUtf8()); }

qint64 LabOverview::night(qint64 nowMs) {
    // Both bounds start at 0, so the first call works them out. The lower bound matters as well: a
    // clock set back before the cached noon needs the earlier night.
    if (nowMs < nightFrom_ || nowMs >= nightTo_) {
        nightFrom_ = nightStart(nowMs);
        // The next noon, found as the start of a moment well past it (a day may be 23 or 25 hours).
        nightTo_ = nightStart(nightFrom_ + 30 * 3600 * 1000);
    }
    return nightFrom_;
}

// Creates the entry if there is none, so only message handlers may call it. The reference stays
// good while other rigs are added, as a std::map does not move its elements.
LabOverview::Rig& LabOverview::rig(const QString& name, qint64 nowMs) {
    Rig& r = rigs_[name];
    const qint64 night = this->night(nowMs);
    if (r.nightMs != night) {  // a new night: its counts start again
        r.nightMs = night;
        r.gaps = 0;
        r.missing = 0;
        r.violations = 0;
    }
    return r;
}

// The newest event is at the back; the 51st pushes out the first, so a rig that keeps failing
// cannot grow the memory without end.
void LabOverview::addEvent(Rig& rig, Event event) {
    rig.events.push_back(std::move(event));
    while (rig.events.size() > kLatestEvents)
        rig.events.pop_front();
}

void LabOverview::record(const QString& name, const QByteArray& payload, qint64 nowMs) {
    Rig& r = rig(name, nowMs);
    r.lastRecord = payload;
    r.lastRecordMs = nowMs;
    ++r.records;
}

// Counts the hole and its size apart: holes of 3 and 5 records give gaps 2 and missing 8.
void LabOverview::missing(const QString& name, std::uint64_t records, qint64 nowMs) {
    Rig& r = rig(name, nowMs);
    ++r.gaps;
    r.missing += records;
    addEvent(r, {nowMs, QStringLiteral("gap"), QStringLiteral("%1 records missing").arg(records)});
}

void LabOverview::status(const QString& name, const QByteArray& payload, qint64 nowMs) {
    Rig& r = rig(name, nowMs);
    const std::optional<QJsonObject> status = objectOf(payload);
    // "online" must be a real boolean. A message without it is counted and listed, but leaves the
    // last known state as it was.
    if (!status || !status->value(QLatin1String("online")).isBool()) {
        ++r.unreadable;
        addEvent(r, {nowMs, QStringLiteral("unreadable"), QStringLiteral("a status message that was no status")});
        return;
    }
    const bool online = status->value(QLatin1String("online")).toBool();
    // Worked out before r.online is overwritten below. The first status for a rig counts as a
    // change, whichever value it has.
    const bool changed = !r.online || *r.online != online;
    r.device = textOf(status->value(QLatin1String("device")));
    r.port = textOf(status->value(QLatin1String("port")));
    r.ended = textOf(status->value(QLatin1String("ended")));
    if (online) {
        // Online since the run began, as the logger says; else since it was heard.
        const QDateTime since = QDateTime::fromString(textOf(status->value(QLatin1String("since"))), Qt::ISODateWithMs);
        // Without a readable "since", a repeated online message keeps the earlier time, so it does
        // not make the rig look freshly started.
        r.sinceMs = since.isValid() ? since.toMSecsSinceEpoch() : (changed ? nowMs : r.sinceMs);
    } else if (changed) {
        r.sinceMs = nowMs;
    }
    // Only fills a gap: a record received directly is never replaced. lastRecordMs is left alone,
    // so a rig known just from this copy still counts as silent.
    if (r.lastRecord.isEmpty()) {
        // The last record the logger sent, for a rig whose records this collector has not seen.
        const QJsonObject last = status->value(QLatin1String("last")).toObject();
        if (!last.isEmpty())
            r.lastRecord = QJsonDocument(last).toJson(QJsonDocument::Compact);
    }
    r.online = online;
    // Repeats of the same state add no event, or they would push the useful ones out of the short
    // list.
    if (changed)
        addEvent(r,
                 {nowMs, online ? QStringLiteral("online") : QStringLiteral("offline"),
                  online ? QStringLiteral("online")
                         : QStringLiteral("offline: %1").arg(r.ended.isEmpty() ? QStringLiteral("no reason given") : r.ended)});
}

void LabOverview::alarm(const QString& name, const QByteArray& payload, qint64 nowMs) {
    Rig& r = rig(name, nowMs);
    const std::optional<QJsonObject> alarm = objectOf(payload);
    if (!alarm || !alarm->contains(QLatin1String("rule"))) {
        ++r.unreadable;
        addEvent(r, {nowMs, QStringLiteral("unreadable"), QStringLiteral("an alarm message that was no rule violation")});
        return;
    }
    ++r.violations;
    r.lastRule = textOf(alarm->value(QLatin1String("rule")));
    QString text = QStringLiteral("rule %1 broken").arg(r.lastRule);
    const QString line = textOf(alarm->value(QLatin1String("line")));
    if (!line.isEmpty())
        text += QStringLiteral(": ") + line;
    // Rule and line are each cut to 200 already, but the words around them can bring the text to
    // 414 characters; this holds it to 400.
    addEvent(r, {nowMs, QStringLiteral("rule"), text.left(2 * kLongestText)});
}

QStringList LabOverview::rigNames() const {
    QStringList names;
    for (const auto& [name, r] : rigs_)
        names.append(name);
    return names;
}

// An unknown rig gives an empty object. As a const method it cannot use night(), which updates its
// cache, so it calls nightStart() directly.
QJsonObject LabOverview::rigJson(const QString& name, qint64 nowMs) const {
    const auto found = rigs_.find(name);
    if (found == rigs_.end())
        return {};
    const Rig& r = found->second;
    // Counts of an earlier night are none tonight.
    const bool tonight = r.nightMs == nightStart(nowMs);
    QJsonObject rig;
    rig.insert(QStringLiteral("id"), name);
    rig.insert(QStringLiteral("name"), shownName(name));
    // The name may hold escapes of its own, so they are encoded again: "a%2Fb" becomes
    // /rig/a%252Fb, which decodes once to the same key.
    rig.insert(QStringLiteral("page"), QStringLiteral("/rig/") + QString::fromLatin1(QUrl::toPercentEncoding(name)));
    const bool silent = r.lastRecordMs == 0 || nowMs - r.lastRecordMs > kSilentMs;
    // A reported stop wins over silence. An unknown online state is not equal to false, so such a
    // rig is judged by its records alone; an age of exactly 30000 ms still counts as running.
    const QString state = r.online == std::optional<bool>(false) ? QStringLiteral("stopped")
                          : silent                               ? QStringLiteral("silent")
                                                                 : QStringLiteral("running");
    rig.insert(QStringLiteral("state"), state);
    rig.insert(QStringLiteral("online"), r.online ? QJsonValue(*r.online) : QJsonValue());
    rig.insert(QStringLiteral("since"), timeOrNull(r.sinceMs));
    rig.insert(QStringLiteral("device"), r.device);
    rig.insert(QStringLiteral("port"), r.port);
    rig.insert(QStringLiteral("ended"), r.ended);
    const QJsonObject last = r.lastRecord.isEmpty() ? QJsonObject() : objectOf(r.lastRecord).value_or(QJsonObject());
    rig.insert(QStringLiteral("washMode"), textOf(last.value(QLatin1String("wash mode"))));
    rig.insert(QStringLiteral("subMode"), textOf(last.value(QLatin1String("sub-mode"))));
    rig.insert(QStringLiteral("temperature"), textOf(last.value(QLatin1String("temperature"))));
    rig.insert(QStringLiteral("lastRecord"), timeOrNull(r.lastRecordMs));
    rig.insert(QStringLiteral("lastRecordAgeMs"),
               r.lastRecordMs > 0 ? QJsonValue(double(nowMs - r.lastRecordMs)) : QJsonValue());
    rig.insert(QStringLiteral("records"), double(r.records));
    rig.insert(QStringLiteral("gaps"), tonight ? double(r.gaps) : 0.0);
    rig.insert(QStringLiteral("missing"), tonight ? double(r.missing) : 0.0);
    rig.insert(QStringLiteral("violations"), tonight ? double(r.violations) : 0.0);
    rig.insert(QStringLiteral("lastRule"), tonight ? r.lastRule : QString());
    rig.insert(QStringLiteral("unreadable"), double(r.unreadable));
    return rig;
}

QJsonArray LabOverview::rigsJson(qint64 nowMs) const {
    // One listing of the folder for all the rigs.
    std::map<QString, QJsonArray> filesOf;
    const QStringList entries = QDir(dir_).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& file : entries) {
        const QString owner = rigOfFile(file, extension_);
        // Files left by rigs not heard of in this run are passed over.
        if (!owner.isEmpty() && rigs_.count(owner))
            filesOf[owner].append(file);
    }
    QJsonArray rigs;
    for (const auto& [name, r] : rigs_) {
        QJsonObject rig = rigJson(name, nowMs);
        // filesOf[name] makes an empty array for a rig without files, so "files" is present for
        // each rig.
        rig.insert(QStringLiteral("files"), filesOf[name]);
        rigs.append(rig);
    }
    return rigs;
}

// Stored oldest first, returned newest first.
std::vector<LabOverview::Event> LabOverview::latestEvents(const QString& name) const {
    const auto found = rigs_.find(name);
    if (found == rigs_.end())
        return {};
    return {found->second.events.rbegin(), found->second.events.rend()};
}

QStringList LabOverview::files(const QString& name) const {
    QStringList files;
    QString events;
    for (const QString& file : QDir(dir_).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        if (rigOfFile(file, extension_) != name)
            continue;
        // Held back and added after the loop, so that it comes last whatever its place in the
        // sorted names.
        if (file.endsWith(kEventsEnding))
            events = file;
        else
            files.append(file);
    }
    if (!events.isEmpty())
        files.append(events);
    return files;
}

QString LabOverview::newestRecords(const QString& name) const {
    const QStringList all = files(name);
    // '-' sorts before '.', so RIG-20240301-031209.514.csv comes before RIG.csv, and the unstamped
    // file is found first from the end. Among stamped files the fixed-width digits sort by time.
    for (qsizetype i = all.size() - 1; i >= 0; --i)
        if (!all[i].endsWith(kEventsEnding))
            return all[i];
    return {};
}

}  // namespace vantor
