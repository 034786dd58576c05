// Looking back through a day of packets: the memory a day kept takes, the time to open a day
// capture, and the time from a step key to the shown packet. Each beside a baseline measured
// in the same run: the bare 17-byte images in a vector, reading the capture's bytes alone,
// and a live refresh of the same view.
//   QT_QPA_PLATFORM=offscreen build/bench/bench_history
#include "capture_file.h"
#include "debug_view_window.h"
#include "packet_history.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace vantor::core;

namespace {

constexpr std::size_t kDay = 829'440;

long residentKb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

RegisterImage dayImage(std::size_t k) {
    RegisterImage image;
    image.portBytes = {0x1F, std::uint8_t(k / 5000 % 2 ? 0x10 : 0), std::uint8_t(k / 20000 % 2 ? 8 : 0)};
    for (int i = 0; i < 14; ++i)
        image.regBytes[std::size_t(i)] = std::uint8_t(k + std::size_t(i));
    image.regBytes[6] = std::uint8_t(k / 50000);
    assembleWords(image);
    return image;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const std::int64_t start = 1'700'000'000'000;

    // Memory: a day kept, beside the bare images.
    long before = residentKb();
    std::vector<std::array<std::uint8_t, 17>> bare(kDay);
    for (std::size_t k = 0; k < kDay; ++k)
        bare[k][0] = std::uint8_t(k);
    const long bareKb = residentKb() - before;
    before = residentKb();
    PacketHistory day;
    for (std::size_t k = 0; k < kDay; ++k)
        day.append(start + std::int64_t(k) * kPacketMicrosAtLineRate / 1000, dayImage(k));
    const long dayKb = residentKb() - before;
    std::printf("memory, a day kept (%zu packets): %.1f MB; bare 17-byte images %.1f MB; ratio %.2f\n", day.size(),
                dayKb / 1024.0, bareKb / 1024.0, double(dayKb) / std::max(1L, bareKb));

    // Opening a day capture, beside reading its bytes.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("day.pcapng"));
    {
        const std::string capture = timedCaptureOf(day, "bench", "COM1");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(capture.data(), qint64(capture.size())) != qint64(capture.size()))
            return 1;
    }
    QElapsedTimer timer;
    timer.start();
    QFile raw(path);
    if (!raw.open(QIODevice::ReadOnly))
        return 1;
    const qint64 bytes = raw.readAll().size();
    const double readMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    PacketHistory opened;
    QString why;
    if (!readCaptureFile(path, opened, why) || opened.size() != day.size())
        return 1;
    const double openMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("open a day capture (%.1f MB): %.0f ms; reading its bytes alone %.0f ms; ratio %.1f\n", bytes / 1048576.0,
                openMs, readMs, openMs / std::max(0.001, readMs));

    // A step key to the shown packet, beside a live refresh of the same view.
    lumaret::DebugViewWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    if (!window.openCapture(path))
        return 1;
    QAction* next = window.findChild<QAction*>(QStringLiteral("nextPacketAction"));
    QAction* live = window.findChild<QAction*>(QStringLiteral("liveAction"));
    QAction* hex = window.findChild<QAction*>(QStringLiteral("hexadecimalAction"));
    QAction* decimal = window.findChild<QAction*>(QStringLiteral("decimalAction"));
    constexpr int kSteps = 2000;
    timer.restart();
    for (int i = 0; i < kSteps; ++i) {
        QTest::keyClick(&window, Qt::Key_Right);
        QCoreApplication::processEvents();  // the repaint the step asked for
    }
    const double stepMs = double(timer.nsecsElapsed()) / 1e6 / kSteps;
    live->trigger();
    timer.restart();
    for (int i = 0; i < kSteps; ++i) {
        // Every caption refreshed live, as a radix change does.
        (i % 2 ? decimal : hex)->trigger();
        QCoreApplication::processEvents();
    }
    const double refreshMs = double(timer.nsecsElapsed()) / 1e6 / kSteps;
    (void)next;
    std::printf("step key to the shown packet: %.3f ms, %.3f of a 16.7 ms frame; a radix switch of the same view %.3f ms\n",
                stepMs, stepMs / 16.7, refreshMs);
    return 0;
}
