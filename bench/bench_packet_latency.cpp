// How long a packet takes from its last byte on the line to its pixels: a pty writes one
// packet, then the line is quiet, and the time runs until the window's B0 caption is painted
// with the packet's value. Beside it, the toolkit's floor: a bare QSerialPort reader on a
// pty of its own that repaints a label with the byte it reads, the least the same path costs
// without the monitor's receive threshold and tick. Times are the iterations' own (manual).
#include "debug_view_window.h"
#include "decoder.h"
#include "monitor_driver.h"
#include "pseudo_terminal.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QSerialPort>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

// Records the time of the first paint of a label once it shows the wanted text.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QLabel* label) : label_(label) { label->installEventFilter(this); }
    void expect(const QString& text) {
        wanted_ = text;
        painted_ = false;
    }
    bool painted() const { return painted_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_ && label_->text() == wanted_)
            painted_ = true;
        return false;
    }

private:
    QLabel* label_;
    QString wanted_;
    bool painted_ = false;
};

// Writes bytes, then runs the event loop until the watch saw its paint; the seconds between.
double timeToPaint(vantor::PseudoTerminal& pty, const QByteArray& bytes, PaintWatch& watch, const QString& text) {
    watch.expect(text);
    QElapsedTimer clock;
    if (!pty.write(bytes))
        return -1;
    clock.start();
    if (!QTest::qWaitFor([&] { return watch.painted(); }, 5000))
        return -1;
    return double(clock.nsecsElapsed()) / 1e9;
}

void lastPacketToPixels(benchmark::State& state) {
    QTemporaryDir dir;
    vantor::PseudoTerminal pty;
    const QDir root(dir.path());
    for (const char* sub : {"program", "config", "ports"})
        root.mkdir(QString::fromLatin1(sub));
    const lumaret::LumaretPaths paths{root.filePath("program"), root.filePath("config"), root.filePath("ports")};
    QFile::link(pty.slavePath(), QDir(paths.portsDir).filePath(QStringLiteral("COM1")));
    lumaret::DebugViewWindow window(paths);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !bench::openThroughDialog(window, 1)) {
        state.SkipWithError("the port did not open");
        return;
    }
    window.findChild<QAction*>(QStringLiteral("decimalAction"))->trigger();
    auto* b0 = window.findChild<QLabel*>(QStringLiteral("radixCaption_B0"));
    if (!b0) {
        state.SkipWithError("no B0 caption");
        return;
    }
    PaintWatch watch(b0);
    int value = 0;
    for (auto _ : state) {
        value = value % 250 + 1;
        vantor::core::RegisterImage image;
        image.regBytes[0] = std::uint8_t(value);
        vantor::core::assembleWords(image);
        const double seconds = timeToPaint(pty, vantor::core::encodePacket(image), watch, QString::number(value));
        if (seconds < 0) {
            state.SkipWithError("the packet was not painted");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void bareReaderFloor(benchmark::State& state) {
    vantor::PseudoTerminal pty;
    QSerialPort port(pty.slavePath());
    if (!port.open(QIODevice::ReadOnly)) {
        state.SkipWithError("the pty did not open");
        return;
    }
    QLabel label(QStringLiteral("0"));
    label.resize(80, 20);
    label.show();
    if (!QTest::qWaitForWindowExposed(&label)) {
        state.SkipWithError("no window");
        return;
    }
    QObject::connect(&port, &QSerialPort::readyRead, [&] {
        const QByteArray bytes = port.readAll();
        if (!bytes.isEmpty())
            label.setText(QString::number(std::uint8_t(bytes.back())));
    });
    PaintWatch watch(&label);
    int value = 0;
    for (auto _ : state) {
        value = value % 250 + 1;
        QByteArray packet(vantor::core::kPacketLength - 1, '\0');
        packet += char(value);
        const double seconds = timeToPaint(pty, packet, watch, QString::number(value));
        if (seconds < 0) {
            state.SkipWithError("the bytes were not painted");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

}  // namespace

BENCHMARK(lastPacketToPixels)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3);
BENCHMARK(bareReaderFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3);
