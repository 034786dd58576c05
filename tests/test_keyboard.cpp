// The keys a user expects, pressed as real key events: the menus' shortcuts, the radix radio
// group, typing a port number, Enter and Esc in every dialog and message box; and the command
// line's --help and --version, answered without a display.
#include "dialogs/help_window.h"
#include "port_names.h"
#include "program_options.h"

#include "ui_driver.h"
#include <QElapsedTimer>

#include <QActionGroup>
#include <QProcess>
#include <QProcessEnvironment>

using namespace testing;

namespace {

bool showsRadix(const Monitor& m, const vantor::core::RegisterImage& image, int mode) {
    const auto expected = Monitor::captionsOf(image, mode);
    for (const char* name : {"radixCaption_DIRS", "radixCaption_PORT", "radixCaption_W0"})
        if (m.caption(QLatin1String(name)) != expected[QLatin1String(name)])
            return false;
    return true;
}

// A shortcut as the user presses it: in the active main window (a dialog that closed hands the
// activation back on a desktop; offscreen it is asked for).
void pressShortcut(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    window.activateWindow();
    // Qt runs a shortcut only for the active window. A timeout just warns and the key is sent
    // anyway, so the caller's own checks decide the test.
    if (!QTest::qWaitForWindowActive(&window))
        qWarning("window not active");
    pressKey(&window, key, modifiers);
}

// Past the system's own serial ports, so a number there has a device only by our links.
int firstFreeNumber() { return int(vantor::core::systemPortLocations().size()) + 1; }

}  // namespace

class TestKeyboard : public testing::WindowTest {
    Q_OBJECT

    // Opens the port dialog by its shortcut, lets act work it, and reports whether it came up.
    bool withDialog(lumaret::DebugViewWindow& w,
                    const std::function<void(lumaret::PortDialog*, const PortDialogDriver&)>& act) {
        // Set up before the key press below, which is what brings the dialog up.
        WhenModal<lumaret::PortDialog> onDialog([&](lumaret::PortDialog* d) { act(d, PortDialogDriver{d}); });
        pressShortcut(w, Qt::Key_O);
        return onDialog.handled();
    }

private slots:
    void init() { fresh(); }
    void cleanup() { tearDown(); }

    void openAndCloseByShortcut() {
        vantor::PseudoTerminal pty;
        QVERIFY(temp->linkPort(1, pty));
        lumaret::DebugViewWindow& w = start();
        const Monitor m(w);
        QCOMPARE(m.action("openPortAction")->shortcut(), QKeySequence(QKeySequence::Open));
        QCOMPARE(m.action("closePortAction")->shortcut(), QKeySequence(QKeySequence::Close));
        QVERIFY(withDialog(w, [](lumaret::PortDialog* d, const PortDialogDriver&) { pressKey(d, Qt::Key_Return); }));
        QVERIFY(m.isOpenState(1));
        // Open Port is disabled while open: its shortcut does nothing.
        WhenModal<lumaret::PortDialog> none([](lumaret::PortDialog*) {});
        pressShortcut(w, Qt::Key_O);
        // Past several of the watcher's looks for a dialog.
        QVERIFY(testing::runPastMarker(50));
        QVERIFY(!none.handled());
        pressShortcut(w, Qt::Key_W);
        QVERIFY(m.isClosedState());
    }

    void radicesAreOneRadioGroup() {
        vantor::PseudoTerminal pty;
        QVERIFY(temp->linkPort(1, pty));
        lumaret::DebugViewWindow& w = start();
        const Monitor m(w);
        QActionGroup* group = m.action("decimalAction")->actionGroup();
        QVERIFY(group);
        QCOMPARE(group->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
        QCOMPARE(group->actions(),
                 (QList<QAction*>{m.action("decimalAction"), m.action("hexadecimalAction"), m.action("binaryAction")}));
        QVERIFY(m.openThroughMenu());
        const vantor::core::RegisterImage image = seededImage(0xA5, 0, 3, {{0, 0x34}, {1, 0x12}});
        QVERIFY(m.showImage(pty, image, vantor::core::kBinary));

        struct Press {
            Qt::Key key;
            const char* checked;
            int mode;
        };
        for (const Press press : {Press{Qt::Key_1, "decimalAction", vantor::core::kDecimal},
                                  Press{Qt::Key_2, "hexadecimalAction", vantor::core::kHexadecimal},
                                  Press{Qt::Key_3, "binaryAction", vantor::core::kBinary},
                                  Press{Qt::Key_1, "decimalAction", vantor::core::kDecimal},
                                  Press{Qt::Key_1, "decimalAction", vantor::core::kDecimal}}) {
            pressShortcut(w, press.key);
            for (const char* item : {"decimalAction", "hexadecimalAction", "binaryAction"})
                QCOMPARE(m.action(item)->isChecked(), qstrcmp(item, press.checked) == 0);
            QCOMPARE(group->checkedAction(), m.action(press.checked));
            QVERIFY(showsRadix(m, image, press.mode));
        }
        w.close();
        QCOMPARE(temp->readSettings(), QByteArray("\x01\x00", 2));
    }

    void typedNumber_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("onTheNumber");  // typed with the focus on the number, else on Open
        QTest::addColumn<int>("shown");
        QTest::newRow("7 on Open") << "7" << false << 7;
        QTest::newRow("12 on Open") << "12" << false << 12;
        QTest::newRow("12 on the number") << "12" << true << 12;
        QTest::newRow("99") << "99" << false << 99;
        // 1 and 2 make 12, but 123 would be past 99, so the 3 begins a new number.
        QTest::newRow("a third digit starts anew") << "123" << false << 3;
        // The dialog comes up with 4 here, so 85 also shows that typed digits are not added to the
        // preset number.
        QTest::newRow("past 99 starts anew") << "85" << true << 85;
        QTest::newRow("leading zero") << "05" << false << 5;
        // Port numbers begin at 1, so a lone 0 comes out as 1, while a 0 before a 5 simply gives
        // 5.
        QTest::newRow("0 alone is the lowest") << "0" << false << 1;
    }
    void typedNumber() {
        QFETCH(QString, typed);
        QFETCH(bool, onTheNumber);
        QFETCH(int, shown);
        vantor::PseudoTerminal pty;
        // Linked at the number the typing should come to, so the open at the end succeeds only
        // there.
        QVERIFY(temp->linkPort(shown, pty));
        // Port 4 in binary. No row expects 4, so a dialog that ignored the typing could not pass.
        temp->writeSettings("\x04\x02");
        lumaret::DebugViewWindow& w = start();
        const Monitor m(w);
        QVERIFY(withDialog(w, [&](lumaret::PortDialog* d, const PortDialogDriver& p) {
            if (onTheNumber) {
                // The dialog comes up with the focus on Open; two Tabs reach the number.
                pressKey(d, Qt::Key_Tab);
                pressKey(d, Qt::Key_Tab);
                QCOMPARE(d->focusWidget(), p.upDown());
            }
            for (QChar c : typed)
                pressKey(d, Qt::Key(Qt::Key_0 + c.digitValue()));
            QCOMPARE(p.portLabel()->text(), QStringLiteral("COM%1").arg(shown));
            QCOMPARE(p.value(), shown);
            // Key_Enter is the keypad's key; the other tests press Key_Return, so both are
            // covered.
            pressKey(d, Qt::Key_Enter);
            QVERIFY(!d->isVisible());
        }));
        QVERIFY(m.isOpenState(shown));
    }

    // A pause starts a new number: 1, a pause, 2 is COM2, not COM12.
    void pauseStartsANewNumber() {
        lumaret::DebugViewWindow& w = start();
        QVERIFY(withDialog(w, [&](lumaret::PortDialog* d, const PortDialogDriver& p) {
            pressKey(d, Qt::Key_1);
            QElapsedTimer pause;
            pause.start();
            QTRY_VERIFY_WITH_TIMEOUT(pause.hasExpired(1200), 5000);
            pressKey(d, Qt::Key_2);
            QCOMPARE(p.value(), 2);
            pressKey(d, Qt::Key_Escape);
        }));
        QVERIFY(Monitor(w).isClosedState());
    }

    void modifierArrowsSkipNumbersWithoutADevice() {
        const int base = firstFreeNumber() + 10;
        QVERIFY(base + 7 <= vantor::core::kHighestPort);
        vantor::PseudoTerminal first, second;
        QVERIFY(temp->linkPort(base + 3, first) && temp->linkPort(base + 7, second));
        temp->writeSettings(QByteArray(1, char(base)) + '\x02');
        lumaret::DebugViewWindow& w = start();
        QVERIFY(withDialog(w, [&](lumaret::PortDialog* d, const PortDialogDriver& p) {
            pressKey(d, Qt::Key_Tab);
            pressKey(d, Qt::Key_Tab);
            QCOMPARE(d->focusWidget(), p.upDown());
            // Below the links only the system's own ports have a device, the highest last.
            const int systemPorts = firstFreeNumber() - 1;
            struct Step {
                Qt::Key key;
                Qt::KeyboardModifiers modifiers;
                int to;
            };
            const Step steps[] = {
                {Qt::Key_Up, Qt::ControlModifier, base + 3},
                {Qt::Key_Up, Qt::ControlModifier, base + 7},
                {Qt::Key_Up, Qt::ControlModifier, base + 7},  // none above: it stays
                {Qt::Key_Down, Qt::ShiftModifier, base + 3},
                {Qt::Key_Down, {}, base + 2},  // the plain keys step by one
                {Qt::Key_Up, {}, base + 3},
                {Qt::Key_Down, Qt::ControlModifier, systemPorts > 0 ? systemPorts : base + 3},
            };
            for (const Step& step : steps) {
                pressKey(d, step.key, step.modifiers);
                QCOMPARE(p.value(), step.to);
                QCOMPARE(p.portLabel()->text(), QStringLiteral("COM%1").arg(step.to));
            }
            pressKey(d, Qt::Key_Escape);
        }));
    }

    // What the number comes to, said below the buttons.
    void deviceKindLine() {
        const int n = firstFreeNumber();
        vantor::PseudoTerminal pty;
        QVERIFY(temp->linkPort(n, pty));
        temp->writeSettings(QByteArray(1, char(n)) + '\x02');
        lumaret::DebugViewWindow& w = start();
        QVERIFY(withDialog(w, [&](lumaret::PortDialog* d, const PortDialogDriver& p) {
            auto* kind = childNamed<QLabel>(d, QStringLiteral("deviceKindLabel"));
            QVERIFY(kind);
            QCOMPARE(kind->text(), QStringLiteral("Pseudo-terminal"));
            QVERIFY(kind->geometry().top() > p.open()->geometry().bottom());
            QVERIFY(d->rect().contains(kind->geometry()));
            QVERIFY(kind->sizeHint().height() <= kind->height());
            QTest::mouseClick(p.upDown()->upButton(), Qt::LeftButton);
            QCOMPARE(p.deviceLabel()->text(), QStringLiteral("no device"));
            QCOMPARE(kind->text(), QStringLiteral("Ctrl+Up/Down finds a device"));
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(kind);
            QCOMPARE(iface->text(QAccessible::Name), kind->text());
            pressKey(d, Qt::Key_Escape);
        }));
    }

    void helpAnswersEnterAndEsc_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Esc") << int(Qt::Key_Escape);
        QTest::newRow("Enter") << int(Qt::Key_Return);
    }
    void helpAnswersEnterAndEsc() {
        QFETCH(int, key);
        lumaret::DebugViewWindow& w = start();
        QCOMPARE(Monitor(w).action("helpContentsAction")->shortcut(), QKeySequence(QKeySequence::HelpContents));
        bool closed = false;
        WhenModal<lumaret::HelpWindow> onHelp([&](lumaret::HelpWindow* h) {
            pressKey(h, Qt::Key(key));
            closed = !h->isVisible();
        });
        pressShortcut(w, Qt::Key_F1, {});
        QVERIFY(onHelp.handled());
        QVERIFY(closed);
        QVERIFY(w.isVisible() && !w.isUnloaded());
    }

    // Each message box answers Enter and Esc as its one button says.
    void messageBoxesAnswerEnterAndEsc_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("key");
        for (const char* box : {"couldNotConnectBox", "aboutBox", "portLostBox"}) {
            QTest::addRow("%s, Enter", box) << box << int(Qt::Key_Return);
            QTest::addRow("%s, Esc", box) << box << int(Qt::Key_Escape);
        }
    }
    void messageBoxesAnswerEnterAndEsc() {
        QFETCH(QString, box);
        QFETCH(int, key);
        const bool lost = box == QLatin1String("portLostBox");
        // No device there, but for the loss: one to pull.
        vantor::PseudoTerminal module;
        if (lost)
            QVERIFY(temp->linkPort(firstFreeNumber(), module));
        temp->writeSettings(QByteArray(1, char(firstFreeNumber())) + '\x02');
        lumaret::DebugViewWindow& w = start();
        QString name, text;
        bool closed = false;
        WhenModal<QMessageBox> onBox([&](QMessageBox* b) {
            name = b->objectName();
            text = b->text() + QLatin1Char('\n') + b->informativeText();
            pressKey(b, Qt::Key(key));
            closed = !b->isVisible();
        });
        if (box == QLatin1String("aboutBox")) {
            QVERIFY(chooseMenu(w, "helpMenu", "aboutAction"));
            QVERIFY(text.contains(QStringLiteral("Lumaret ") + vantor::core::programVersion()));
        } else if (lost) {
            QVERIFY(withDialog(w, [](lumaret::PortDialog* d, const PortDialogDriver&) { pressKey(d, Qt::Key_Return); }));
            QVERIFY(Monitor(w).isOpenState(firstFreeNumber()));
            module.closeMaster();
            // It opens without blocking the window; the keys go to it once it is up.
            QTRY_VERIFY(onBox.handled());
        } else {
            QVERIFY(withDialog(w, [](lumaret::PortDialog* d, const PortDialogDriver&) { pressKey(d, Qt::Key_Return); }));
        }
        QVERIFY(onBox.handled());
        QCOMPARE(name, box);
        QVERIFY(closed);
        QVERIFY(Monitor(w).isClosedState());
    }

    void commandLine_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("firstLine");
        const QString version = vantor::core::programVersion();
        for (const char* program : {LUMARET_PROGRAM, TOVRIN_PROGRAM}) {
            const QString name = QFileInfo(QString::fromLocal8Bit(program)).fileName();
            const QString shown = name == QLatin1String("lumaret") ? QStringLiteral("Lumaret") : QStringLiteral("Tovrin");
            // Lumaret takes a recorded run to open; Tovrin takes no file.
            const QString usage = "Usage: " + name + (name == QLatin1String("lumaret") ? " [options] [FILE]" : " [options]");
            QTest::addRow("%s --version", qPrintable(name)) << program << QStringList{"--version"} << shown + ' ' + version;
            QTest::addRow("%s -v", qPrintable(name)) << program << QStringList{"-v"} << shown + ' ' + version;
            QTest::addRow("%s --help", qPrintable(name)) << program << QStringList{"--help"} << usage;
            QTest::addRow("%s -h after a Qt option", qPrintable(name))
                << program << QStringList{"-style", "fusion", "-h"} << usage;
        }
    }
    // Without any display: the answer comes before the program would need one.
    void commandLine() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, firstLine);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(variable));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QStringList lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), firstLine);
        QCOMPARE(process.readAllStandardError(), QByteArray());
        if (arguments.contains(QStringLiteral("--help")))
            QVERIFY(lines.join('\n').contains(QStringLiteral("--version")));
    }
};

// The window tests need a QApplication, unlike the programs started by the command-line rows,
// which have to answer without one.
QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
