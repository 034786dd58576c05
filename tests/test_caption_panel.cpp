// The panel that paints its captions itself: what it shows after captions changed while it
// could not paint.
#include "caption_label.h"
#include "caption_panel.h"
#include "ui_driver.h"

#include <QWidget>

#include <memory>

using namespace lumaret;

namespace {

// A window with a panel of boxes and, above one of them, a transparent name, as in the
// register panel.
struct Host {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    CaptionPanel* panel = nullptr;
    std::vector<CaptionLabel*> boxes;

    Host() {
        window->resize(320, 220);
        panel = new CaptionPanel(window.get(), QStringLiteral("panel"), QRect(10, 10, 300, 200), QColor(0xC0, 0xC0, 0xC0));
        for (int i = 0; i < 12; ++i) {
            auto* box = new CaptionLabel(panel, QStringLiteral("box%1").arg(i), QRect(8 + (i % 2) * 140, 8 + (i / 2) * 30, 120, 18),
                                         QFont(), QStringLiteral("0"));
            box->setOpaque(true);
            box->setBackColor(i % 2 ? QColor(0x90, 0xEE, 0x90) : Qt::white);
            box->setBorder(true);
            box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            boxes.push_back(box);
        }
        auto* name = new CaptionLabel(panel, QStringLiteral("name"), QRect(100, 20, 60, 16), QFont(), QStringLiteral("Settings"));
        name->setAutoSize(true);
    }

    void changeAll(int round) {
        for (std::size_t i = 0; i < boxes.size(); ++i)
            boxes[i]->setCaption(QString::number((round * 37 + int(i) * 11) % 1000));
    }
};

}  // namespace

class TestCaptionPanel : public QObject {
    Q_OBJECT
private slots:
    void changesWhileHiddenStayBoundedAndShowRight_data();
    void changesWhileHiddenStayBoundedAndShowRight();
    void transparentLineRepaintsWhatChanged_data();
    void transparentLineRepaintsWhatChanged();
};

void TestCaptionPanel::changesWhileHiddenStayBoundedAndShowRight_data() {
    QTest::addColumn<bool>("shownFirst");
    QTest::newRow("never shown yet") << false;
    QTest::newRow("hidden after showing") << true;
}

// A minimized or hidden window is not painted while a busy line changes every caption for
// hours: what waits for the next paint must not grow with the number of changes, and the
// paint when it shows again must still be right.
void TestCaptionPanel::changesWhileHiddenStayBoundedAndShowRight() {
    QFETCH(bool, shownFirst);
    Host host;
    if (shownFirst) {
        host.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        host.changeAll(0);
        QTest::qWait(20);
        host.window->hide();
    }
    for (int round = 1; round <= 2000; ++round) {
        host.changeAll(round);
        QCoreApplication::processEvents();
    }
    QVERIFY2(host.panel->pendingRects() <= 3 * host.panel->captions().size(),
             qPrintable(QString::number(host.panel->pendingRects())));

    host.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
    QTest::qWait(20);
    QCOMPARE(testing::DifferingFromFreshPaint(*host.window), 0);
    // And the next changes, painted on their own, too.
    host.changeAll(2001);
    QTest::qWait(20);
    QCOMPARE(testing::DifferingFromFreshPaint(*host.window), 0);
    QVERIFY(host.panel->pendingRects() == 0);
}

void TestCaptionPanel::transparentLineRepaintsWhatChanged_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("same start") << QStringList{"WaterTemp: 017", "WaterTemp: 142", "WaterTemp: 143", "WaterTemp: 009"};
    QTest::newRow("longer and shorter") << QStringList{"WaterTemp: 017", "WaterTemp: 017-heating", "WaterTemp: 200",
                                                       "WaterTemp: 201-heating", "WaterTemp: 1"};
    QTest::newRow("new start") << QStringList{"Label3", "WaterTemp: 017", "Wx", "", "WaterTemp: 999-heating"};
}

// A transparent self-sizing text on a panel of its own, above a widget it partly covers (as
// the temperature text lies over the wash-mode box's edge): after each new text, what is on
// the screen is what a fresh paint gives, though only the changed glyphs were repainted.
void TestCaptionPanel::transparentLineRepaintsWhatChanged() {
    QFETCH(QStringList, texts);
    QWidget window;
    window.resize(260, 60);
    auto* beneath = new CaptionPanel(&window, QStringLiteral("beneath"), QRect(0, 10, 41, 30), QColor(0xAB, 0xAB, 0xAB));
    auto* panel = CaptionPanel::ForOneCaption(&window, QStringLiteral("linePanel"), QRect(40, 12, 100, 19));
    QFont font;
    font.setPointSizeF(12);
    font.setBold(true);
    auto* line = new CaptionLabel(panel, QStringLiteral("line"), QRect(0, 0, 100, 19), font, texts.front());
    line->setAutoSize(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(20);
    for (const QString& text : texts) {
        line->setCaption(text);
        beneath->update();  // the widget beneath repaints too, as the box does on a new mode
        QTest::qWait(20);
        const int differing = testing::DifferingFromFreshPaint(window);
        QVERIFY2(differing == 0, qPrintable(text + QStringLiteral(": ") + QString::number(differing)));
    }
    // Made opaque, it hides what lies beneath its own rectangle and no more.
    line->setOpaque(true);
    QTest::qWait(20);
    QCOMPARE(panel->size(), line->geometry().size());
}

QTEST_MAIN(TestCaptionPanel)
#include "test_caption_panel.moc"
