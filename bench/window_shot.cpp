// window_shot OUT_PREFIX: the monitor's window as the display shows it, on one fixed packet,
// saved as OUT_PREFIX-dec.png (and -hex, -bin where the View menu offers them). Run on xcb
// under Xvfb for two builds and compare the files: a change meant to keep the looks must give
// the same pixels. Written against the window's menus and object names only, so the same
// file builds against an older tree.
#include "decoder.h"
#include "main_window.h"
#include "monitor_driver.h"
#include "random_image.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_shot OUT_PREFIX\n");
        return 2;
    }
    const QString prefix = QString::fromLocal8Bit(argv[1]);

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("window_shot: pty");
        return 1;
    }
    termios raw{};
    tcgetattr(master, &raw);
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);

    QTemporaryDir dir;
    const QDir root(dir.path());
    for (const char* sub : {"program", "config", "ports"})
        root.mkdir(QString::fromLatin1(sub));
    const LumaretPaths paths{root.filePath("program"), root.filePath("config"), root.filePath("ports")};
    QFile::link(QString::fromLocal8Bit(ptsname(master)), QDir(paths.portsDir).filePath(QStringLiteral("COM1")));

    frmDebugView w(paths);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w) || !bench::OpenThroughDialog(w, 1)) {
        std::fprintf(stderr, "window_shot: the port did not open\n");
        return 1;
    }
    std::mt19937 rng(5);
    const QByteArray packet = lumaret::EncodePacket(RandomImage(rng));
    const std::pair<const char*, const char*> modes[] = {{"mnuViewDec", "dec"}, {"mnuViewHex", "hex"}, {"mnuViewBin", "bin"}};
    for (const auto& [action, suffix] : modes) {
        auto* item = w.findChild<QAction*>(QLatin1String(action));
        if (!item || !item->isEnabled())
            continue;
        item->trigger();
        // A few copies: whatever the decoder held before, the last one shown is this packet.
        for (int i = 0; i < 3; ++i)
            if (::write(master, packet.constData(), std::size_t(packet.size())) != packet.size())
                return 1;
        QTest::qWait(1500);
        const QPixmap shot = w.screen()->grabWindow(w.winId());
        const QString file = prefix + QLatin1Char('-') + QLatin1String(suffix) + QStringLiteral(".png");
        if (!shot.save(file))
            return 1;
        std::printf("%s\n", qPrintable(file));
    }
    ::close(master);
    return 0;
}
