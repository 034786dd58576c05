// Cost of one decode tick of the main window: decode a packet, refresh the captions, run the
// pending-events pass and update the status panel, with the port open so nothing is skipped.
#include "decoder.h"
#include "main_window.h"
#include "pseudo_terminal.h"
#include "random_image.h"
#include "simulation.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <memory>
#include <random>

using namespace lumaret;

namespace {

// A window whose files all live in a temporary folder, its port open on a pty linked as COM1.
struct OpenWindow {
    QTemporaryDir dir;
    vantor::PseudoTerminal pty;
    std::unique_ptr<frmDebugView> window;
    QString error;

    explicit OpenWindow(bool shown) {
        if (!dir.isValid() || !pty.isOpen()) {
            error = QStringLiteral("no temporary folder or pty: ") + pty.error();
            return;
        }
        const QDir root(dir.path());
        for (const char* sub : {"program", "config", "ports"})
            root.mkdir(QString::fromLatin1(sub));
        const LumaretPaths paths{root.filePath("program"), root.filePath("config"), root.filePath("ports")};
        QFile::link(pty.slavePath(), QDir(paths.portsDir).filePath(QStringLiteral("COM1")));

        window = std::make_unique<frmDebugView>(paths);
        if (shown) {
            window->show();
            QCoreApplication::processEvents();
        }
        try {
            window->MSComm1.setCommPort(1);
            window->MSComm1.setSettings(QStringLiteral("4800,n,8,1"));
            window->MSComm1.setPortOpen(true);
        } catch (const CommError& e) {
            error = e.detail();
        }
        if (error.isEmpty() && !window->MSComm1.PortOpen())
            error = QStringLiteral("port did not open");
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
// Or consecutive DEBUG packets of the virtual module's wash programme, 250 ms apart: what a
// module really sends, where a tick changes only the registers that moved.
std::array<QByteArray, 16> Packets(bool programme) {
    std::array<QByteArray, 16> packets;
    if (programme) {
        vantor::WashProgramme wash;
        for (std::size_t i = 0; i < packets.size(); ++i)
            packets[i] = EncodePacket(wash.step(vantor::Millis(20 * 60 * 1000 + 250 * i)));
        return packets;
    }
    std::mt19937 rng(7);
    for (auto& p : packets)
        p = EncodePacket(RandomImage(rng));
    return packets;
}

void Refill(PacketDecoder& rx, const std::array<QByteArray, 16>& packets) {
    QByteArray chunk;
    for (int i = 0; i < 1000; ++i)
        chunk += packets[i % packets.size()];
    rx.Append(chunk);
}

// Shown, the pending-events pass repaints every changed caption; hidden, it has nothing to
// paint, which leaves the tick's own work.
void BM_DecodeTick(benchmark::State& state) {
    OpenWindow ow(state.range(1) != 0);
    if (!ow.error.isEmpty()) {
        state.SkipWithError(ow.error.toStdString().c_str());
        return;
    }
    frmDebugView& w = *ow.window;
    w.displayMode = static_cast<std::uint8_t>(state.range(0));
    const auto packets = Packets(state.range(2) != 0);
    w.rxBuffer.Clear();
    Refill(w.rxBuffer, packets);

    // Two packets and a character keep the buffer at the tick's threshold and the next
    // packet complete; refills are rare enough that pausing the clock costs nothing measurable.
    const std::size_t low = 2 * kPacketLength + 1;
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    for (auto _ : state) {
        if (w.rxBuffer.size() < low) {
            state.PauseTiming();
            Refill(w.rxBuffer, packets);
            state.ResumeTiming();
        }
        w.Timer1_Timer();
    }
    qApp->removeEventFilter(&counter);
    if (!w.MSComm1.PortOpen())
        state.SkipWithError("port closed during the run");
    state.SetItemsProcessed(state.iterations());
    state.counters["paints_per_tick"] = benchmark::Counter(double(counter.paints), benchmark::Counter::kAvgIterations);
    state.counters["widgets"] = double(w.findChildren<QWidget*>().size());
}
BENCHMARK(BM_DecodeTick)
    ->ArgsProduct({{kDecimal, kHexadecimal, kBinary}, {1, 0}, {0, 1}})
    ->ArgNames({"mode", "shown", "programme"})
    ->Unit(benchmark::kMicrosecond);

// The tick's parts on their own, shown window. Each part first decodes the next packet so it
// sees a new image, as in a real tick; the decode alone (part 0) is that share.
void BM_TickParts(benchmark::State& state) {
    OpenWindow ow(true);
    if (!ow.error.isEmpty()) {
        state.SkipWithError(ow.error.toStdString().c_str());
        return;
    }
    frmDebugView& w = *ow.window;
    w.displayMode = kBinary;
    const auto packets = Packets(false);
    w.rxBuffer.Clear();
    Refill(w.rxBuffer, packets);
    const std::size_t low = 2 * kPacketLength + 1;
    const int part = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (w.rxBuffer.size() < low) {
            state.PauseTiming();
            Refill(w.rxBuffer, packets);
            state.ResumeTiming();
        }
        w.ParsePacket();
        switch (part) {
        case 1: w.RefreshRegisters(); break;
        case 2: w.RefreshRegisters(); QCoreApplication::processEvents(); break;
        case 3: w.UpdateStatusPanel(); break;
        case 4: w.UpdateStatusPanel(); QCoreApplication::processEvents(); break;
        default: break;
        }
    }
}
// 0 decode, 1 captions, 2 captions and their repaint, 3 status panel, 4 status panel and its repaint.
BENCHMARK(BM_TickParts)->DenseRange(0, 4)->ArgName("part")->Unit(benchmark::kMicrosecond);

}  // namespace
