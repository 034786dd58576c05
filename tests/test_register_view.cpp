// The register view's captions are widgets that repaint themselves when their texts change:
// what the screen shows must always be what a paint of the whole view from scratch gives.
#include "../bench/random_image.h"
#include "appliance_status.h"
#include "register_view/caption.h"
#include "register_view/register_view.h"
#include "ui_driver.h"

#include <QComboBox>
#include <QMainWindow>

#include <random>

using namespace lumaret;
using namespace vantor::core;

namespace {

struct Host {
    QMainWindow window;
    RegisterView* view = new RegisterView;
    Host() {
        window.setCentralWidget(view);
        window.resize(377, 542);
    }
    void showPacket(const RegisterImage& image, std::uint8_t mode) {
        view->refreshRegisters(image, mode, true);
        view->updateStatusPanel(deriveStatus(image));
    }
    QString caption(const QString& name) const {
        auto* c = view->findChild<Caption*>(name);
        return c ? c->text() : QStringLiteral("<no caption %1>").arg(name);
    }
    // True when every register caption and status text shows image in mode.
    bool shows(const RegisterImage& image, int mode) const {
        const auto expected = testing::Monitor::captionsOf(image, mode);
        for (auto it = expected.begin(); it != expected.end(); ++it)
            if (caption(it.key()) != it.value())
                return false;
        const ApplianceStatus status = deriveStatus(image);
        return caption(QStringLiteral("temperatureText")) == status.temperature &&
               caption(QStringLiteral("minutesText")) == status.minutesAndLoops;
    }
    // The screen is up to date once a repaint asked for now has come.
    bool painted() { return testing::repainted(*view); }
};

}  // namespace

class TestRegisterView : public QObject {
    Q_OBJECT
private slots:
    void changesWhileHiddenShowRight_data();
    void changesWhileHiddenShowRight();
    void transparentTextOverTheBoxShowsRight_data();
    void transparentTextOverTheBoxShowsRight();
    void textIsSharpOnAScaledScreen();
};

void TestRegisterView::changesWhileHiddenShowRight_data() {
    QTest::addColumn<bool>("shownFirst");
    QTest::newRow("never shown yet") << false;
    QTest::newRow("hidden after showing") << true;
}

// A hidden or minimized window goes on getting packets: it shows the last of them, and the
// paint when the window shows again is right.
void TestRegisterView::changesWhileHiddenShowRight() {
    QFETCH(bool, shownFirst);
    Host host;
    std::mt19937 rng(7);
    if (shownFirst) {
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        host.showPacket(randomImage(rng), kBinary);
        QVERIFY(host.painted());
        host.window.hide();
    }
    RegisterImage last;
    for (int round = 0; round < 200; ++round) {
        last = randomImage(rng);
        host.showPacket(last, std::uint8_t(round % 3));
        QCoreApplication::processEvents();
    }
    QVERIFY(host.shows(last, 199 % 3));

    host.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    QVERIFY(host.painted());
    QCOMPARE(testing::differingFromFreshPaint(host.window), 0);
    // And the next changes, painted on their own, too.
    for (int i = 0; i < 20; ++i)
        host.showPacket(randomImage(rng), std::uint8_t(i % 3));
    QVERIFY(host.painted());
    QCOMPARE(testing::differingFromFreshPaint(host.window), 0);
}

void TestRegisterView::transparentTextOverTheBoxShowsRight_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("same start") << QStringList{"WaterTemp: 017", "WaterTemp: 142", "WaterTemp: 143", "WaterTemp: 009"};
    QTest::newRow("longer and shorter") << QStringList{"WaterTemp: 017", "WaterTemp: 017-heating", "WaterTemp: 200",
                                                       "WaterTemp: 201-heating", "WaterTemp: 1"};
    QTest::newRow("new start") << QStringList{"Water", "WaterTemp: 017", "Wx", "", "WaterTemp: 999-heating"};
}

// The temperature text is transparent and lies over the wash-mode box's edge: after each new
// text, and after the box changes its looks (a new mode, the focus), what is on the screen
// is what a fresh paint gives.
void TestRegisterView::transparentTextOverTheBoxShowsRight() {
    QFETCH(QStringList, texts);
    Host host;
    host.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    auto* temperature = host.view->findChild<Caption*>(QStringLiteral("temperatureText"));
    QVERIFY(temperature);
    const QRect kept = temperature->geometry();
    int mode = 0;
    for (const QString& text : texts) {
        temperature->setText(text);
        host.view->washModeBox()->setCurrentIndex(mode++ % 5);
        if (mode == 2)
            host.view->washModeBox()->setFocus();
        QVERIFY(host.painted());
        const int differing = testing::differingFromFreshPaint(host.window);
        QVERIFY2(differing == 0, qPrintable(text + QStringLiteral(": ") + QString::number(differing)));
        // It never grows past the area kept for it.
        QCOMPARE(temperature->geometry(), kept);
        QVERIFY(temperature->rect().contains(temperature->box()));
    }
}

// On a screen that scales by two, glyphs are drawn for its pixels, not enlarged from a
// picture made for a screen that does not scale. (Run with QT_SCALE_FACTOR=2.)
void TestRegisterView::textIsSharpOnAScaledScreen() {
    Host host;
    host.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    if (host.window.devicePixelRatioF() != 2)
        QSKIP("needs a screen that scales by two (QT_SCALE_FACTOR=2)");
    std::mt19937 rng(3);
    host.showPacket(randomImage(rng), kBinary);
    QVERIFY(host.painted());
    QCOMPARE(testing::differingFromFreshPaint(host.window), 0);
    // Inside a binary box, some pairs of device pixels that share a logical pixel differ:
    // text enlarged from one pixel to two never does.
    auto* box = host.view->findChild<Caption*>(QStringLiteral("radixCaption_W0"));
    const QImage shot = box->grab().toImage();
    QCOMPARE(shot.size(), box->size() * 2);
    int finer = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x + 1 < shot.width(); x += 2)
            finer += shot.pixel(x, y) != shot.pixel(x + 1, y);
    QVERIFY2(finer > 20, qPrintable(QString::number(finer)));
}

QTEST_MAIN(TestRegisterView)
#include "test_register_view.moc"
