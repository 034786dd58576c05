// Lumaret's own CPU while the virtual module keeps a 4800-baud line full: a shown (offscreen)
// window, its port opened through File > Open Port..., the real event loop for 30 seconds.
// Only this process is measured; the module is a separate program.
#include "main_window.h"
#include "serial_connection.h"
#include "ui_driver.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include <chrono>
#include <ctime>
#include <memory>

namespace {

const QString kSimProgram = QStringLiteral(VANTOR_SIM_PROGRAM);
constexpr auto kMeasured = std::chrono::seconds(30);
constexpr int kWaitMs = 10000;  // start-up guards

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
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
};

bool StartSim(Sim& sim, const QString& portsDir) {
    // Packets are due every 100 ms but take 104 ms on the line, and the noise between them
    // takes more: the line never rests. At 10 x speed the programme moves a second per packet,
    // so every packet changes the captions and every tick repaints.
    sim.process.start(kSimProgram, {QStringLiteral("--ports-dir"), portsDir, QStringLiteral("--interval"),
                                    QStringLiteral("100"), QStringLiteral("--speed"), QStringLiteral("10"),
                                    QStringLiteral("--noise")});
    if (!sim.process.waitForStarted(kWaitMs))
        return false;
    while (!sim.process.canReadLine() && sim.process.waitForReadyRead(kWaitMs)) {
    }
    static const QRegularExpression said(QStringLiteral("^vantor-sim: virtual module on COM(\\d+) "));
    const auto m = said.match(QString::fromLocal8Bit(sim.process.readLine()));
    sim.number = m.hasMatch() ? m.captured(1).toInt() : 0;
    return sim.number > 0;
}

// As a user opens it: the menu, the arrows up to the number, Open.
bool OpenThroughDialog(frmDebugView& w, int number) {
    testing::WhenModal<frmCommSelect> onDialog([number](frmCommSelect* d) {
        for (int n = d->updnComPort->Value(); n < number; ++n)
            QTest::mouseClick(d->updnComPort->upButton(), Qt::LeftButton);
        QTest::mouseClick(d->cmdOpen, Qt::LeftButton);
    });
    return testing::ChooseMenu(w, w.mnuFile, w.mnuFileOpen) && onDialog.handled() && w.MSComm1.PortOpen();
}

void BM_MonitorCpuAtLineRate(benchmark::State& state) {
    testing::TempPaths temp;
    Sim sim;
    if (!StartSim(sim, temp.paths.portsDir)) {
        state.SkipWithError("vantor-sim did not start");
        return;
    }
    auto window = std::make_unique<frmDebugView>(temp.paths);
    frmDebugView& w = *window;
    w.show();
    if (!QTest::qWaitForWindowExposed(&w) || !OpenThroughDialog(w, sim.number)) {
        state.SkipWithError("the port did not open");
        return;
    }

    // Every packet at this pace differs from the one before (W1 counts programme seconds), so
    // a changed image after a tick is one decoded packet.
    long packets = 0;
    lumaret::RegisterImage last = w.image;
    QObject::connect(&w.Timer1, &TickTimer::timeout, &w, [&] {
        if (w.image != last) {
            last = w.image;
            ++packets;
        }
    });
    // Measured from the first decoded packet on, so start-up is not in the figure.
    if (!QTest::qWaitFor([&] { return packets > 0; }, kWaitMs)) {
        state.SkipWithError("no packet decoded");
        return;
    }

    for (auto _ : state) {
        packets = 0;
        QEventLoop loop;
        QTimer::singleShot(kMeasured, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = ProcessCpuSeconds();
        loop.exec();
        const double cpu = ProcessCpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
        state.counters["cpu_s"] = cpu;
        state.counters["packets"] = double(packets);
        state.counters["packets_per_s"] = double(packets) / wall;
    }
    if (!w.MSComm1.PortOpen())
        state.SkipWithError("the port closed during the run");
}
BENCHMARK(BM_MonitorCpuAtLineRate)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
