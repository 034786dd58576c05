// The companion programs as processes, for the tests that run them for real: their output
// gathered as it comes, waits bounded in count and time that keep the test's own event loop
// going (a test's broker subscriber receives meanwhile), and the CPU a process has used.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <signal.h>

namespace testing {

constexpr int kToolWaitMs = 20000;  // only a guard against a hang

struct Tool {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString out;
    QString err;

    // Offscreen, so that vantor-plot's window needs no display; an environment the test set
    // is kept.
    void start(const QString& program, const QStringList& arguments) {
        QProcessEnvironment environment = process->processEnvironment();
        if (environment.isEmpty())
            environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(environment);
        process->start(program, arguments);
        process->waitForStarted(kToolWaitMs);
    }
    void gather() {
        out += QString::fromLocal8Bit(process->readAllStandardOutput());
        err += QString::fromLocal8Bit(process->readAllStandardError());
    }
    // Waits until text has appeared `times` times on standard output or error.
    bool waitFor(const QString& text, int times = 1) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 100000 && clock.elapsed() < kToolWaitMs; ++i) {
            gather();
            if (out.count(text) + err.count(text) >= times)
                return true;
            if (process->state() == QProcess::NotRunning) {
                gather();
                return out.count(text) + err.count(text) >= times;
            }
            process->waitForReadyRead(10);
            QCoreApplication::processEvents();
        }
        return false;
    }
    void signal(int number) const { ::kill(pid_t(process->processId()), number); }
    // Waits for the end; the exit status, or -1.
    int finish() {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 100000 && process->state() != QProcess::NotRunning && clock.elapsed() < kToolWaitMs; ++i) {
            process->waitForFinished(10);
            QCoreApplication::processEvents();
        }
        if (process->state() != QProcess::NotRunning || process->exitStatus() != QProcess::NormalExit)
            return -1;
        gather();
        return process->exitCode();
    }
    ~Tool() {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(kToolWaitMs);
        }
    }
};

// A program run to its end as it is, without a test environment: the exit status (-1 when it
// crashed or did not end within a minute, then killed) and everything it wrote.
struct Finished {
    int exitCode = -1;
    QByteArray out, err;
};

inline Finished runToEnd(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    Finished r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// CPU time (user and system) a process has used, in clock ticks; -1 when it cannot be read.
inline long long cpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The program's name, in parentheses, may hold blanks: count fields after it.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

}  // namespace testing
