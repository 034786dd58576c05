/*
 * Starts a network source and blocks in a local event loop until a signal of the source, a stop
 * signal or the deadline ends the wait. The handlers store the outcome in a local variable and
 * quit the loop. On Open the source is left running; every other outcome reached after the start
 * stops it.
 */
#include "first_connection.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace vantor {

FirstConnection awaitFirstConnection(NetworkSource& source, const vantor::core::SignalPipe& stop, bool retry,
                                     std::optional<std::int64_t> withinMs, QString* reason) {
    if (stop.wasCaught())
        return FirstConnection::Stopped;
    QEventLoop loop;
    // Stays Stopped unless a handler changes it, which is why the stop signal and the deadline
    // need only quit the loop.
    FirstConnection result = FirstConnection::Stopped;
    QString told;
    const QMetaObject::Connection opened = QObject::connect(&source, &NetworkSource::opened, &loop, [&] {
        result = FirstConnection::Open;
        loop.quit();
    });
    const QMetaObject::Connection notReached = QObject::connect(&source, &NetworkSource::notReached, &loop,
                                                                [&](const QString& why, int) {
        if (!retry) {
            source.stop();
            *reason = why;
            result = FirstConnection::Failed;
            loop.quit();
            return;
        }
        if (why != told)
            std::fprintf(stderr, "vantor-log: cannot reach %s: %s; trying again, less often up to every %d s (Ctrl-C ends)\n",
                         qPrintable(source.name()), qPrintable(why), NetworkSource::kLongestRetryMs / 1000);
        told = why;
    });
    const QMetaObject::Connection refused = QObject::connect(&source, &NetworkSource::refused, &loop, [&](const QString& why) {
        source.stop();
        *reason = why;
        result = FirstConnection::Refused;
        loop.quit();
    });
    QObject::connect(&stop, &vantor::core::SignalPipe::caught, &loop, &QEventLoop::quit);
    QTimer deadline;
    if (withinMs) {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        // The timer takes an int, so a wait of 3000000000 ms is cut to 2147483647.
        deadline.start(int(std::min<std::int64_t>(*withinMs, std::numeric_limits<int>::max())));
    }
    source.start();
    // A handler may already have run inside start, and a quit before exec has no effect, so the
    // loop would then wait for nothing.
    if (result == FirstConnection::Stopped && !stop.wasCaught())
        loop.exec();
    // Disconnected before the source is stopped below, so that nothing it emits while stopping can
    // change the result.
    QObject::disconnect(opened);
    QObject::disconnect(notReached);
    QObject::disconnect(refused);
    if (result == FirstConnection::Stopped)
        source.stop();
    return result;
}

}  // namespace vantor
