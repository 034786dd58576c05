/*
 * Drives a live log from the Qt event loop: the source's signals lead to reads that go to the
 * pipeline, while losses and returns become lines on standard error and events among the records.
 * The pipeline's answers pass through goOnIf, which ends the run once the outputs can take no
 * more. status_ is the switch the handlers share: negative while the run goes on, set once by
 * finishWith, and asked before more is read or a lost source is awaited. The pipeline has to have
 * begun before the loop hands it bytes, so run does that first.
 */
#include "live_log.h"

#include "event_line.h"
#include "events_file_sink.h"
#include "record_publisher.h"
#include "signal_pipe.h"
#include "timed_capture.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vantor {

namespace {

// How often a silence of the line is looked for.
constexpr int kSilenceCheckMs = 500;

}  // namespace

// The clock in ending must already be running, as the tally takes its starting point from it here.
// The application, source, pipeline, outputs and events are only referred to, so they have to
// outlive this object.
LiveLog::LiveLog(QCoreApplication& app, LineSource& source, PacketPipeline& pipeline, const LogOutputs& outputs,
                 const EventsFileSink* events, Ending ending, QObject* parent)
    : QObject(parent),
      app_(app),
      source_(source),
      pipeline_(pipeline),
      outputs_(outputs),
      events_(events),
      ending_(ending),
      tally_(source.name(), source.device(), ending.sinceStart.elapsed()) {
    // A silence sends no signal, so the tally is asked on a timer.
    connect(&silenceCheck_, &QTimer::timeout, this, [this] { tell(tally_.check(ending_.sinceStart.elapsed())); });
    silenceCheck_.start(kSilenceCheckMs);
    connect(&source_, &LineSource::received, this, &LiveLog::take);
    connect(&source_, &LineSource::lost, this, &LiveLog::lose);
    connect(&source_, &LineSource::returned, this, &LiveLog::returned);
    connect(&source_, &LineSource::otherDevice, this, &LiveLog::otherDevice);
    connect(&source_, &LineSource::notOpenedYet, this, [this](const QString& reason) {
        std::fprintf(stderr, "vantor-log: %s is back but cannot be opened yet: %s\n", qPrintable(source_.name()),
                     qPrintable(reason));
    });
    connect(&source_, &LineSource::notReached, this, &LiveLog::notReached);
    connect(&source_, &LineSource::warning, this,
            [](const QString& text) { std::fprintf(stderr, "vantor-log: warning: %s\n", qPrintable(text)); });
    connect(&source_, &LineSource::refused, this,
            [this](const QString& why) { endOnRefusal(QStringLiteral("%1 refused: %2").arg(source_.name(), why)); });
}

int LiveLog::run(const vantor::core::SignalPipe& stopSignals, RecordPublisher* publisher) {
    goOnIf(pipeline_.begin());
    connect(&stopSignals, &vantor::core::SignalPipe::caught, this, [this] { end(0); });
    // The time already spent comes off: with 60000 ms asked for and 1500 gone, the timer gets
    // 58500. A duration already used up gives 0, which ends the run on an early pass of the loop.
    if (ending_.durationMillis)  // from the start, a wait for the network source included
        QTimer::singleShot(
            std::chrono::milliseconds(std::max<std::int64_t>(0, *ending_.durationMillis - ending_.sinceStart.elapsed())), this,
            [this] { end(0); });
    if (publisher)
        connect(publisher, &RecordPublisher::refused, this, &LiveLog::endOnRefusal);
    // Asked after the connect above, so a signal is seen either here or by the slot.
    if (stopSignals.wasCaught())  // a signal before the connection was there
        return 0;
    // exit() has no effect before exec(), so a status set by begin has to be honoured here or the
    // loop would run on.
    if (status_ >= 0)  // the header could not be written
        return status_;
    if (source_.isNetwork())
        take();  // what came while the first connection was being made
    const int code = app_.exec();
    pipeline_.close();
    return code;
}

void LiveLog::take() {
    if (status_ >= 0 || !source_.isOpen())
        return;
    // An empty read leaves before the tally, so it does not count as the line speaking.
    const QByteArray bytes = source_.readAll();
    if (bytes.isEmpty())
        return;
    tell(tally_.arrived(std::uint64_t(bytes.size()), ending_.sinceStart.elapsed()));
    goOnIf(pipeline_.take(std::string_view(bytes.constData(), std::size_t(bytes.size())), vantor::core::utcMicrosNow()));
}

// The last packet before the end has no character after it: decoded all the same.
void LiveLog::end(int code) {
    // Reading what still waits may itself end the run through goOnIf; its status then stands and
    // no summary is told.
    take();
    if (status_ >= 0)
        return;
    goOnIf(pipeline_.finish());
    // Counted after finish, so that the packet it completes is in the summary.
    tally_.logged(pipeline_.packets());
    if (!ending_.quiet)
        std::fprintf(stderr, "vantor-log: %s\n", qPrintable(tally_.summary(ending_.sinceStart.elapsed())));
    // A failed output turns any code into 1, a refusal's 2 included.
    finishWith(failedAny() ? 1 : code);
}

void LiveLog::lose(const QString& reason) {
    const QString& name = source_.name();
    if (!ending_.resume) {
        std::fprintf(stderr, "vantor-log: %s (%s) went away: %s\n", qPrintable(name), qPrintable(source_.device()),
                     qPrintable(reason));
        end(1);
        return;
    }
    std::fprintf(stderr, "vantor-log: %s (%s) went away: %s; waiting for it to come back (Ctrl-C ends)\n", qPrintable(name),
                 qPrintable(source_.device()), qPrintable(reason));
    // The pipeline hears of the loss before the gap event is written. lostAt_ is both that event's
    // time and the start of the gap that returned measures. If either write ends the run, the
    // source is not awaited.
    goOnIf(pipeline_.lineLost());
    tally_.lost(ending_.sinceStart.elapsed());
    lostAt_ = vantor::core::utcMicrosNow();
    goOnIf(pipeline_.event(eventLine("gap", lostAt_, name, source_.device(), {{"reason", jsonText(reason)}})));
    if (status_ < 0)
        source_.awaitReturn();
}

void LiveLog::returned() {
    if (status_ >= 0)
        return;
    // Forgotten on return, so the same reason is told again after a later loss.
    netProblem_.clear();
    tally_.back(source_.device(), ending_.sinceStart.elapsed());
    const std::int64_t now = vantor::core::utcMicrosNow();
    // Microseconds to seconds: lost at 10000000 and back at 12500000 is 2.5 s, written as 2.500 in
    // the event.
    const double gapSeconds = double(now - lostAt_) / 1e6;
    std::fprintf(stderr, "vantor-log: %s (%s) is back after %.1f s; logging on\n", qPrintable(source_.name()),
                 qPrintable(source_.device()), gapSeconds);
    goOnIf(pipeline_.event(eventLine("resume", now, source_.name(), source_.device(),
                                     {{"gap s", QByteArray::number(gapSeconds, 'f', 3).toStdString()}})));
    // Read only now, so that these bytes follow the resume event.
    take();
}

void LiveLog::otherDevice(const vantor::core::PortIdentity& other) {
    const vantor::core::PortIdentity& identity = source_.identity();
    std::fprintf(stderr,
                 "vantor-log: %s now leads to another device (%s), not the one logged (%s); it is not opened, the wait goes "
                 "on\n",
                 qPrintable(source_.name()), qPrintable(other.words()), qPrintable(identity.words()));
    // lostAt_ stays as it is: the gap still counts from the first loss.
    goOnIf(pipeline_.event(eventLine("other device", vantor::core::utcMicrosNow(), source_.name(), other.device,
                                     {{"seen", jsonText(other.words())}, {"waiting for", jsonText(identity.words())}})));
}

// A network source tries again by itself; each new reason is told once.
void LiveLog::notReached(const QString& why) {
    if (why != netProblem_)
        std::fprintf(stderr, "vantor-log: %s cannot be reached yet: %s; trying again (Ctrl-C ends)\n",
                     qPrintable(source_.name()), qPrintable(why));
    netProblem_ = why;
}

void LiveLog::endOnRefusal(const QString& message) {
    std::fprintf(stderr, "vantor-log: %s\n", qPrintable(message));
    end(2);
}

void LiveLog::goOnIf(bool going) {
    // A reader that went away is a normal end, 0, but only when no output failed; everything else
    // gives 1.
    if (!going)
        finishWith(outputs_.readerGone() && !failedAny() ? 0 : 1);
}

void LiveLog::tell(const std::optional<QString>& text) {
    if (text)
        std::fprintf(stderr, "vantor-log: %s\n", qPrintable(*text));
}

bool LiveLog::failedAny() const { return outputs_.failed() || (events_ && events_->failed()); }

void LiveLog::finishWith(int code) {
    // The first code wins; later calls change nothing.
    if (status_ < 0) {
        status_ = code;
        app_.exit(code);
    }
}

}  // namespace vantor
