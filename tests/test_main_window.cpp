#include "accessible_tree.h"
#include "register_view/caption.h"
#include "register_view/flag_lamp.h"
#include "register_view/panel.h"
#include "register_view/register_group.h"
#include "register_view/register_view.h"
#include "ui_driver.h"

#include <QImage>
#include <QMessageBox>

#include <QScreen>

#include <ctime>
#include <random>

using namespace lumaret;
using namespace vantor::core;
using testing::Monitor;
using testing::seededImage;
using testing::TempPaths;

namespace {

// The main window with a module on a pty linked as COM1.
struct Fixture {
    // Members are destroyed in reverse order: the Monitor goes before the window it was built on,
    // and the window before the pty and the temporary paths it uses.
    TempPaths temp;
    vantor::PseudoTerminal module;
    std::unique_ptr<lumaret::DebugViewWindow> window;
    std::unique_ptr<Monitor> m;

    explicit Fixture(const QByteArray& settings = {}) {
        temp.linkPort(1, module);
        if (!settings.isNull())
            temp.writeSettings(settings);
        window = std::make_unique<lumaret::DebugViewWindow>(temp.paths);
        m = std::make_unique<Monitor>(*window);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("main window not active");
    }
};

// Processor time used by the whole process, not time on the clock. The difference of two readings
// shows how busy the program was in between: waiting costs almost nothing, a spinning loop about a
// second for each second.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

lumaret::Caption* find(const lumaret::DebugViewWindow& w, const QString& name) { return w.findChild<lumaret::Caption*>(name); }
lumaret::FlagLamp* flagNamed(const lumaret::DebugViewWindow& w, int k) {
    return w.findChild<lumaret::FlagLamp*>(QStringLiteral("flagLabel_%1").arg(k));
}

// Where a widget lies in the panel or view that holds it: a register's group is no panel.
QRect inPanel(const QWidget* widget) {
    QRect r = widget->geometry();
    for (const QWidget* up = widget->parentWidget(); qobject_cast<const lumaret::RegisterGroup*>(up); up = up->parentWidget())
        r.translate(up->pos());
    return r;
}

// A caption or flag as the user sees it: its pixels on screen.
QImage captionShot(QWidget* c) { return c->grab().toImage(); }

bool looksLit(QWidget* flag) {
    // Sample the corner: the caption text never reaches it.
    return captionShot(flag).pixelColor(1, 1) == QColor(0x00, 0xFF, 0xFF);
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void startState();
    void layout_data();
    void layout();
    void captionsFit();
    void viewMenuSwitchesTheRadix_data();
    void viewMenuSwitchesTheRadix();
    void receiveWaitsFor97Bytes();
    void liveStatusAndFlags();
    void displayModes_data();
    void displayModes();
    void pulledDeviceIsReportedOnce();
    void repaintsLookAsAFreshPaint();
    void portDialogShowsLongNamesWhole_data();
    void portDialogShowsLongNamesWhole();
};

void TestMainWindow::startState() {
    TempPaths temp;
    lumaret::DebugViewWindow w(temp.paths);
    const Monitor m(w);
    QVERIFY(m.isClosedState());
    QVERIFY(testing::menuNamed(&w, "viewMenu")->menuAction()->isEnabled());
    QVERIFY(m.action("binaryAction")->isChecked());
    QVERIFY(!m.action("decimalAction")->isChecked() && !m.action("hexadecimalAction")->isChecked());
    for (int k = 0; k <= 16; ++k)
        QCOMPARE(m.byteDisplay(k), QString());
    for (int k = 0; k <= 7; ++k)
        QCOMPARE(m.wordDisplay(k), QString());
    for (int i = 3; i <= 16; ++i)
        QCOMPARE(m.decDisplay(i), QString("000"));
    for (int j = 1; j <= 7; ++j)
        QCOMPARE(m.wordDec(j), QString("000000"));
    QCOMPARE(m.subMode(), QString());
    QCOMPARE(m.minutes(), QString());
    QCOMPARE(m.temperature(), QString());
    QCOMPARE(m.door(), QString());
    QCOMPARE(m.washMode()->currentIndex(), -1);
    QCOMPARE(m.washMode()->currentText(), QString());
    QCOMPARE(m.washMode()->count(), 5);
    QCOMPARE(m.washMode()->itemText(4), QString("HvyWash"));
    for (int k = 0; k < 16; ++k)
        QVERIFY(!m.flagLit(k));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.centralWidget()->size(), QSize(377, 542));
}

void TestMainWindow::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");  // in the enclosing panel
    QTest::addColumn<QString>("caption");
    QTest::newRow("Hrly, top left") << "flagLabel_7" << QRect(0, 0, 41, 25) << "Hrly";
    QTest::newRow("Wrly, top right") << "flagLabel_0" << QRect(328, 0, 49, 25) << "Wrly";
    QTest::newRow("ButCMD mode, bottom right") << "flagLabel_8" << QRect(328, 24, 49, 25) << "ButCMD mode";
    QTest::newRow("cLED memory") << "flagLabel_11" << QRect(184, 24, 49, 25) << "cLED memory";
    QTest::newRow("flag bar") << "flagBar" << QRect(0, 0, 377, 49) << "";
    QTest::newRow("PORT name") << "nameCaption_PORT" << QRect(32, 128, 57, 17) << "PORT";
    QTest::newRow("PORT value") << "radixCaption_PORT" << QRect(88, 126, 145, 17) << "";
    QTest::newRow("PINS-in value") << "radixCaption_PinsIn" << QRect(296, 150, 81, 17) << "";
    QTest::newRow("register panel") << "registerPanel" << QRect(24, 168, 337, 385) << "";
    QTest::newRow("W6 value") << "radixCaption_W6" << QRect(32, 320, 145, 17) << "";
    QTest::newRow("W6 decimal") << "decimalCaption_W6" << QRect(176, 320, 57, 17) << "000000";
    QTest::newRow("B0 decimal") << "decimalCaption_B0" << QRect(152, 25, 33, 17) << "000";
    QTest::newRow("B2 decimal") << "decimalCaption_B2" << QRect(152, 74, 33, 17) << "000";
    QTest::newRow("B13 value") << "radixCaption_B13" << QRect(208, 336, 81, 17) << "";
    QTest::newRow("B13 decimal") << "decimalCaption_B13" << QRect(288, 336, 33, 17) << "000";
    QTest::newRow("door, empty") << "doorText" << QRect(128, 88, 0, 20) << "";
}

void TestMainWindow::layout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    TempPaths temp;
    lumaret::DebugViewWindow w(temp.paths);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* widget = w.findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    if (auto* label = qobject_cast<lumaret::Caption*>(widget)) {
        // Where it fills and draws: a status text as wide as what it says.
        QCOMPARE(QRect(inPanel(label).topLeft(), label->box().size()), geometry);
        QCOMPARE(label->text(), caption);
        // A screen reader finds it where it is drawn; a status text with nothing to say yet
        // where its texts will show.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
        QCOMPARE(iface->rect(), QRect(label->mapToGlobal(QPoint(0, 0)), label->size()));
        QVERIFY(iface->rect().contains(QRect(label->mapToGlobal(QPoint(0, 0)), label->box().size())) || geometry.isEmpty());
        QVERIFY(!iface->rect().isEmpty());
    } else {
        QCOMPARE(inPanel(widget), geometry);
        if (auto* flag = qobject_cast<lumaret::FlagLamp*>(widget))
            QCOMPARE(flag->text(), caption);
    }
}

void TestMainWindow::captionsFit() {
    TempPaths temp;
    lumaret::DebugViewWindow w(temp.paths);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The widest texts a box can get must fit inside its border.
    auto fits = [&](const char* name, const QString& text) {
        lumaret::Caption* l = find(w, QLatin1String(name));
        return QFontMetrics(l->font()).horizontalAdvance(text) <= l->geometry().width() - 3;
    };
    QVERIFY(fits("radixCaption_W0", "%1111111111111111"));
    QVERIFY(fits("radixCaption_PORT", "%1111111111111111"));
    QVERIFY(fits("radixCaption_B0", "%11111111"));
    QVERIFY(fits("decimalCaption_W0", "65535"));
    QVERIFY(fits("decimalCaption_B0", "255"));
    for (int k = 0; k < 16; ++k) {
        lumaret::FlagLamp* flag = flagNamed(w, k);
        const QRect needed =
            QFontMetrics(flag->font()).boundingRect(flag->geometry(), Qt::TextWordWrap | Qt::AlignHCenter, flag->text());
        QVERIFY2(needed.width() <= flag->geometry().width() && needed.height() <= flag->geometry().height() + 1,
                 qPrintable(flag->text()));
    }
    auto* panel = w.findChild<lumaret::Panel*>("registerPanel");
    for (int i = 0; i < 6; ++i) {
        lumaret::Caption* l = find(w, QStringLiteral("annotationLabel_%1").arg(i));
        QVERIFY2(l->geometry().right() < panel->geometry().width(), qPrintable(l->text()));
    }
    // A self-sizing name is as wide as its text: the drawn text spans it edge to edge.
    for (const char* name : {"nameCaption_B0", "nameCaption_B13", "nameCaption_W0", "nameCaption_PinsIn"}) {
        lumaret::Caption* l = find(w, QLatin1String(name));
        const QImage shot = captionShot(l);
        int firstInk = shot.width(), lastInk = -1;
        for (int x = 0; x < shot.width(); ++x)
            for (int y = 0; y < shot.height(); ++y)
                if (qGray(shot.pixel(x, y)) < 128) {
                    firstInk = std::min(firstInk, x);
                    lastInk = x;
                }
        QVERIFY2(firstInk <= 2 && lastInk >= shot.width() - 3,
                 qPrintable(l->text() + QString(" inked from %1 to %2 of %3").arg(firstInk).arg(lastInk).arg(shot.width())));
    }
    // The longest status texts stay inside the window.
    find(w, "temperatureText")->setText("WaterTemp: 255-heating");
    find(w, "minutesText")->setText("255:255");
    for (const char* name : {"minutesText", "temperatureText"}) {
        lumaret::Caption* l = find(w, QLatin1String(name));
        QVERIFY2(l->geometry().right() < w.centralWidget()->width(), name);
        QVERIFY2(l->rect().contains(l->box()), name);  // a new text resizes nothing
    }
}

void TestMainWindow::viewMenuSwitchesTheRadix_data() {
    QTest::addColumn<bool>("portOpen");
    QTest::newRow("port open") << true;
    QTest::newRow("port closed") << false;
}

void TestMainWindow::viewMenuSwitchesTheRadix() {
    QFETCH(bool, portOpen);
    Fixture f;
    Monitor& m = *f.m;
    const RegisterImage image = seededImage(255, 0, 7, {{0, 0x34}, {1, 0x12}, {2, 5}});
    QVERIFY(m.openThroughMenu());
    QVERIFY(m.showImage(f.module, image, kBinary));
    if (!portOpen)
        QVERIFY(m.closeThroughMenu());

    struct Step {
        Qt::Key key;
        const char* checked;
        int mode;
    };
    for (const Step step : {Step{Qt::Key_H, "hexadecimalAction", kHexadecimal}, Step{Qt::Key_D, "decimalAction", kDecimal},
                            Step{Qt::Key_B, "binaryAction", kBinary}, Step{Qt::Key_H, "hexadecimalAction", kHexadecimal}}) {
        QVERIFY(testing::chooseMenuByKeys(*f.window, "viewMenu", Qt::Key_V, step.key));
        for (const char* item : {"decimalAction", "hexadecimalAction", "binaryAction"})
            QCOMPARE(m.action(item)->isChecked(), qstrcmp(item, step.checked) == 0);
        // At once, without waiting for a packet; closed, the radix captions stay blank.
        const auto expected = Monitor::captionsOf(image, step.mode);
        for (const char* name : {"radixCaption_DIRS", "radixCaption_PORT", "radixCaption_B2", "radixCaption_W0"})
            QCOMPARE(m.caption(name), portOpen ? expected[name] : QString());
        QCOMPARE(m.decDisplay(5), QString("5"));
    }
    // Choosing the checked item again keeps it checked.
    QVERIFY(testing::chooseMenu(*f.window, "viewMenu", "hexadecimalAction"));
    QVERIFY(m.action("hexadecimalAction")->isChecked());
    if (!portOpen) {
        QVERIFY(m.openThroughMenu());
        QVERIFY(m.showImage(f.module, image, kHexadecimal));
    }
    f.window->close();
    QCOMPARE(f.temp.readSettings(), QByteArray("\x01\x01", 2));
}

void TestMainWindow::receiveWaitsFor97Bytes() {
    Fixture f;
    Monitor& m = *f.m;
    QVERIFY(m.openThroughMenu());
    lumaret::TickTimer* timer = m.timer();
    QTRY_VERIFY(timer->isParked());
    int ticks = 0;
    connect(timer, &lumaret::TickTimer::timeout, this, [&] { ++ticks; });

    // A resting line: the port wakes the program only once a packet can be whole. Its first
    // 30 bytes wait in the port; the other 20 draw it, without a tick.
    const RegisterImage image = seededImage(1, 2, 3, {{0, 52}, {1, 18}});
    QCOMPARE(m.port()->receiveThreshold(), kPacketLength);
    QVERIFY(f.module.write(encodePacket(image).left(30)));
    QVERIFY(QTest::qWaitFor([&] { return m.port()->bytesAvailable() == 30; }, 5000));
    QVERIFY(!m.shows(image, kBinary));
    QVERIFY(f.module.write(encodePacket(image).mid(30)));
    QTRY_COMPARE(m.wordDec(1), QString("4660"));
    QVERIFY(m.shows(image, kBinary));
    QCOMPARE(ticks, 0);
    QCOMPARE(m.port()->bytesAvailable(), 0);

    // A busy line: packets one behind the other keep the ticks going, one packet a tick, and
    // a piece comes on every tick, so the number waiting never stands still; nothing moves
    // until 97 wait, then all of them do.
    QByteArray leads;
    for (int k = 0; k < 4; ++k)
        leads += encodePacket(seededImage(20 + k, 0, 0, {{0, 30 + k}}));
    const RegisterImage next = seededImage(4, 5, 6, {{0, 7}, {1, 8}});
    const QByteArray stream = encodePacket(next) + QByteArray(47, 'n');
    testing::AccessibleEvents heard;
    int sent = 0;
    bool leadsShown = false, changedBeforeLast = false;
    heard.onEvent = [&](const testing::AccessibleEvents::Event& e) {
        if (leadsShown && e.type == QAccessible::NameChanged && e.object.startsWith(QLatin1String("decimalCaption_")))
            changedBeforeLast |= sent < stream.size();
    };
    const RegisterImage lastLead = seededImage(23, 0, 0, {{0, 33}});
    connect(timer, &lumaret::TickTimer::timeout, this, [&] {
        leadsShown = leadsShown || m.shows(lastLead, kBinary);
        if (sent < stream.size()) {
            f.module.write(stream.mid(sent, 10));
            sent += 10;
        }
    });
    QVERIFY(f.module.write(leads));
    QTRY_COMPARE(m.wordDec(1), QString::number(8 * 256 + 7));
    QVERIFY(leadsShown);
    QVERIFY(!changedBeforeLast);
    QVERIFY(m.shows(next, kBinary));
}

void TestMainWindow::liveStatusAndFlags() {
    Fixture f;
    Monitor& m = *f.m;
    QVERIFY(m.openThroughMenu());
    QVERIFY(m.isOpenState(1));

    // W0 = 265, Wash 7, 5 minutes 12 loops, 45 degrees heating, door closed.
    const RegisterImage image = seededImage(0, 16, 0, {{0, 9}, {1, 1}, {4, 45}, {6, 3}, {7, 7}, {8, 5}, {9, 12}});
    QVERIFY(m.showImage(f.module, image, kBinary));
    QCOMPARE(m.wordDisplay(1), QString("%0000000100001001"));
    QCOMPARE(m.byteDisplay(1), QString("%00010000"));
    QCOMPARE(m.washMode()->currentText(), QString("Wash"));
    QCOMPARE(m.subMode(), QString("WashSub= 07"));
    QCOMPARE(m.minutes(), QString("05:012"));
    QCOMPARE(m.temperature(), QString("WaterTemp: 045-heating"));
    QCOMPARE(m.door(), QString("Door is Closed."));
    for (int k = 0; k < 16; ++k) {
        const bool lit = k == 0 || k == 3 || k == 8;
        QCOMPARE(m.flagLit(k), lit);
        QCOMPARE(looksLit(flagNamed(*f.window, k)), lit);
    }

    // Off, door open, no heater: the panel follows the next packet.
    const RegisterImage next = seededImage(0, 8, 8, {{0, 1}, {6, 5}, {8, 123}});
    QVERIFY(m.showImage(f.module, next, kBinary));
    QCOMPARE(m.washMode()->currentIndex(), -1);  // B6 above 4 names no mode
    QCOMPARE(m.subMode(), QString("WashSub= 00"));
    QCOMPARE(m.minutes(), QString("123:000"));
    QCOMPARE(m.temperature(), QString("WaterTemp: 000"));
    QCOMPARE(m.door(), QString("Door is Open."));
    QVERIFY(m.flagLit(0));
    QVERIFY(!m.flagLit(8));
}

void TestMainWindow::displayModes_data() {
    QTest::addColumn<int>("mode");
    // PORT joins the two bytes before it, DIRS as the high one: 255 * 256 + 0 = 65280, or $FF00.
    QTest::addColumn<QStringList>("radix");  // DIRS, PINS-out, PORT, B2, W0
    QTest::newRow("decimal") << 0 << QStringList{"255", "0", "65280", "5", "4660"};
    QTest::newRow("hexadecimal") << 1 << QStringList{"$FF", "$00", "$FF00", "$05", "$1234"};
    QTest::newRow("binary") << 2
                            << QStringList{"%11111111", "%00000000", "%1111111100000000", "%00000101", "%0001001000110100"};
    // A mode outside 0 to 2 leaves the radix captions blank.
    QTest::newRow("unknown mode") << 3 << QStringList{"", "", "", "", ""};
}

void TestMainWindow::displayModes() {
    QFETCH(int, mode);
    QFETCH(QStringList, radix);
    // The mode as stored by an earlier run.
    Fixture f(QByteArray(1, '\x01') + char(mode));
    Monitor& m = *f.m;
    QVERIFY(m.openThroughMenu());
    const RegisterImage image = seededImage(255, 0, 0, {{0, 0x34}, {1, 0x12}, {2, 5}});
    QVERIFY(m.showImage(f.module, image, mode));
    const QStringList shown = {m.byteDisplay(0), m.byteDisplay(1), m.wordDisplay(0), m.byteDisplay(5), m.wordDisplay(1)};
    QCOMPARE(shown, radix);
    // Decimal captions and the status panel are the same in every mode.
    QCOMPARE(m.decDisplay(5), QString("5"));
    QCOMPARE(m.wordDec(1), QString("4660"));
    QCOMPARE(m.door(), QString("Door is Closed."));
    for (int k = 0; k < 16; ++k)
        QCOMPARE(m.flagLit(k), bool((4660 >> k) & 1));
    // An unknown mode runs no View command: the check on Decimal set at start stays.
    QCOMPARE(m.action("decimalAction")->isChecked(), mode == 0 || mode == 3);
}

void TestMainWindow::pulledDeviceIsReportedOnce() {
    Fixture f;
    Monitor& m = *f.m;
    QVERIFY(m.openThroughMenu());
    const RegisterImage image = seededImage(0, 16, 0, {{0, 1}, {4, 60}});
    QVERIFY(m.showImage(f.module, image, kBinary));
    f.module.closeMaster();

    // One box, over the window that is back in its Closed state.
    QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(m.isClosedState());
    QCOMPARE(box->windowTitle(), QString("Vantor DEBUG Viewer"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->text(), QString("COM1 was disconnected."));
    QVERIFY2(box->informativeText().contains("disconnected") || box->informativeText().contains("could not be read"),
             qPrintable(box->informativeText()));
    // The next step reads as written, on the screen and to a screen reader.
    const QStringList shown = testing::names(
        testing::withRole(QAccessible::queryAccessibleInterface(box), QAccessible::StaticText));
    QVERIFY2(std::any_of(shown.begin(), shown.end(),
                         [](const QString& t) { return t.endsWith("Plug the module back in and choose File > Open Port..."); }),
             qPrintable(shown.join(" | ")));
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(m.byteDisplay(3), QString());
    QCOMPARE(m.decDisplay(3), QString("1"));
    QCOMPARE(m.temperature(), QString("WaterTemp: 060-heating"));

    // While it is up nothing spins and no second box follows.
    const double before = cpuSeconds();
    QVERIFY(testing::runPastMarker(1000));
    const double used = cpuSeconds() - before;
    QVERIFY2(used < 0.3, qPrintable(QString("CPU seconds while the box is up: %1").arg(used)));
    QCOMPARE(f.window->findChildren<QMessageBox*>().size(), 1);

    QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    // The device comes back (a new pty under the same name): it opens again.
    vantor::PseudoTerminal again;
    QVERIFY(f.temp.linkPort(1, again));
    QVERIFY(m.openThroughMenu());
    QVERIFY(m.isOpenState(1));
    const RegisterImage later = seededImage(0, 0, 8, {{0, 2}});
    QVERIFY(m.showImage(again, later, kBinary));
}

// The window paints only what changed, much of it from pictures kept from earlier paints;
// after a run of packets and radix changes, what is on screen must be what a paint of the
// whole window from scratch gives, pixel for pixel.
void TestMainWindow::repaintsLookAsAFreshPaint() {
    Fixture f;
    Monitor& m = *f.m;
    QVERIFY(m.openThroughMenu());
    std::mt19937 rng(5);
    for (int i = 0; i < 6; ++i) {
        RegisterImage image;
        for (auto& b : image.portBytes)
            b = std::uint8_t(rng());
        for (auto& b : image.regBytes)
            b = std::uint8_t(i % 3 == 0 ? rng() % 4 : rng());  // repeated texts come from pictures
        assembleWords(image);
        QVERIFY(m.showImage(f.module, image, i < 3 ? kBinary : kHexadecimal));
        if (i == 2)
            QVERIFY(testing::chooseMenu(*f.window, "viewMenu", "hexadecimalAction"));
    }
    QVERIFY(testing::repainted(*f.window));
    QCOMPARE(testing::differingFromFreshPaint(*f.window), 0);
}

QTEST_MAIN(TestMainWindow)
// A device name or kind longer than its line: the label shows its start and its end, which
// tell devices apart, and the tooltip and a screen reader have it whole.
void TestMainWindow::portDialogShowsLongNamesWhole_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("what");
    QTest::newRow("relay") << "/tmp/ports/COM7"
                           << "relay of tcp://localhost:40898 (127.0.0.1:40898), a rig on the network";
    QTest::newRow("by-id name") << "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller_D_ABCD1234-if00-port0"
                                << "serial adapter usb-Prolific_Technology_Inc._USB-Serial_Controller_D_ABCD1234-if00-port0";
}

void TestMainWindow::portDialogShowsLongNamesWhole() {
    QFETCH(QString, device);
    QFETCH(QString, what);
    lumaret::PortDialog dialog(nullptr, 1, [&](int n) {
        return n == 7 ? vantor::core::PortDescription{device, what} : vantor::core::PortDescription{{}, QString()};
    });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_7);
    QCOMPARE(dialog.port(), 7);
    const QString kind = what.left(1).toUpper() + what.mid(1);
    const std::pair<const char*, QString> labels[] = {{"deviceLabel", device}, {"deviceKindLabel", kind}};
    for (const auto& [name, whole] : labels) {
        auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
        QVERIFY(label);
        const QString shown = label->text();
        QVERIFY2(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width(), qPrintable(shown));
        if (label->fontMetrics().horizontalAdvance(whole) <= label->contentsRect().width()) {
            QCOMPARE(shown, whole);
        } else {
            // Too long for the line: its start and its end are shown.
            const QStringList ends = shown.split(QChar(0x2026));
            QCOMPARE(ends.size(), 2);
            QVERIFY2(ends[0].size() >= 4 && whole.startsWith(ends[0]), qPrintable(shown));
            QVERIFY2(ends[1].size() >= 4 && whole.endsWith(ends[1]), qPrintable(shown));
        }
        QCOMPARE(label->toolTip(), whole);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
        QVERIFY(iface);
        const QString heard = iface->text(QAccessible::Name) + QLatin1Char(' ') + iface->text(QAccessible::Description);
        QVERIFY2(iface->text(QAccessible::Name) == whole || iface->text(QAccessible::Description) == whole, qPrintable(heard));
        QVERIFY2(!heard.contains(QChar(0x2026)), qPrintable(heard));
    }
}

#include "test_main_window.moc"
