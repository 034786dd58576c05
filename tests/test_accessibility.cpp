// What a screen reader gets from Lumaret's windows, through Qt's accessibility interfaces.
#include "caption.h"
#include "caption_group.h"
#include "help_window.h"
#include "register_view.h"
#include "ui_driver.h"

#include <QAccessibleValueInterface>
#include <QSet>

using namespace lumaret;
using testing::AccessibleEvents;
using testing::Monitor;
using testing::seededImage;

namespace {

// Members are destroyed in reverse order, and that order matters: the driver goes before the
// window it was built on, and the window before the pseudo terminal and the temporary paths it
// works with.
struct Fixture {
    testing::TempPaths temp;
    vantor::PseudoTerminal module;
    std::unique_ptr<lumaret::DebugViewWindow> window;
    std::unique_ptr<Monitor> m;

    // Port 1 is linked to the module before the window receives the paths, so the window never
    // sees them without that port.
    Fixture() {
        temp.linkPort(1, module);
        window = std::make_unique<lumaret::DebugViewWindow>(temp.paths);
        m = std::make_unique<Monitor>(*window);
        window->show();
        window->activateWindow();
        // Activation arrives asynchronously, and the tests below depend on keyboard input and
        // focus, so the constructor waits for it.
        QTest::qWaitForWindowActive(window.get());
    }
};

// Every element a client reaches by walking down from the window.
void walk(QAccessibleInterface* iface, QList<QAccessibleInterface*>& out, int depth = 0) {
    // The depth limit ends the walk if a faulty tree leads back to one of its own ancestors; a
    // null child ends here too.
    if (!iface || depth > 20)
        return;
    out << iface;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (child) {
            // Both directions must agree: the child names this element as its parent, and
            // indexOfChild undoes child(i). A failed check returns from this call of walk only, so
            // the test is marked failed while its caller carries on.
            QCOMPARE(child->parent() ? child->parent()->object() : nullptr, iface->object());
            QCOMPARE(iface->indexOfChild(child), i);
        }
        walk(child, out, depth + 1);
    }
}

}  // namespace

// Each test builds its own Fixture, so no packet, radix or dialog state passes from one to the
// next.
class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void everyCaptionIsANamedLabel();
    void namesFollowPacketsAndTheRadix();
    void portNumberIsASpinBox();
    void helpTextsAreLabels();
    void portDialogShowsTheFocus();
};

// Collects the objects behind all elements reached by walking the tree, then goes through the
// captions the window owns. Starting from the captions is what reveals one that the tree leaves
// out.
void TestAccessibility::everyCaptionIsANamedLabel() {
    Fixture f;
    QVERIFY(f.m->openThroughMenu());
    // Registers 0 and 1 hold 9 and 1, so the first word is 1 * 256 + 9 = 265, and flags 0, 3 and 8
    // must be lit.
    const RegisterImage image = seededImage(0x5A, 0x10, 0x08, {{0, 9}, {1, 1}, {4, 45}, {6, 3}, {7, 7}, {8, 5}, {9, 12}});
    QVERIFY(f.m->showImage(f.module, image, kBinary));

    QList<QAccessibleInterface*> tree;
    walk(QAccessible::queryAccessibleInterface(f.window.get()), tree);
    QSet<QObject*> reached;
    for (QAccessibleInterface* iface : tree)
        reached.insert(iface->object());

    const auto captions = f.window->findChildren<lumaret::Caption*>();
    // The sum is 103. An exact count also keeps the loop below from passing on an empty or
    // shortened list.
    QCOMPARE(captions.size(), 25 + 21 + 8 + 14 + 3 + 12 + 16 + 4);
    for (lumaret::Caption* caption : captions) {
        QVERIFY2(reached.contains(caption), qPrintable(caption->objectName()));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(caption);
        QCOMPARE(iface->role(), QAccessible::StaticText);
        QCOMPARE(iface->text(QAccessible::Name), caption->text());
        // Found where it is drawn.
        QCOMPARE(iface->rect().topLeft(), caption->group()->view()->mapToGlobal(caption->viewRect().topLeft()));
        // The object name decides which captions must be checkable; for the rest, being checkable
        // is a failure.
        const bool flag = caption->objectName().startsWith("flagLabel_");
        QCOMPARE(iface->state().checkable, flag);
        if (flag) {
            // Drops the ten characters of "flagLabel_" and keeps the bit number: "flagLabel_3"
            // gives 3, and 265 >> 3 is 33, an odd number, so that flag is lit.
            const int k = caption->objectName().mid(10).toInt();
            const bool lit = (image.regWords[0] >> k) & 1;
            QCOMPARE(iface->state().checked, lit);
            QCOMPARE(iface->text(QAccessible::Description), QString(lit ? "lit" : "not lit"));
        }
    }
    // The values a sighted user reads, in the words a screen reader says.
    QCOMPARE(f.m->caption("lblWordDisplay_1"), QString("%0000000100001001"));
    QCOMPARE(f.m->caption("lblWordDec_1"), QString("265"));
    QCOMPARE(f.m->caption("lblByteReg_4"), QString("B4"));
    QCOMPARE(f.m->caption("annotationLabel_10"), QString("WaterTemp"));
    QCOMPARE(f.m->temperature(), QString("WaterTemp: 045-heating"));
    // The box has its selected entry as its name; register 6 holds 3, which is Wash.
    QCOMPARE(QAccessible::queryAccessibleInterface(f.m->washMode())->text(QAccessible::Name), QString("Wash"));
}

void TestAccessibility::namesFollowPacketsAndTheRadix() {
    Fixture f;
    QVERIFY(f.m->openThroughMenu());
    const RegisterImage first = seededImage(0, 0, 0, {{0, 1}, {4, 20}});
    QVERIFY(f.m->showImage(f.module, first, kBinary));

    // Created after the first packet has been shown, so that only the events of the second one are
    // counted.
    AccessibleEvents heard;
    // A packet: the captions that change say so with their new text, a flag that lights says so.
    const RegisterImage next = seededImage(0, 16, 0, {{0, 3}, {4, 21}});
    QVERIFY(f.m->showImage(f.module, next, kBinary));
    QVERIFY(heard.namesOf("lblDECdisp_3").contains("3"));
    QVERIFY(heard.namesOf("lblByteDisplay_3").contains("%00000011"));
    QVERIFY(heard.namesOf("temperatureText").contains("WaterTemp: 021-heating"));
    // The first word goes from 1 to 3, so bit 1 comes on and must be reported, while bit 5 is 0 in
    // both packets and must stay silent.
    QVERIFY(heard.count(QAccessible::StateChanged, "flagLabel_1") >= 1);
    QCOMPARE(heard.count(QAccessible::StateChanged, "flagLabel_5"), 0);
    QCOMPARE(heard.count(QAccessible::NameChanged, "lblByteReg_0"), 0);  // names never change

    // The radix: every radix caption is renamed at once; the decimal ones stay.
    heard.clear();
    // The earlier events were cleared, so what is heard now comes from the radix change. The whole
    // list of names is compared, which leaves no room for an intermediate name.
    QVERIFY(testing::chooseMenuByKeys(*f.window, "mnuView", Qt::Key_V, Qt::Key_H));
    QCOMPARE(heard.namesOf("lblByteDisplay_3"), QStringList{"$03"});
    QCOMPARE(heard.namesOf("lblWordDisplay_1"), QStringList{"$0003"});
    QCOMPARE(heard.count(QAccessible::NameChanged, "lblDECdisp_3"), 0);
    QCOMPARE(f.m->caption("lblByteDisplay_3"), QString("$03"));
}

void TestAccessibility::portNumberIsASpinBox() {
    Fixture f;
    // A failed check inside the callback returns from the lambda only, and a dialog that never
    // came up would run no checks. The flag is therefore set as the last step and tested at the
    // end.
    bool checked = false;
    // Must be in place before the menu command further down, since the checks run while the dialog
    // is open.
    testing::WhenModal<lumaret::PortDialog> onDialog([&](lumaret::PortDialog* d) {
        const testing::PortDialogDriver dialog{d};
        AccessibleEvents heard;
        QAccessibleInterface* spin = QAccessible::queryAccessibleInterface(dialog.upDown());
        QCOMPARE(spin->role(), QAccessible::SpinBox);
        QAccessibleValueInterface* value = spin->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toInt(), 1);
        QCOMPARE(value->minimumValue().toInt(), 1);
        QCOMPARE(value->maximumValue().toInt(), 99);
        QCOMPARE(spin->text(QAccessible::Name), QString("COM port number, COM1"));
        QTest::mouseClick(dialog.upDown()->upButton(), Qt::LeftButton);
        QTest::mouseClick(dialog.upDown()->upButton(), Qt::LeftButton);
        QCOMPARE(value->currentValue().toInt(), 3);
        QCOMPARE(spin->text(QAccessible::Name), QString("COM port number, COM3"));
        QCOMPARE(spin->text(QAccessible::Value), QString("3"));
        // The number starts at 1, so two clicks must report 2 and then 3: the expected value is 2
        // + 0, then 2 + 1. The counter afterwards proves that there were exactly two events.
        int values = 0;
        for (const auto& e : heard.events())
            if (e.type == QAccessible::ValueChanged && e.object == QLatin1String("updnComPort"))
                QCOMPARE(e.value.toInt(), 2 + values++);
        QCOMPARE(values, 2);
        QCOMPARE(heard.count(QAccessible::NameChanged, "updnComPort"), 2);
        // A client may set it too.
        value->setCurrentValue(7);
        // The label follows a value set through the interface just as it follows a click.
        QCOMPARE(dialog.portLabel()->text(), QString("COM7"));
        // Closes the dialog so that the menu command that opened it can return.
        QTest::mouseClick(dialog.cancel(), Qt::LeftButton);
        checked = true;
    });
    QVERIFY(testing::chooseMenu(*f.window, "mnuFile", "mnuFileOpen"));
    QVERIFY(checked);
}

// Walks the help window's own tree, with the same parent and index checks as for the main window,
// and keeps the names of its static texts.
void TestAccessibility::helpTextsAreLabels() {
    Fixture f;
    bool checked = false;
    testing::WhenModal<lumaret::HelpWindow> onHelp([&](lumaret::HelpWindow* help) {
        QList<QAccessibleInterface*> tree;
        walk(QAccessible::queryAccessibleInterface(help), tree);
        QStringList labels;
        for (QAccessibleInterface* iface : tree)
            if (iface->role() == QAccessible::StaticText)
                labels << iface->text(QAccessible::Name);
        QVERIFY(labels.contains("Using the Vantor DEBUG Viewer"));
        QVERIFY(labels.contains("Use the View menu to select display type (DEC, HEX, or BIN)."));
        QVERIFY(labels.contains("4)"));
        // The exact count notices a text that is lost, doubled or split even when the three above
        // are present.
        QCOMPARE(labels.size(), 9);
        QTest::mouseClick(testing::childNamed<QPushButton>(help, "cmdOkay"), Qt::LeftButton);
        checked = true;
    });
    QVERIFY(testing::chooseMenu(*f.window, "mnuHelp", "mnuHelpContents"));
    QVERIFY(checked);
}

// A keyboard user sees where the focus is: on Open as the dialog comes up, and on the port
// number once Tab reaches it; the arrows look as before when the focus leaves them.
void TestAccessibility::portDialogShowsTheFocus() {
    Fixture f;
    bool checked = false;
    testing::WhenModal<lumaret::PortDialog> onDialog([&](lumaret::PortDialog* d) {
        const testing::PortDialogDriver dialog{d};
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QCOMPARE(d->focusWidget(), dialog.open());
        QVERIFY(d->testAttribute(Qt::WA_KeyboardFocusChange));  // the style draws the focus frame
        // Taken while Open has the focus, this picture is the reference for both comparisons
        // below.
        const QImage unfocused = dialog.upDown()->grab().toImage();
        QTest::keyClick(d, Qt::Key_Tab);  // Cancel
        QTest::keyClick(d, Qt::Key_Tab);  // the label takes no focus: the port number
        QCOMPARE(d->focusWidget(), static_cast<QWidget*>(dialog.upDown()));
        // The QTRY macros repeat the check until it holds or time runs out, so a look that settles
        // a little later still passes.
        QTRY_VERIFY(dialog.upDown()->grab().toImage() != unfocused);
        QTest::keyClick(d, Qt::Key_Tab);
        // The match is exact to the pixel, so any trace of the focus frame left behind fails.
        QTRY_COMPARE(dialog.upDown()->grab().toImage(), unfocused);
        QTest::mouseClick(dialog.cancel(), Qt::LeftButton);
        checked = true;
    });
    QVERIFY(testing::chooseMenu(*f.window, "mnuFile", "mnuFileOpen"));
    QVERIFY(checked);
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
