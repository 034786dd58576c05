// Lumaret's own CPU per second of stream, at 4800 baud, with its window shown: on the
// platform QT_QPA_PLATFORM names (offscreen by default; xcb on an X server such as Xvfb for
// what a desktop costs). Two streams:
// - busy: DEBUG packets back to back, every register changed in every packet, the worst a
//   module can send;
// - programme: the virtual module's wash programme, a packet every 250 ms, a few registers
//   moving at a time.
// Two more rows tell the busy figure's parts apart: the busy stream with the window hidden
// (everything but painting), and a silent line (the port open, nothing arriving).
// The port is opened through File > Open Port... as a user does. The module is a separate
// program, so only the monitor's process is measured. Written against the window's menus
// and object names only, so the same file measures an older build for comparison.
#include "decoder.h"
#include "main_window.h"
#include "monitor_driver.h"
#include "random_image.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <ctime>
#include <memory>
#include <random>

namespace {

const QString kSimProgram = QStringLiteral(VANTOR_SIM_PROGRAM);
constexpr auto kMeasured = std::chrono::seconds(30);
constexpr int kWaitMs = 10000;  // start-up guards

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Packets whose every byte differs from the packet before: every caption changes on every one.
QByteArray BusyStream(std::size_t packets) {
    std::mt19937 rng(11);
    lumaret::RegisterImage image = RandomImage(rng);
    QByteArray bytes;
    for (std::size_t i = 0; i < packets; ++i) {
        for (auto& b : image.portBytes)
            b = std::uint8_t(b + 1 + rng() % 255);
        for (auto& b : image.regBytes)
            b = std::uint8_t(b + 1 + rng() % 255);
        lumaret::AssembleWords(image);
        bytes += lumaret::EncodePacket(image);
    }
    return bytes;
}

// The module, stopped however the run ends.
struct Sim {
    QProcess process;
    int number = 0;
    ~Sim() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    bool start(const QString& portsDir, bool busy, bool silent = false) {
        QStringList args{QStringLiteral("--ports-dir"), portsDir};
        if (busy)
            args << QStringLiteral("--replay") << QStringLiteral("-");  // paced at line rate; stdin stays open
        process.start(kSimProgram, args);
        if (!process.waitForStarted(kWaitMs))
            return false;
        if (busy) {
            // More than the run needs: 4800 baud carries 9.6 packets a second.
            const QByteArray stream = BusyStream(std::size_t(9.6 * (kMeasured.count() + 20)));
            if (!silent)
                process.write(stream);
        }
        while (!process.canReadLine() && process.waitForReadyRead(kWaitMs)) {
        }
        static const QRegularExpression said(QStringLiteral("on COM(\\d+)"));
        const auto m = said.match(QString::fromLocal8Bit(process.readLine()));
        number = m.hasMatch() ? m.captured(1).toInt() : 0;
        return number > 0;
    }
};

void BM_MonitorCpu(benchmark::State& state) {
    enum Stream { kBusy, kProgramme, kBusyHidden, kSilent };
    const auto stream = Stream(state.range(0));
    const bool busy = stream != kProgramme;
    QTemporaryDir root;
    const QDir dir(root.path());
    for (const char* sub : {"program", "config", "ports"})
        dir.mkdir(QString::fromLatin1(sub));
    const LumaretPaths paths{dir.filePath("program"), dir.filePath("config"), dir.filePath("ports")};
    Sim sim;
    if (!sim.start(paths.portsDir, busy, stream == kSilent)) {
        state.SkipWithError("vantor-sim did not start");
        return;
    }
    auto window = std::make_unique<frmDebugView>(paths);
    frmDebugView& w = *window;
    w.show();
    if (!QTest::qWaitForWindowExposed(&w) || !bench::OpenThroughDialog(w, sim.number)) {
        state.SkipWithError("the port did not open");
        return;
    }
    const QString openTitle = w.windowTitle();
    // Settle: the first packets and the first full repaint are not part of the figure.
    QTest::qWait(2000);
    if (stream == kBusyHidden)
        w.hide();

    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(kMeasured, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = ProcessCpuSeconds();
        loop.exec();
        const double cpu = ProcessCpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
        state.counters["cpu_ms_per_stream_s"] = 1000.0 * cpu / wall;
    }
    if (w.windowTitle() != openTitle)
        state.SkipWithError("the port closed during the run");
    const char* labels[] = {"busy stream, ", "wash programme, ", "busy stream, window hidden, ", "silent line, "};
    state.SetLabel(labels[stream] + QGuiApplication::platformName().toStdString());
}
// programme: 0 busy, 1 wash programme, 2 busy with the window hidden, 3 silent line.
BENCHMARK(BM_MonitorCpu)
    ->ArgName("programme")
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
