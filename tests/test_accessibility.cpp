// What a screen reader gets from Lumaret's windows, through Qt's accessibility interfaces.
#include "dialogs/help_window.h"
#include "register_view/caption.h"
#include "register_view/flag_lamp.h"
#include "register_view/register_view.h"
#include "ui_driver.h"

#include "accessible_tree.h"

#include <QAccessibleValueInterface>

#include <QSet>
#include <algorithm>

using namespace lumaret;
using namespace vantor::core;
using testing::AccessibleEvents;
using testing::Monitor;
using testing::seededImage;

namespace {

struct Fixture {
    testing::TempPaths temp;
    vantor::PseudoTerminal module;
    std::unique_ptr<lumaret::DebugViewWindow> window;
    std::unique_ptr<Monitor> m;

    Fixture() {
        temp.linkPort(1, module);
        window = std::make_unique<lumaret::DebugViewWindow>(temp.paths);
        m = std::make_unique<Monitor>(*window);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("main window not active");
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

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void everyCaptionIsANamedLabel();
    void statusTextsHaveTheirPlacesWhenEmpty();
    void registersReadAsOne_data();
    void registersReadAsOne();
    void washModeIsAReadOnlyValue();
    void namesFollowPacketsAndTheRadix();
    void portNumberIsASpinBox();
    void helpTextsAreLabels();
    void portDialogShowsTheFocus();
};

void TestAccessibility::everyCaptionIsANamedLabel() {
    Fixture f;
    QVERIFY(f.m->openThroughMenu());
    const RegisterImage image = seededImage(0x5A, 0x10, 0x08, {{0, 9}, {1, 1}, {4, 45}, {6, 3}, {7, 7}, {8, 5}, {9, 12}});
    QVERIFY(f.m->showImage(f.module, image, kBinary));

    QList<QAccessibleInterface*> tree;
    walk(QAccessible::queryAccessibleInterface(f.window.get()), tree);
    QSet<QObject*> reached;
    for (QAccessibleInterface* iface : tree)
        reached.insert(iface->object());

    const auto captions = f.window->findChildren<lumaret::Caption*>();
    QCOMPARE(captions.size(), 25 + 21 + 8 + 14 + 3 + 12 + 4);
    const QRect windowOnScreen(f.window->mapToGlobal(QPoint(0, 0)), f.window->size());
    for (lumaret::Caption* caption : captions) {
        QVERIFY2(reached.contains(caption), qPrintable(caption->objectName()));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(caption);
        QCOMPARE(iface->role(), QAccessible::StaticText);
        QCOMPARE(iface->text(QAccessible::Name), caption->text());
        // Found where it is drawn, with its size: a magnifier and flat review need both.
        QCOMPARE(iface->rect(), QRect(caption->mapToGlobal(QPoint(0, 0)), caption->size()));
        if (!caption->text().isEmpty()) {
            QVERIFY2(!iface->rect().isEmpty(), qPrintable(caption->objectName()));
            // Where the layout puts a box across the window's edge it is said so.
            QVERIFY2(windowOnScreen.intersects(iface->rect()), qPrintable(caption->objectName()));
            QVERIFY(!iface->state().invisible);
        }
        QVERIFY(!iface->state().checkable);
    }
    // Each flag says whether it is lit: checked, and in words.
    const auto flags = f.window->findChildren<lumaret::FlagLamp*>();
    QCOMPARE(flags.size(), 16);
    for (lumaret::FlagLamp* flag : flags) {
        QVERIFY2(reached.contains(flag), qPrintable(flag->objectName()));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(flag);
        const int k = flag->objectName().mid(10).toInt();
        // A flag without a name is read by its bit, not as "n/a".
        const QString unnamed = QStringLiteral("flag %1, unnamed").arg(k);
        QCOMPARE(iface->text(QAccessible::Name), flag->text() == "n/a" ? unnamed : flag->text());
        QCOMPARE(iface->rect(), QRect(flag->mapToGlobal(QPoint(0, 0)), flag->size()));
        QVERIFY(windowOnScreen.contains(iface->rect()));
        const bool lit = (image.regWords[0] >> k) & 1;
        QVERIFY(iface->state().checkable);
        QCOMPARE(bool(iface->state().checked), lit);
        QCOMPARE(iface->text(QAccessible::Description), QString(lit ? "lit" : "not lit"));
    }
    // The values a sighted user reads, in the words a screen reader says.
    QCOMPARE(f.m->caption("radixCaption_W0"), QString("%0000000100001001"));
    QCOMPARE(f.m->caption("decimalCaption_W0"), QString("265"));
    QCOMPARE(f.m->caption("nameCaption_B4"), QString("B4"));
    QCOMPARE(f.m->caption("annotationLabel_10"), QString("WaterTemp"));
    QCOMPARE(f.m->temperature(), QString("WaterTemp: 045-heating"));
    QCOMPARE(QAccessible::queryAccessibleInterface(f.m->washMode())->text(QAccessible::Name), QString("Wash"));
    // The four status texts, with their places and sizes.
    for (const char* name : {"subModeText", "minutesText", "temperatureText", "doorText"}) {
        QAccessibleInterface* iface = testing::accessible(f.window.get(), QLatin1String(name));
        QVERIFY2(iface && !iface->rect().isEmpty() && windowOnScreen.contains(iface->rect()), name);
        QVERIFY(!iface->state().invisible);
    }
}

// A register is one thing to a screen reader: a group named by its name, its value in the
// radix and in decimal, holding its captions, which its name labels.
// The status texts keep their places while they have nothing to say (the port closed).
void TestAccessibility::statusTextsHaveTheirPlacesWhenEmpty() {
    Fixture f;
    const QRect windowOnScreen(f.window->mapToGlobal(QPoint(0, 0)), f.window->size());
    for (const char* name : {"subModeText", "minutesText", "temperatureText", "doorText"}) {
        auto* caption = f.window->findChild<lumaret::Caption*>(QLatin1String(name));
        QVERIFY(caption && caption->text().isEmpty());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(caption);
        QVERIFY2(!iface->rect().isEmpty() && windowOnScreen.contains(iface->rect()), name);
        QCOMPARE(iface->rect(), QRect(caption->mapToGlobal(QPoint(0, 0)), caption->size()));
        QVERIFY(!iface->state().invisible);
    }
}

void TestAccessibility::registersReadAsOne_data() {
    QTest::addColumn<QString>("reg");         // the register's name caption
    QTest::addColumn<QStringList>("spoken");  // binary, hexadecimal, decimal, closed
    QTest::addColumn<QString>("notes");
    QTest::newRow("W0") << "W0"
                        << QStringList{"W0, binary 0000000000001100, decimal 12", "W0, hexadecimal 000C, decimal 12",
                                       "W0, decimal 12", "W0, decimal 12"}
                        << "";
    QTest::newRow("W1") << "W1"
                        << QStringList{"W1, binary 0000000100101101, decimal 301", "W1, hexadecimal 012D, decimal 301",
                                       "W1, decimal 301", "W1, decimal 301"}
                        << "";
    QTest::newRow("B4, noted") << "B4"
                               << QStringList{"B4, binary 00101101, decimal 45", "B4, hexadecimal 2D, decimal 45",
                                              "B4, decimal 45", "B4, decimal 45"}
                               << "WaterTemp";
    QTest::newRow("B13, sharing its note") << "B13"
                                           << QStringList{"B13, binary 11111111, decimal 255",
                                                          "B13, hexadecimal FF, decimal 255", "B13, decimal 255",
                                                          "B13, decimal 255"}
                                           << "Both Used by Gosubs";
    QTest::newRow("PORT, its decimal from the value")
        << "PORT"
        << QStringList{"PORT, binary 0001011110100101, decimal 6053", "PORT, hexadecimal 17A5, decimal 6053",
                       "PORT, decimal 6053", "PORT"}
        << "";
    QTest::newRow("PINS - In") << "PINS - In"
                               << QStringList{"PINS - In, binary 00000011, decimal 3", "PINS - In, hexadecimal 03, decimal 3",
                                              "PINS - In, decimal 3", "PINS - In"}
                               << "";
}

void TestAccessibility::registersReadAsOne() {
    QFETCH(QString, reg);
    QFETCH(QStringList, spoken);
    QFETCH(QString, notes);
    Fixture f;
    // A screen reader listens from the start, as it does once it has found the window.
    AccessibleEvents heard;
    QVERIFY(f.m->openThroughMenu());
    const RegisterImage image = seededImage(0x17, 0xA5, 0x03, {{0, 12}, {2, 0x2D}, {3, 1}, {4, 45}, {13, 255}});
    QVERIFY(f.m->showImage(f.module, image, kBinary));

    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(f.window.get());
    const auto find = [&]() -> QAccessibleInterface* {
        for (QAccessibleInterface* iface : testing::withRole(window, QAccessible::Grouping))
            if (iface->text(QAccessible::Name).startsWith(reg + ", ") || iface->text(QAccessible::Name) == reg)
                return iface;
        return nullptr;
    };
    QAccessibleInterface* group = find();
    QVERIFY(group);
    QCOMPARE(group->text(QAccessible::Name), spoken[0]);
    QCOMPARE(group->text(QAccessible::Description), notes);
    // Its captions: the name first, then what it shows, each a label read by its own text.
    QVERIFY(group->childCount() == 2 || group->childCount() == 3);
    QAccessibleInterface* name = group->child(0);
    QCOMPARE(name->text(QAccessible::Name), reg);
    QRect around;
    for (int i = 0; i < group->childCount(); ++i) {
        QAccessibleInterface* part = group->child(i);
        QCOMPARE(part->parent()->object(), group->object());
        around |= part->rect();
        QCOMPARE(part->role(), QAccessible::StaticText);
        QCOMPARE(part->text(QAccessible::Name), static_cast<QLabel*>(part->object())->text());
    }
    QCOMPARE(group->rect(), around);

    // A screen reader hears the new reading with a packet...
    heard.clear();
    const RegisterImage next = seededImage(0x17, 0xA5, 0x03, {{0, 13}, {2, 0x2D}, {3, 1}, {4, 45}, {13, 255}});
    QVERIFY(f.m->showImage(f.module, next, kBinary));
    if (reg == "W0")
        QVERIFY(heard.namesOf(group->object()->objectName()).contains("W0, binary 0000000000001101, decimal 13"));
    QVERIFY(f.m->showImage(f.module, image, kBinary));
    // ...and in every radix, and with the port closed.
    for (const auto& [key, text] : {std::pair{Qt::Key_H, spoken[1]}, std::pair{Qt::Key_D, spoken[2]}}) {
        QVERIFY(testing::chooseMenuByKeys(*f.window, "viewMenu", Qt::Key_V, key));
        QCOMPARE(group->text(QAccessible::Name), text);
    }
    QVERIFY(f.m->closeThroughMenu());
    QCOMPARE(group->text(QAccessible::Name), spoken[3]);
}

// The wash-mode box is a value to read, not a list to edit or open.
void TestAccessibility::washModeIsAReadOnlyValue() {
    Fixture f;
    QVERIFY(f.m->openThroughMenu());
    QVERIFY(f.m->showImage(f.module, seededImage(0, 0, 0, {{6, 3}}), kBinary));
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(f.m->washMode());
    QCOMPARE(box->role(), QAccessible::StaticText);
    QCOMPARE(box->text(QAccessible::Name), f.m->washMode()->currentText());
    QVERIFY(!f.m->washMode()->currentText().isEmpty());
    QCOMPARE(box->text(QAccessible::Description), QString("Wash mode"));
    QCOMPARE(box->childCount(), 0);
    const QAccessible::State state = box->state();
    QVERIFY(state.readOnly && !state.editable && !state.expandable && !state.hasPopup);
    QVERIFY(!box->editableTextInterface());
    QVERIFY(box->actionInterface() == nullptr || box->actionInterface()->actionNames().isEmpty());
    QVERIFY(!box->rect().isEmpty());
    // It follows the status panel.
    AccessibleEvents heard;
    QVERIFY(f.m->showImage(f.module, seededImage(0, 0, 0, {{6, 1}}), kBinary));
    QVERIFY(heard.namesOf("washModeBox").contains(f.m->washMode()->currentText()));
}

void TestAccessibility::namesFollowPacketsAndTheRadix() {
    Fixture f;
    QVERIFY(f.m->openThroughMenu());
    const RegisterImage first = seededImage(0, 0, 0, {{0, 1}, {4, 20}});
    QVERIFY(f.m->showImage(f.module, first, kBinary));

    AccessibleEvents heard;
    // A packet: the captions that change say so with their new text, a flag that lights says so.
    const RegisterImage next = seededImage(0, 16, 0, {{0, 3}, {4, 21}});
    QVERIFY(f.m->showImage(f.module, next, kBinary));
    QVERIFY(heard.namesOf("decimalCaption_B0").contains("3"));
    QVERIFY(heard.namesOf("radixCaption_B0").contains("%00000011"));
    QVERIFY(heard.namesOf("temperatureText").contains("WaterTemp: 021-heating"));
    QVERIFY(heard.count(QAccessible::StateChanged, "flagLabel_1") >= 1);
    QCOMPARE(heard.count(QAccessible::StateChanged, "flagLabel_5"), 0);
    QCOMPARE(heard.count(QAccessible::NameChanged, "nameCaption_B0"), 0);  // names never change

    // The radix: every radix caption is renamed at once; the decimal ones stay.
    heard.clear();
    QVERIFY(testing::chooseMenuByKeys(*f.window, "viewMenu", Qt::Key_V, Qt::Key_H));
    QCOMPARE(heard.namesOf("radixCaption_B0"), QStringList{"$03"});
    QCOMPARE(heard.namesOf("radixCaption_W0"), QStringList{"$0003"});
    QCOMPARE(heard.count(QAccessible::NameChanged, "decimalCaption_B0"), 0);
    QCOMPARE(f.m->caption("radixCaption_B0"), QString("$03"));
}

void TestAccessibility::portNumberIsASpinBox() {
    Fixture f;
    bool checked = false;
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
        int values = 0;
        for (const auto& e : heard.events())
            if (e.type == QAccessible::ValueChanged && e.object == QLatin1String("portNumberBox"))
                QCOMPARE(e.value.toInt(), 2 + values++);
        QCOMPARE(values, 2);
        QCOMPARE(heard.count(QAccessible::NameChanged, "portNumberBox"), 2);
        // A client may set it too.
        value->setCurrentValue(7);
        QCOMPARE(dialog.portLabel()->text(), QString("COM7"));
        QTest::mouseClick(dialog.cancel(), Qt::LeftButton);
        checked = true;
    });
    QVERIFY(testing::chooseMenu(*f.window, "fileMenu", "openPortAction"));
    QVERIFY(checked);
}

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
        QCOMPARE(labels.size(), 9);
        QTest::mouseClick(testing::childNamed<QPushButton>(help, "okayButton"), Qt::LeftButton);
        checked = true;
    });
    QVERIFY(testing::chooseMenu(*f.window, "helpMenu", "helpContentsAction"));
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
        const QImage unfocused = dialog.upDown()->grab().toImage();
        QTest::keyClick(d, Qt::Key_Tab);  // Cancel
        QTest::keyClick(d, Qt::Key_Tab);  // the label takes no focus: the port number
        QCOMPARE(d->focusWidget(), static_cast<QWidget*>(dialog.upDown()));
        QTRY_VERIFY(dialog.upDown()->grab().toImage() != unfocused);
        QTest::keyClick(d, Qt::Key_Tab);
        QTRY_COMPARE(dialog.upDown()->grab().toImage(), unfocused);
        QTest::mouseClick(dialog.cancel(), Qt::LeftButton);
        checked = true;
    });
    QVERIFY(testing::chooseMenu(*f.window, "fileMenu", "openPortAction"));
    QVERIFY(checked);
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
