// The timeline window as a user drives it: the cursor placed by click and keys reads every
// lane at its time, zoom and pan by keys, wheel and drag, export through the menu by its
// access keys, and the names a screen reader announces.
#include "plot_test_capture.h"
#include "plot_window.h"
#include "ui_driver.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>

#include <memory>

using vantor::kPacketSeconds;
using vantor::PlotWindow;

class TestPlotWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { window_.reset(); }
    void cursorReadsEveryLane_data();
    void cursorReadsEveryLane();
    void cursorInAGapSaysThePortWasAway();
    void arrowKeysWalkTheCursor();
    void zoomAndPanByKeys();
    void wheelZoomsAroundThePointer();
    void dragPans();
    void exportByAccessKeys_data();
    void exportByAccessKeys();
    void unnamedFlagsOnRequest();
    void namedForScreenReaders();

private:
    double xOf(double t) const { return window_->view()->layout().timeToX(t, window_->view()->range()); }
    std::unique_ptr<PlotWindow> window_;
    QTemporaryDir dir_;
};

void TestPlotWindow::init() {
    window_ = std::make_unique<PlotWindow>(testing::craftedRun(3), vantor::LaneOptions{}, QStringLiteral("crafted"));
    window_->resize(1200, 900);
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QCOMPARE(QApplication::focusWidget(), window_->view());
}

void TestPlotWindow::cursorReadsEveryLane_data() {
    QTest::addColumn<int>("packet");  // the cursor goes to the middle of this packet's time
    QTest::addColumn<QStringList>("expected");
    // Packet k (0-based) ends at (k + 1) packet lengths; temperature 20 + k / 20, wash mode
    // k / 150, Frly on for k mod 50 in 20..29 in the first three fifties, door open below 20,
    // heater on from 100 to 199.
    QTest::newRow("door open") << 5
                               << QStringList{"Temperature: 20 °C", "Wash mode: Off", "Frly: off", "Wrly: off", "Door: open"};
    QTest::newRow("Frly on") << 75 << QStringList{"Temperature: 23 °C", "Wash mode: Off", "Frly: on", "Door: closed"};
    QTest::newRow("heating, after Frly") << 160
                                         << QStringList{"Temperature: 28 °C, heater on", "Wash mode: Drain", "Frly: off"};
    QTest::newRow("late") << 480 << QStringList{"Temperature: 44 °C", "Wash mode: Wash", "Sub-mode: 0", "Minutes: 0 min"};
}

void TestPlotWindow::cursorReadsEveryLane() {
    QFETCH(int, packet);
    QFETCH(QStringList, expected);
    const double t = (packet + 1.5) * kPacketSeconds;
    QTest::mouseClick(window_->view(), Qt::LeftButton, {}, QPoint(qRound(xOf(t)), window_->view()->height() / 2));
    QVERIFY(window_->view()->cursor().has_value());
    // The click lands on a whole pixel; a pixel is well under a packet's time here.
    QVERIFY(std::abs(*window_->view()->cursor() - t) < kPacketSeconds / 2);
    const QString text = window_->readout()->text();
    for (const QString& part : expected)
        QVERIFY2(text.contains(part), qPrintable(text));
    // Every lane is read, and the time too.
    for (const auto& lane : window_->lanes())
        QVERIFY2(text.contains(lane.title + QStringLiteral(": ")), qPrintable(lane.title));
    QVERIFY2(text.startsWith(QStringLiteral("At ") + vantor::timeText(window_->data(), *window_->view()->cursor(), 0.1)),
             qPrintable(text));
}

// Where the port was away there is nothing to read: the line says so, with the gap's times,
// to the eye and to a screen reader; beside it the lanes read as ever.
void TestPlotWindow::cursorInAGapSaysThePortWasAway() {
    window_->data().addGap(300 * kPacketSeconds, 350 * kPacketSeconds);
    window_->dataChanged();
    const auto clickAt = [&](double packet) {
        QTest::mouseClick(window_->view(), Qt::LeftButton, {},
                          QPoint(qRound(xOf(packet * kPacketSeconds)), window_->view()->height() / 2));
        return window_->readout()->text();
    };
    const QString inside = clickAt(325);
    QVERIFY2(inside.contains(QStringLiteral("the port was away from")), qPrintable(inside));
    QVERIFY2(!inside.contains(QStringLiteral("Temperature:")), qPrintable(inside));
    QCOMPARE(window_->view()->accessibleDescription(), inside);
    const QString beside = clickAt(360);
    QVERIFY2(beside.contains(QStringLiteral("Temperature: ")) && !beside.contains(QStringLiteral("away")), qPrintable(beside));
}

void TestPlotWindow::arrowKeysWalkTheCursor() {
    // The first arrow press places the cursor mid-view; each press moves it one pixel column.
    testing::pressKey(window_.get(), Qt::Key_Right);
    const double start = *window_->view()->cursor();
    const double perPixel = window_->view()->range().span() / window_->view()->layout().plotArea.width();
    for (int i = 0; i < 10; ++i)
        testing::pressKey(window_.get(), Qt::Key_Right);
    QCOMPARE(*window_->view()->cursor(), start + 10 * perPixel);
    testing::pressKey(window_.get(), Qt::Key_Left, Qt::ShiftModifier);
    QVERIFY(std::abs(*window_->view()->cursor() - (start - 10 * perPixel)) < 1e-9);
    // Far past the end the cursor stops at the last packet, and the readout follows it.
    for (int i = 0; i < 200; ++i)
        testing::pressKey(window_.get(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(*window_->view()->cursor(), window_->data().end());
    QVERIFY(window_->readout()->text().contains(QStringLiteral("Temperature: 49 °C")));
}

void TestPlotWindow::zoomAndPanByKeys() {
    auto* view = window_->view();
    const vantor::TimeRange whole = view->range();
    QCOMPARE(whole.t0, window_->data().start());
    QCOMPARE(whole.t1, window_->data().end());
    testing::pressKey(window_.get(), Qt::Key_Plus);
    QVERIFY(std::abs(view->range().span() - whole.span() / 1.5) < 1e-9);
    // Zoomed around the middle, while no cursor is placed.
    QVERIFY(std::abs((view->range().t0 + view->range().t1) / 2 - (whole.t0 + whole.t1) / 2) < 1e-9);
    const vantor::TimeRange zoomed = view->range();
    testing::pressKey(window_.get(), Qt::Key_Right, Qt::ControlModifier);
    QVERIFY(std::abs(view->range().t0 - (zoomed.t0 + zoomed.span() / 4)) < 1e-9);
    // Panning stops at the ends of the run.
    for (int i = 0; i < 20; ++i)
        testing::pressKey(window_.get(), Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(view->range().t0, whole.t0);
    QVERIFY(std::abs(view->range().span() - zoomed.span()) < 1e-9);
    // Zooming in stops at about a second; out, at the whole run.
    for (int i = 0; i < 40; ++i)
        testing::pressKey(window_.get(), Qt::Key_Plus);
    QVERIFY(std::abs(view->range().span() - 10 * kPacketSeconds) < 1e-9);
    for (int i = 0; i < 40; ++i)
        testing::pressKey(window_.get(), Qt::Key_Minus);
    QVERIFY(std::abs(view->range().span() - whole.span()) < 1e-9);
    testing::pressKey(window_.get(), Qt::Key_Plus);
    testing::pressKey(window_.get(), Qt::Key_Home);
    QCOMPARE(view->range().t0, whole.t0);
    QCOMPARE(view->range().t1, whole.t1);
}

void TestPlotWindow::wheelZoomsAroundThePointer() {
    auto* view = window_->view();
    const vantor::TimeRange whole = view->range();
    const double t = whole.t0 + whole.span() * 0.3;
    const QPointF at(xOf(t), view->height() / 2.0);
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(view, &wheel);
    QVERIFY(std::abs(view->range().span() - whole.span() / 2.25) < 1e-9);
    // The time under the pointer stays under it.
    QVERIFY(std::abs(xOf(t) - at.x()) < 1e-6);
}

void TestPlotWindow::dragPans() {
    auto* view = window_->view();
    testing::pressKey(window_.get(), Qt::Key_Plus);
    testing::pressKey(window_.get(), Qt::Key_Plus);
    const vantor::TimeRange before = view->range();
    const double perPixel = before.span() / view->layout().plotArea.width();
    const int y = view->height() / 2;
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(600, y));
    QTest::mouseMove(view, QPoint(560, y));
    QTest::mouseMove(view, QPoint(500, y));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(500, y));
    QVERIFY(std::abs(view->range().t0 - (before.t0 + 100 * perPixel)) < 1e-9);
    // A drag places no cursor.
    QVERIFY(!view->cursor().has_value());
}

void TestPlotWindow::exportByAccessKeys_data() {
    QTest::addColumn<int>("key");  // the item's access key in the File menu
    QTest::addColumn<QString>("suffix");
    QTest::newRow("SVG") << int(Qt::Key_S) << QStringLiteral("svg");
    QTest::newRow("PNG") << int(Qt::Key_P) << QStringLiteral("png");
}

void TestPlotWindow::exportByAccessKeys() {
    QFETCH(int, key);
    QFETCH(QString, suffix);
    testing::pressKey(window_.get(), Qt::Key_Plus);  // what is shown is what is written
    const QString path = dir_.filePath(QStringLiteral("shown.") + suffix);
    testing::WhenModal<QFileDialog> dialog([&](QFileDialog* d) {
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::keyClick(window_.get(), Qt::Key_F, Qt::AltModifier);
    QMenu* file = window_->menuBar()->findChildren<QMenu*>().value(0);
    QVERIFY(file && QTest::qWaitFor([&] { return file->isVisible(); }));
    QTest::keyClick(file, Qt::Key(key));
    QVERIFY(QTest::qWaitFor([&] { return dialog.handled() && QFile::exists(path); }));
    if (suffix == QLatin1String("png")) {
        QCOMPARE(QImage(path).size(), QSize(1600, 1000));
    } else {
        QFile svg(path);
        QVERIFY(svg.open(QIODevice::ReadOnly));
        const QByteArray text = svg.readAll();
        QVERIFY(text.contains("<svg") && text.contains("Temperature"));
        // The zoomed range, not the whole run: the header says what is shown.
        QVERIFY(text.contains(vantor::timeText(window_->data(), window_->view()->range().t0).toUtf8()));
    }
}

void TestPlotWindow::unnamedFlagsOnRequest() {
    const std::size_t named = window_->lanes().size();
    QMenu* viewMenu = window_->menuBar()->findChildren<QMenu*>().value(1);
    QAction* unnamed = window_->findChild<QAction*>(QStringLiteral("unnamedFlags"));
    QVERIFY(viewMenu && unnamed);
    QVERIFY(testing::chooseMenu(*window_, viewMenu, unnamed));
    QCOMPARE(window_->lanes().size(), named + 6);
    QVERIFY(testing::chooseMenu(*window_, viewMenu, unnamed));
    QCOMPARE(window_->lanes().size(), named);
}

void TestPlotWindow::namedForScreenReaders() {
    QCOMPARE(window_->view()->accessibleName(), QStringLiteral("Timeline"));
    QVERIFY(!window_->view()->accessibleDescription().isEmpty());
    QCOMPARE(window_->readout()->accessibleName(), QStringLiteral("Values at the cursor"));
    // The readout is reached by Tab, and its text is what the description says.
    testing::pressKey(window_.get(), Qt::Key_Right);
    QCOMPARE(window_->view()->accessibleDescription(), window_->readout()->text());
    testing::pressKey(window_.get(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window_->readout());
    for (QAction* menu : window_->menuBar()->actions())
        QVERIFY2(menu->text().contains(QLatin1Char('&')), qPrintable(menu->text()));
}

QTEST_MAIN(TestPlotWindow)
#include "test_plot_window.moc"
