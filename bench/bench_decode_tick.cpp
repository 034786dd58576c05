// Cost of one decode tick of the main window: decode a packet, refresh the captions, run the
// pending-events pass (which repaints what changed) and update the status panel. The window
// is opened on a pty through its menu; its timer is stopped and each tick is given by the
// benchmark through the timer's own signal, on packets already waiting in the buffer.
// Beside it, the toolkit's floor for a tick: one 8 x 8 square repainted and the same pass,
// in a window of the monitor's size, the least a tick that shows anything costs here.
#include "debug_view_window.h"
#include "decoder.h"
#include "monitor_driver.h"
#include "pseudo_terminal.h"
#include "random_image.h"
#include "register_text.h"
#include "simulation.h"
#include "tick_timer.h"
#include "toolkit_floor.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

using namespace lumaret;
using namespace vantor::core;

namespace {

// Packets fed per refill: well inside what a pty holds.
constexpr int kBatch = 40;

// A window whose files all live in a temporary folder, its port open on a pty linked as COM1.
struct OpenWindow {
    QTemporaryDir dir;
    vantor::PseudoTerminal pty;
    std::unique_ptr<lumaret::DebugViewWindow> window;
    lumaret::TickTimer* timer = nullptr;
    QString error;

    OpenWindow(bool shown, int mode) {
        if (!dir.isValid() || !pty.isOpen()) {
            error = QStringLiteral("no temporary folder or pty: ") + pty.error();
            return;
        }
        const QDir root(dir.path());
        for (const char* sub : {"program", "config", "ports"})
            root.mkdir(QString::fromLatin1(sub));
        const lumaret::LumaretPaths paths{root.filePath("program"), root.filePath("config"), root.filePath("ports")};
        QFile::link(pty.slavePath(), QDir(paths.portsDir).filePath(QStringLiteral("COM1")));

        window = std::make_unique<lumaret::DebugViewWindow>(paths);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()) || !bench::openThroughDialog(*window, 1)) {
            error = QStringLiteral("the port did not open");
            return;
        }
        const char* view[] = {"decimalAction", "hexadecimalAction", "binaryAction"};
        window->findChild<QAction*>(QLatin1String(view[mode]))->trigger();
        timer = window->findChild<lumaret::TickTimer*>(QStringLiteral("tickTimer"));
        if (!timer) {
            error = QStringLiteral("no tick timer");
            return;
        }
        timer->stop();
        if (!shown)
            window->hide();
        QCoreApplication::processEvents();
    }

    // Puts packets on the line and lets the receive event take them into the buffer.
    void feed(const QByteArray& bytes) {
        pty.write(bytes);
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(1);
        }
    }
};

// Counts paint events, to tell a repaint of the changed captions from one of the whole window.
class PaintCounter : public QObject {
public:
    long paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Distinct random images in turn, so every tick changes every caption and flag: the worst case.
// So many that a word seldom shows the same value twice, as on a busy line. Or consecutive
// DEBUG packets of the virtual module's wash programme, 250 ms apart: what a module really
// sends, where a tick changes only the registers that moved.
std::vector<QByteArray> packetStream(bool programme) {
    std::vector<QByteArray> packets(programme ? 16 : 4096);
    if (programme) {
        vantor::WashProgramme wash;
        for (std::size_t i = 0; i < packets.size(); ++i)
            packets[i] = encodePacket(wash.step(vantor::Millis(20 * 60 * 1000 + 250 * i)));
        return packets;
    }
    std::mt19937 rng(7);
    for (auto& p : packets)
        p = encodePacket(randomImage(rng));
    return packets;
}

void tick(lumaret::TickTimer& timer) {
    emit timer.timeout();
    // What the event loop does next: a repaint the tick asked for belongs to its cost.
    QCoreApplication::processEvents();
}

// Not inlined, so a profiler can be told to count this alone.
[[gnu::noinline]] void oneTick(lumaret::TickTimer& timer) { tick(timer); }

// Ticks enough to fill what the window keeps between ticks, as the first minutes at the
// bench do: the figure is the steady state.
constexpr int kWarmUpTicks = 2000;

void BM_DecodeTick(benchmark::State& state) {
    OpenWindow ow(state.range(1) != 0, int(state.range(0)));
    if (!ow.error.isEmpty()) {
        state.SkipWithError(ow.error.toStdString().c_str());
        return;
    }
    const auto packets = packetStream(state.range(2) != 0);
    std::size_t next = 0;
    const auto batch = [&] {
        QByteArray bytes;
        for (int i = 0; i < kBatch; ++i)
            bytes += packets[next++ % packets.size()];
        return bytes;
    };
    ow.feed(batch());

    // Two packets stay behind in each batch, so every measured tick finds a whole packet
    // after 97 characters; refills are rare enough that pausing the clock costs nothing.
    int left = kBatch;
    for (int i = 0; i < kWarmUpTicks; ++i) {
        if (left <= 2) {
            ow.feed(batch());
            left += kBatch;
        }
        tick(*ow.timer);
        --left;
    }
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    // TICK_BENCH_COLD=MB writes that many megabytes between ticks, outside the timing: on a
    // real line the next packet comes 100 ms later, after the X server, the module and the
    // rest of the desktop have had the caches.
    std::vector<char> other(std::size_t(std::max(0, qEnvironmentVariableIntValue("TICK_BENCH_COLD"))) << 20);
    for (auto _ : state) {
        if (!other.empty()) {
            state.PauseTiming();
            for (std::size_t i = 0; i < other.size(); i += 64)
                other[i] = char(other[i] + 1);
            benchmark::DoNotOptimize(other.data());
            state.ResumeTiming();
        }
        if (left <= 2) {
            state.PauseTiming();
            ow.feed(batch());
            left += kBatch;
            state.ResumeTiming();
        }
        oneTick(*ow.timer);
        --left;
    }
    qApp->removeEventFilter(&counter);
    state.SetItemsProcessed(state.iterations());
    state.counters["paints_per_tick"] = benchmark::Counter(double(counter.paints), benchmark::Counter::kAvgIterations);
    state.counters["widgets"] = double(ow.window->findChildren<QWidget*>().size());
    state.SetLabel(QGuiApplication::platformName().toStdString());
}

// The same measure for a tick that repaints one square and nothing else.
void BM_ToolkitFloorTick(benchmark::State& state) {
    QSize monitorSize;
    {
        QTemporaryDir dir;
        const QDir root(dir.path());
        for (const char* sub : {"program", "config", "ports"})
            root.mkdir(QString::fromLatin1(sub));
        const lumaret::LumaretPaths paths{root.filePath("program"), root.filePath("config"), root.filePath("ports")};
        monitorSize = lumaret::DebugViewWindow(paths).size();
    }
    bench::FloorWindow floor;
    if (!floor.show(monitorSize)) {
        state.SkipWithError("the window did not show");
        return;
    }
    const auto tick = [&] {
        floor.square->next();
        QCoreApplication::processEvents();
    };
    for (int i = 0; i < kWarmUpTicks; ++i)
        tick();
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    for (auto _ : state)
        tick();
    qApp->removeEventFilter(&counter);
    state.counters["paints_per_tick"] = benchmark::Counter(double(counter.paints), benchmark::Counter::kAvgIterations);
    state.SetLabel(QGuiApplication::platformName().toStdString());
}
BENCHMARK(BM_ToolkitFloorTick)->Unit(benchmark::kMicrosecond);

// TICK_BENCH_ITERATIONS=N measures exactly N ticks: under a profiler that counts
// instructions, the count divided by N is the cost of one tick.
benchmark::internal::Benchmark* Registered = [] {
    auto* b = benchmark::RegisterBenchmark("BM_DecodeTick", BM_DecodeTick)
                  ->ArgsProduct({{vantor::core::kDecimal, vantor::core::kHexadecimal, vantor::core::kBinary}, {1, 0}, {0, 1}})
                  ->ArgNames({"mode", "shown", "programme"})
                  ->Unit(benchmark::kMicrosecond);
    if (const int n = qEnvironmentVariableIntValue("TICK_BENCH_ITERATIONS"); n > 0)
        b->Iterations(n);
    return b;
}();

}  // namespace
