// A live log's run: the source's reads handed to the pipeline as they come, its losses and
// returns told on standard error and as events, until Ctrl-C, --duration, the source gone
// for good (--no-resume), a refusal or outputs that can take nothing more end it.
#pragma once

#include "line_source.h"
#include "live_tally.h"
#include "log_outputs.h"
#include "packet_pipeline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <optional>

namespace vantor::core {
class SignalPipe;
}

namespace vantor {

class EventsFileSink;
class RecordPublisher;

class LiveLog : public QObject {
    Q_OBJECT
public:
    struct Ending {
        bool resume = true;                          // a lost source is waited for
        std::optional<std::int64_t> durationMillis;  // from sinceStart
        QElapsedTimer sinceStart;
        bool quiet = false;  // no summary line at the end
    };

    // The pipeline's file sinks write to outputs, its events to events (null: none).
    LiveLog(QCoreApplication& app, LineSource& source, PacketPipeline& pipeline, const LogOutputs& outputs,
            const EventsFileSink* events, Ending ending, QObject* parent = nullptr);

    // Runs until the end; the exit status. publisher: its refusal ends the run too.
    int run(const vantor::core::SignalPipe& stopSignals, RecordPublisher* publisher);

private:
    void take();
    void end(int code);
    void lose(const QString& reason);
    void returned();
    void otherDevice(const vantor::core::PortIdentity& other);
    void notReached(const QString& why);
    void endOnRefusal(const QString& message);
    // After a sink's write: outputs that can take nothing more end the run.
    void goOnIf(bool going);
    void finishWith(int code);
    // A sentence of the tally's, when it has one.
    static void tell(const std::optional<QString>& text);
    // Some output stopped on an error.
    bool failedAny() const;

    QCoreApplication& app_;
    LineSource& source_;
    PacketPipeline& pipeline_;
    const LogOutputs& outputs_;
    const EventsFileSink* events_;
    Ending ending_;
    int status_ = -1;  // set once the run is over
    std::int64_t lostAt_ = 0;
    // Silences of the line, its returns and the closing count, on the steady clock of sinceStart.
    LiveTally tally_;
    QTimer silenceCheck_;
    QString netProblem_;  // the last reason told why the network source cannot be reached
};

}  // namespace vantor
