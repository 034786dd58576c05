// Lumaret's own CPU per second of stream, at 4800 baud, with its window shown: on the
// platform QT_QPA_PLATFORM names (offscreen by default; xcb on an X server such as Xvfb for
// what a desktop costs). Two streams:
// - busy: DEBUG packets back to back, every register changed in every packet, the worst a
//   module can send;
// - programme: the virtual module's wash programme, a packet every 250 ms, a few registers
//   moving at a time.
// Two more rows tell the busy figure's parts apart: the busy stream with the window hidden
// (everything but painting), and a silent line (the port open, nothing arriving). Two last rows
// are no monitor at all, in a window of the monitor's size, for what the toolkit alone costs
// on this platform: its floor, one 8 x 8 square repainted at the busy stream's packet rate
// with nothing received, the least any monitor built on it does; and a bare serial port, the
// busy stream read by a QSerialPort as it arrives and the square repainted per packet, as a
// general serial terminal reads it.
// The port is opened through File > Open Port... as a user does. The module is a separate
// program, so only the monitor's process is measured. Written against the window's menus
// and object names only, so the same file measures an older build for comparison.
#include "debug_view_window.h"
#include "decoder.h"
#include "monitor_driver.h"
#include "random_image.h"
#include "toolkit_floor.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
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
// 4800 baud, ten bits a character (start, eight data, stop): 9.6 packets a second, one
// every 104 ms.
constexpr double kPacketsPerSecond = 4800.0 / 10 / vantor::core::kPacketLength;
constexpr int kWaitMs = 10000;  // start-up guards

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Packets whose every byte differs from the packet before: every caption changes on every one.
QByteArray busyStream(std::size_t packets) {
    std::mt19937 rng(11);
    vantor::core::RegisterImage image = randomImage(rng);
    QByteArray bytes;
    for (std::size_t i = 0; i < packets; ++i) {
        for (auto& b : image.portBytes)
            b = std::uint8_t(b + 1 + rng() % 255);
        for (auto& b : image.regBytes)
            b = std::uint8_t(b + 1 + rng() % 255);
        vantor::core::assembleWords(image);
        bytes += vantor::core::encodePacket(image);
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
            // More than the run needs.
            const QByteArray stream = busyStream(std::size_t(kPacketsPerSecond * double(kMeasured.count() + 20)));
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

// Packets counted as whole lengths of bytes: the bare port decodes nothing.
struct FloorReader {
    QSerialPort port;
    qint64 bytes = 0;
    bool open(const QString& device, bench::Square* square) {
        port.setPortName(device);
        if (!port.open(QIODevice::ReadOnly))
            return false;
        port.setBaudRate(4800);
        QObject::connect(&port, &QSerialPort::readyRead, [this, square] {
            const qint64 before = bytes / vantor::core::kPacketLength;
            bytes += port.readAll().size();
            if (bytes / vantor::core::kPacketLength != before)
                square->next();
        });
        return true;
    }
};

void BM_MonitorCpu(benchmark::State& state) {
    enum Stream { kBusy, kProgramme, kBusyHidden, kSilent, kToolkitFloor, kBarePort, kBusyPaused };
    const auto stream = Stream(state.range(0));
    const bool busy = stream != kProgramme;
    QTemporaryDir root;
    const QDir dir(root.path());
    for (const char* sub : {"program", "config", "ports"})
        dir.mkdir(QString::fromLatin1(sub));
    const lumaret::LumaretPaths paths{dir.filePath("program"), dir.filePath("config"), dir.filePath("ports")};
    Sim sim;
    if (!sim.start(paths.portsDir, busy, stream == kSilent)) {
        state.SkipWithError("vantor-sim did not start");
        return;
    }
    auto window = std::make_unique<lumaret::DebugViewWindow>(paths);
    lumaret::DebugViewWindow& w = *window;
    const bool toolkitOnly = stream == kToolkitFloor || stream == kBarePort;
    std::unique_ptr<bench::FloorWindow> floor;
    FloorReader floorReader;
    QTimer packetClock;
    if (toolkitOnly) {
        floor = std::make_unique<bench::FloorWindow>();
        if (!floor->show(w.size())) {
            state.SkipWithError("the window did not show");
            return;
        }
        bench::Square* square = floor->square;
        if (stream == kToolkitFloor) {
            packetClock.setTimerType(Qt::PreciseTimer);
            packetClock.setInterval(int(1000 / kPacketsPerSecond));
            QObject::connect(&packetClock, &QTimer::timeout, square, &bench::Square::next);
            packetClock.start();
        } else if (!floorReader.open(QDir(paths.portsDir).filePath(QStringLiteral("COM%1").arg(sim.number)), square)) {
            state.SkipWithError("the port did not open");
            return;
        }
    } else {
        w.show();
        if (!QTest::qWaitForWindowExposed(&w) || !bench::openThroughDialog(w, sim.number)) {
            state.SkipWithError("the port did not open");
            return;
        }
    }
    const QString openTitle = w.windowTitle();
    // Settle: the first packets and the first full repaint are not part of the figure.
    QTest::qWait(2000);
    if (stream == kBusyHidden)
        w.hide();
    // Paused: recording goes on, the shown packet stays.
    if (stream == kBusyPaused) {
        QAction* pause = w.findChild<QAction*>(QStringLiteral("pauseAction"));
        if (!pause) {
            state.SkipWithError("no pause");
            return;
        }
        pause->trigger();
        if (!pause->isChecked()) {
            state.SkipWithError("did not pause");
            return;
        }
    }

    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(kMeasured, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = processCpuSeconds();
        const qint64 bytes0 = floorReader.bytes;
        loop.exec();
        const double cpu = processCpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
        state.counters["cpu_ms_per_stream_s"] = 1000.0 * cpu / wall;
        if (stream == kBarePort)
            state.counters["packets_per_s"] = double(floorReader.bytes - bytes0) / vantor::core::kPacketLength / wall;
    }
    if (w.windowTitle() != openTitle || (stream == kBarePort && !floorReader.port.isOpen()))
        state.SkipWithError("the port closed during the run");
    const char* labels[] = {"busy stream, ",
                            "wash programme, ",
                            "busy stream, window hidden, ",
                            "silent line, ",
                            "toolkit floor (one square per packet time), ",
                            "bare serial port (busy stream, one square per packet), ",
                            "busy stream, paused, "};
    state.SetLabel(labels[stream] + QGuiApplication::platformName().toStdString());
}
// programme: 0 busy, 1 wash programme, 2 busy with the window hidden, 3 silent line,
// 4 the toolkit's floor, 5 a bare serial port, 6 busy while paused.
BENCHMARK(BM_MonitorCpu)->ArgName("programme")->DenseRange(0, 6)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
