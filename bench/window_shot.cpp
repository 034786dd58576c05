// window_shot OUT_PREFIX: the monitor's window as the display shows it, on one fixed packet,
// saved as OUT_PREFIX-dec.png (and -hex, -bin where the View menu offers them). Run on xcb
// under Xvfb for two builds and compare the files: a change meant to keep the looks must give
// the same pixels. Written against the window's menus and object names only, so the same
// file builds against an older tree.
#include "debug_view_window.h"
#include "decoder.h"
#include "monitor_driver.h"
#include "pseudo_terminal.h"
#include "random_image.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <random>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_shot OUT_PREFIX\n");
        return 2;
    }
    const QString prefix = QString::fromLocal8Bit(argv[1]);

    vantor::PseudoTerminal pty;
    if (!pty.isOpen()) {
        std::fprintf(stderr, "window_shot: %s\n", qPrintable(pty.error()));
        return 1;
    }

    QTemporaryDir dir;
    const QDir root(dir.path());
    for (const char* sub : {"program", "config", "ports"})
        root.mkdir(QString::fromLatin1(sub));
    const lumaret::LumaretPaths paths{root.filePath("program"), root.filePath("config"), root.filePath("ports")};
    QFile::link(pty.slavePath(), QDir(paths.portsDir).filePath(QStringLiteral("COM1")));

    lumaret::DebugViewWindow w(paths);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w) || !bench::openThroughDialog(w, 1)) {
        std::fprintf(stderr, "window_shot: the port did not open\n");
        return 1;
    }
    std::mt19937 rng(5);
    const QByteArray packet = vantor::core::encodePacket(randomImage(rng));
    const std::pair<const char*, const char*> modes[] = {
        {"decimalAction", "dec"}, {"hexadecimalAction", "hex"}, {"binaryAction", "bin"}};
    for (const auto& [action, suffix] : modes) {
        auto* item = w.findChild<QAction*>(QLatin1String(action));
        if (!item || !item->isEnabled())
            continue;
        item->trigger();
        // A few copies: whatever the decoder held before, the last one shown is this packet.
        for (int i = 0; i < 3; ++i)
            if (!pty.write(packet))
                return 1;
        QTest::qWait(1500);
        const QPixmap shot = w.screen()->grabWindow(w.winId());
        const QString file = prefix + QLatin1Char('-') + QLatin1String(suffix) + QStringLiteral(".png");
        if (!shot.save(file))
            return 1;
        std::printf("%s\n", qPrintable(file));
    }
    // The captions' boxes in the window, in logical pixels, for bench/shot_diff.
    QFile boxes(prefix + QStringLiteral("-boxes.txt"));
    if (!boxes.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return 1;
    for (const QWidget* caption : w.findChildren<QWidget*>()) {
        const QString name = caption->objectName();
        static const QStringList kinds = {"radixCaption_", "decimalCaption_", "nameCaption_", "annotationLabel_", "flagLabel_"};
        if (!std::any_of(kinds.begin(), kinds.end(), [&](const QString& kind) { return name.startsWith(kind); }) &&
            !name.endsWith(QLatin1String("Text")))
            continue;
        const QPoint at = caption->mapTo(&w, QPoint(0, 0));
        boxes.write(QStringLiteral("%1 %2 %3 %4 %5\n")
                        .arg(name)
                        .arg(at.x())
                        .arg(at.y())
                        .arg(caption->width())
                        .arg(caption->height())
                        .toLatin1());
    }
    return 0;
}
