// A lab's records collected from a broker: every rig's BASE/records that a topic filter
// matches (lab/+/records) into one file per rig in a folder, named by the rig's topic level
// (RigFileName), as CSV or JSON Lines, rotated as a local log is. The session is persistent
// at QoS 1, so what the rigs sent while the collector or the broker was away comes when both
// are back; a message that comes twice (QoS 1 may redeliver) is dropped by its sequence
// number, and a hole in the numbers is written down as an event (RecordSequence). A record no
// real rig could have sent yet (a run ahead of the clock, a leap in the numbers) goes to a
// hidden .RIG.quarantine.jsonl instead and moves nothing. A rig that starts publishing later
// gets its file when its first record comes, as long as the open-file limit leaves room for
// it. Each rig's last run and sequence number are kept in a hidden .RIG.seq beside its files,
// in step with the records (RigStateFile), so that a collector started again, even after a
// kill, drops a duplicate of what it wrote before and tells only the holes there are.
#pragma once

#include "flat_json_object.h"
#include "influx_writer.h"
#include "mqtt_client.h"
#include "output_file.h"
#include "record_formatter.h"
#include "record_sequence.h"
#include "rig_state_file.h"
#include "source_address.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vantor::core {
class SignalPipe;
}

namespace vantor {

class LabCollector : public QObject {
    Q_OBJECT
public:
    struct Layout {
        QString dir;
        OutputFormat format = OutputFormat::Csv;
        std::optional<std::int64_t> rotateBytes;
        std::optional<std::int64_t> rotateMillis;
        // Also every record written to this store, the rig tagged as its topic names it.
        std::optional<InfluxSettings> influx;
        QString serve;  // ADDRESS:PORT of the lab's page (LabServer), empty for none
    };

    // settings: the broker and the client id, its session made persistent here.
    LabCollector(MqttSettings settings, const QString& address, const QString& topicFilter, Layout layout,
                 QObject* parent = nullptr);
    ~LabCollector() override;

    bool start(QString* error);
    // Ends the session cleanly (the broker keeps it for the next start) and closes the files.
    void stop();

    // Collects until Ctrl-C (stopSignals) or durationMillis, then says what came (unless
    // quiet); the exit status: 0, 1 when a rig's file could not be written, 2 when the broker
    // refuses the credentials.
    static int run(QCoreApplication& app, const vantor::core::SignalPipe& stopSignals, const MqttSettings& settings,
                   const vantor::core::SourceAddress& address, Layout layout, std::optional<std::int64_t> durationMillis,
                   bool quiet);

    // The rig a topic belongs to (the levels the filter's + stand for, joined by -), escaped
    // one-to-one as a file name (RigFileName); empty when the topic is not one the filter
    // matches.
    static QString rigOf(const QString& filter, const QString& topic);
    // The same rig as its topic names it: those levels joined by '/', unescaped.
    static QStringList rigLevels(const QString& filter, const QString& topic);
    // How many rigs a collector takes with openFiles descriptors: two files each are kept
    // open (the records and the state), and kReservedFiles are left for everything else.
    static constexpr int kReservedFiles = 32;
    static std::size_t rigsFor(std::uint64_t openFiles);
    // Raises the soft limit on open files to the hard one; the soft limit then.
    static std::uint64_t raiseOpenFileLimit();
    std::size_t rigLimit() const { return rigLimit_; }
    // The summary line at the end.
    QString summary() const;

signals:
    // The broker will not take these credentials, or an output cannot be written: the run ends.
    void failed(const QString& reason, int status);
    // For the lab's page: a record written, a hole in a rig's numbers, a BASE/status or
    // BASE/alarms message (followed only while the page is served).
    void recordWritten(const QString& rig, const QByteArray& payload);
    void recordsMissing(const QString& rig, quint64 records);
    void statusReceived(const QString& rig, const QByteArray& payload);
    void alarmReceived(const QString& rig, const QByteArray& payload);

private:
    struct Rig;

    void received(const QString& topic, const QByteArray& payload);
    Rig* rig(const QString& name);
    void writeEvent(Rig& rig, const std::string& line);
    void quarantine(Rig& rig, const QString& topic, const QByteArray& payload, RecordSequence::Verdict verdict,
                    std::uint64_t run, std::uint64_t seq);
    void settleState();

    void writeToStore(const QString& topic, const std::vector<FlatJsonField>& fields, std::int64_t now);

    MqttClient client_;
    std::unique_ptr<InfluxWriter> influx_;
    QString address_;
    QString filter_;
    QString statusFilter_;  // the records' siblings, while the page is served
    QString alarmsFilter_;
    Layout layout_;
    std::map<QString, std::unique_ptr<Rig>> rigs_;
    std::uint64_t records_ = 0;
    std::uint64_t duplicates_ = 0;
    std::uint64_t missing_ = 0;
    std::uint64_t malformed_ = 0;
    std::uint64_t quarantined_ = 0;
    std::uint64_t refused_ = 0;    // records of rigs beyond the limit
    std::uint64_t unwritten_ = 0;  // records of rigs whose file cannot be written
    std::size_t rigLimit_ = 0;
    int longestName_ = 0;  // the longest rig name a file name takes with its endings
    bool limitTold_ = false;
    bool unseenQuarantineTold_ = false;  // a record ahead of the clock for a rig not seen before
    bool everConnected_ = false;
};

}  // namespace vantor
