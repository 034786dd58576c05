// The converter window, driven by real key and mouse events.
#include "converter_window.h"

#include "accessible_tree.h"

#include <QtTest>

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QToolTip>

using testing::names;
using testing::withRole;

namespace {

// The position in this list is the light's bit number in the low byte: "Wrly" is bit 0 and "Hrly"
// is bit 7. So a low byte of 52, binary 00110100, lights indices 2, 4 and 5: "Drly", "Dled" and
// "Cled". litCaptions() reports in this order as well, and lists are compared element by element,
// so expected lists in the data rows must keep it.
const QStringList kLightCaptions = {"Wrly", "Frly", "Drly", "Wled", "Dled", "Cled", "Srly", "Hrly"};

// The index is the command number the tests pass to button(): 0 splits the word into bytes, 1
// joins the bytes into the word, 2 makes both bytes and the word from the lights and the minutes.
// Several data rows store that number, so reordering the list would make them press another
// button.
const QStringList kButtonNames = {"processWordButton", "processBytesButton", "processBitsButton"};

// "wrlyLight" for the light captioned "Wrly".
QString lightName(const QString& caption) {
    // The caption "Time in mins" belongs to a label that toggles like the lights but has an object
    // name outside their pattern, so it is mapped by hand. Every other caption is lower-cased and
    // given the suffix.
    return caption == QLatin1String("Time in mins") ? QStringLiteral("minutesCaption") : caption.toLower() + "Light";
}

// Also what a binary label shows for a value too large for it: 70009 in the word field gives
// ones(16), 999 in a byte field ones(8).
QString ones(int n) { return QString(n, QLatin1Char('1')); }

QString zeros(int n) { return QString(n, QLatin1Char('0')); }

// Checks the form of a binary label without knowing its value, for tests that feed in text whose
// outcome is not spelled out. The width counts too: a label that lost its leading zeros or grew
// past its size fails here.
bool isBinaryText(const QString& text, int width) {
    if (text.size() != width)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('1'); });
}

// Plays the accessibility client the offscreen platform lacks: while it
// lives, Qt counts accessibility as active and hands every event to it.
class AccessibilityClient {
public:
    // A snapshot taken while the event is being delivered. Name, checked state and description are
    // copied at once because a later event can change them, and tests ask what a client would have
    // heard at that moment. The object pointer serves to match events to a control.
    struct Event {
        QObject* object;
        QAccessible::Event type;
        QAccessible::State changed;  // of a state change
        QString name;                // the element's name when the event came
        bool checked;                // and its checked state
        QString description;         // and its description
    };

    // The list is emptied first, so a test sees events from this point on and none left by an
    // earlier client. The handler is installed before accessibility is switched on, so nothing
    // sent after the switch can miss it. Tests therefore create the client after their preparation
    // and just before the action they measure.
    AccessibilityClient() {
        seen().clear();
        previous = QAccessible::installUpdateHandler(&record);
        platform()->setActive(true);
    }
    // Undone in the reverse order: accessibility goes off while record() is still installed, then
    // the earlier handler returns. Tests that run later without a client are back in the state
    // they would have had.
    ~AccessibilityClient() {
        platform()->setActive(false);
        QAccessible::installUpdateHandler(previous);
    }

    // Static because the update handler is a plain function pointer and carries no object to store
    // into. All clients share this one list and each new one clears it, so two must not be alive
    // at once.
    static QList<Event>& seen() {
        static QList<Event> events;
        return events;
    }
    // Keeps the order of arrival, so last() on the result is the newest event and size() tells how
    // often the control spoke. Matching by object and type leaves out focus events and those of
    // other controls.
    static QList<Event> eventsFor(QObject* object, QAccessible::Event type) {
        QList<Event> result;
        for (const Event& e : seen()) {
            if (e.object == object && e.type == type)
                result << e;
        }
        return result;
    }

private:
    // Reached through Qt's private platform headers, which carry no compatibility promise between
    // Qt versions. QPlatformAccessibility::setActive() is what lets a test switch accessibility on
    // without a real screen reader.
    static QPlatformAccessibility* platform() { return QGuiApplicationPrivate::platformIntegration()->accessibility(); }
    // Runs inside Qt's own call, before the code that caused the event goes on. An event can come
    // without an interface, so each text is read behind a null check and is then left empty, with
    // the checked state false.
    static void record(QAccessibleEvent* event) {
        QAccessibleInterface* iface = event->accessibleInterface();
        Event e{event->object(),
                event->type(),
                {},
                iface ? iface->text(QAccessible::Name) : QString(),
                iface && iface->state().checked,
                iface ? iface->text(QAccessible::Description) : QString()};
        // Just the state change event carries the set of changed states, so the cast is valid for
        // this type alone. For other types the field keeps its default, with no state marked as
        // changed.
        if (event->type() == QAccessible::StateChanged)
            e.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        seen() << e;
    }

    // What installUpdateHandler() returned, which may be null; the destructor hands it back as it
    // was.
    QAccessible::UpdateHandler previous = nullptr;
};

}  // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. init() and cleanup() run around every row, so each row starts with a new
// window: all fields at 0, no light lit, the focus in the minutes field. Tests can therefore leave
// any state behind.
class TestConverterWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startState();
    void windowAndFonts();
    void geometry_data();
    void geometry();
    void captionsFit();
    void focusOrder();

    void processWord_data();
    void processWord();
    void processBytes_data();
    void processBytes();
    void processBitsAndMinutes_data();
    void processBitsAndMinutes();
    void bytesAfterBitsAndMinutes_data();
    void bytesAfterBitsAndMinutes();

    void keyUpClamps_data();
    void keyUpClamps();
    void heldKeyOverLimit_data();
    void heldKeyOverLimit();
    void rejectedCharacters_data();
    void rejectedCharacters();
    void rejectedSpecialKeys_data();
    void rejectedSpecialKeys();
    void editingKeys();

    void lightClicks_data();
    void lightClicks();
    void timeInMinsChangesNoResult();
    void litLightsShowCyan();

    void pasteOutOfRange_data();
    void pasteOutOfRange();
    void pasteHugeText_data();
    void pasteHugeText();
    void pasteNotations_data();
    void pasteNotations();
    void refusalToldAgain();

    void accessibleCaptions();
    void accessibleFields_data();
    void accessibleFields();
    void typingRenamesBinaryLabel_data();
    void typingRenamesBinaryLabel();
    void lightsAsCheckBoxes();
    void spaceTogglesLight_data();
    void spaceTogglesLight();
    void heldSpaceTogglesOnce();
    void clickTellsLitState();
    void processWordTellsLitState();
    void toggleActionOfLight();
    void focusShownOnLightOnly();

private:
    // Finds the control by object name, so the tests depend on the names the window gives its
    // children. The result is null when no child of that type has the name, and most callers use
    // it unchecked, so a control that is renamed in the window must be renamed here too.
    QLineEdit* field(const QString& name) const { return window->findChild<QLineEdit*>(name); }
    QLabel* label(const QString& name) const { return window->findChild<QLabel*>(name); }
    QPushButton* button(int index) const { return window->findChild<QPushButton*>(kButtonNames.value(index)); }
    // A light by its caption, or "Time in mins", which toggles as the lights do; null when
    // the control of that name has another caption.
    QLabel* light(const QString& caption) const {
        QLabel* l = label(lightName(caption));
        return l && l->text() == caption ? l : nullptr;
    }
    // The lit state is read from the label's background filling, the property that makes its
    // colour cover the bar. The pointer must not be null. The accessibility tests read the same
    // state by another way, as the checked state of a check box.
    static bool lit(const QLabel* l) { return l->autoFillBackground(); }
    // Leaves out "Time in mins", which no command sets and which tests check separately. The
    // result follows kLightCaptions and not the order of clicking: lighting "Drly" and then "Wrly"
    // still gives Wrly, Drly.
    QStringList litCaptions() const {
        QStringList result;
        for (const QString& caption : kLightCaptions) {
            if (lit(light(caption)))
                result << caption;
        }
        return result;
    }
    // Presses and releases at the centre of the widget. On a button or a field this can move the
    // focus; on a light it does not, which clickTellsLitState() checks.
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    // Pastes the text into the field by the route: "Ctrl+V", "Shift+Insert", "menu" (a right
    // click, then Paste clicked in the field's menu) or "drop"; false when the route failed.
    bool pasteBy(const QString& route, QLineEdit* f, const QString& text);
    // Focuses the field with the mouse, empties it with keys and types.
    bool typeInto(QLineEdit* f, const QString& text) {
        click(f);
        // Without the focus the keys would test nothing the user could do, so the caller gets
        // false and fails at that point. Callers wrap the call in QVERIFY, which ends the test
        // there.
        if (QApplication::focusWidget() != f)
            return false;
        QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(f, Qt::Key_Backspace);
        // keyClicks() sends a press and a release for each character, so the clamp on key-up acts
        // after every digit and not once at the end. Typing 1234567 into the word gives 65535 at
        // the sixth digit, and the seventh is then clamped again. An empty text sends nothing and
        // leaves the field empty.
        QTest::keyClicks(QApplication::focusWidget(), text);
        return true;
    }

    QAccessibleInterface* windowIface() const { return QAccessible::queryAccessibleInterface(window); }
    // The one element of that role and name; null when none or several.
    QAccessibleInterface* element(QAccessible::Role role, const QString& name) const {
        QAccessibleInterface* found = nullptr;
        for (QAccessibleInterface* iface : withRole(windowIface(), role)) {
            if (iface->text(QAccessible::Name) != name)
                continue;
            // A second match makes the name useless for finding one control. At the start the two
            // byte labels both read 00000000, so looking one up by that text gives null; after
            // typing 129 into the low byte, 10000001 is unique and can be found.
            if (found)
                return nullptr;
            found = iface;
        }
        return found;
    }
    QAccessibleInterface* lightIface(const QString& caption) const { return element(QAccessible::CheckBox, caption); }
    // Reads the field as a screen reader does, by its accessible name such as "Byte 0 - LowByte",
    // and not by object name. A missing field yields a text that names it, so the comparison fails
    // with a readable message and no null pointer is used.
    QString fieldValue(const QString& name) const {
        QAccessibleInterface* f = element(QAccessible::EditableText, name);
        return f ? f->text(QAccessible::Value) : QStringLiteral("<no field %1>").arg(name);
    }
    // Tabs from wherever the focus is until the element has it; false when a
    // whole round of the focus chain never reaches it.
    bool tabTo(QAccessibleInterface* target) {
        // The focus chain has 15 stops, as focusOrder() lists them, so 20 tries are more than a
        // full round. The state is checked before each Tab: when the target already has the focus,
        // no key is sent. Adding six or more stops to the window would need a larger bound.
        for (int i = 0; i < 20; ++i) {
            if (target->state().focused)
                return true;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // The loop ends with a Tab, so the state after that last one still has to be looked at.
        return target->state().focused;
    }

    // Owned by the test object: made in init(), deleted in cleanup(), null in between.
    ConverterWindow* window = nullptr;
};

// The window must be active before a test goes on, because focusWidget() and the key events depend
// on it. When the wait fails, QVERIFY makes QtTest fail the test without running its body.
void TestConverterWindow::init() {
    window = new ConverterWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// Runs after a failed test too, so a window does not outlive its row and take the focus from the
// next one. Controls and accessible interfaces a test has fetched are not valid after this.
void TestConverterWindow::cleanup() {
    delete window;
    window = nullptr;
}

// The other tests build on this state without checking it again, for instance when they expect an
// untouched field to be "0" or begin with a single click to light a lamp.
void TestConverterWindow::startState() {
    for (const char* name : {"wordEdit", "minutesEdit", "lowByteEdit", "highByteEdit"})
        QCOMPARE(field(name)->text(), QStringLiteral("0"));
    QCOMPARE(label("wordBitsLabel")->text(), zeros(16));
    QCOMPARE(label("lowByteBitsLabel")->text(), zeros(8));
    QCOMPARE(label("highByteBitsLabel")->text(), zeros(8));
    QCOMPARE(litCaptions(), QStringList());
    QVERIFY(!lit(light("Time in mins")));
    // Also where the tests of the tab order and of focus on clicks begin.
    QCOMPARE(QApplication::focusWidget(), field("minutesEdit"));
}

void TestConverterWindow::windowAndFonts() {
    QCOMPARE(window->windowTitle(), QStringLiteral("Tovrin"));
    QCOMPARE(window->size(), QSize(318, 172));
    // Equal limits are what makes the window fixed in size. Its controls sit at absolute
    // positions, as geometry_data() lists them, so there is no layout that could use more room.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);

    const QList<QSize> iconSizes = window->windowIcon().availableSizes();
    QVERIFY(iconSizes.contains(QSize(16, 16)));
    QVERIFY(iconSizes.contains(QSize(32, 32)));
    // A listed size does not prove there is a picture in it, so the middle pixel of the 32 by 32
    // icon must not be fully transparent.
    QVERIFY(window->windowIcon().pixmap(32).toImage().pixelColor(16, 16).alpha() > 0);

    // QFontInfo reports the font really in use after matching, where QFont would repeat what was
    // asked for. The test therefore needs Liberation Sans to be available to Qt; with a substitute
    // the family differs, and text widths with it.
    const QFontInfo standard(field("wordEdit")->font());
    QCOMPARE(standard.family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(standard.pixelSize(), 11);
    QVERIFY(!standard.bold());
    const QFontInfo lights(light("Wled")->font());
    QCOMPARE(lights.pixelSize(), 11);
    QVERIFY(lights.bold());
    // The vertical part is masked out, so the lights may be aligned either way up and down.
    QCOMPARE(light("Wled")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

// Positions are relative to the parent named in the row. The light bar is placed at x = 56 with a
// width of 265, which reaches 321 in a window 318 wide; the rightmost light still ends at 56 + 232
// + 25 = 313. That is why captionsFit() measures captions and not whole controls.
void TestConverterWindow::geometry_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("expected");  // empty size: sized to its caption

    QTest::newRow("processWordButton") << "processWordButton"
                                       << "converterWindow" << QRect(0, 0, 73, 33);
    QTest::newRow("processBitsButton") << "processBitsButton"
                                       << "converterWindow" << QRect(0, 96, 73, 33);
    QTest::newRow("minutesEdit") << "minutesEdit"
                                 << "converterWindow" << QRect(0, 152, 57, 19);
    QTest::newRow("minutesCaption") << "minutesCaption"
                                    << "converterWindow" << QRect(0, 136, 0, 0);
    QTest::newRow("lightBar") << "lightBar"
                              << "converterWindow" << QRect(56, 152, 265, 25);
    QTest::newRow("wordGroup") << "wordGroup"
                               << "converterWindow" << QRect(112, 0, 201, 145);
    // The lights run against their bit numbers: bit 7 sits at x = 0 and bit 0 at x = 232, so the
    // bar reads like the binary text with the highest bit on the left.
    QTest::newRow("Hrly") << "hrlyLight"
                          << "lightBar" << QRect(0, 0, 25, 25);
    QTest::newRow("Wled") << "wledLight"
                          << "lightBar" << QRect(128, 0, 33, 25);
    QTest::newRow("Wrly") << "wrlyLight"
                          << "lightBar" << QRect(232, 0, 25, 25);
    QTest::newRow("wordCaption") << "wordCaption"
                                 << "wordGroup" << QRect(80, 8, 41, 25);
    QTest::newRow("wordEdit") << "wordEdit"
                              << "wordGroup" << QRect(8, 24, 185, 25);
    QTest::newRow("wordBitsLabel") << "wordBitsLabel"
                                   << "wordGroup" << QRect(48, 48, 0, 0);
    QTest::newRow("byteRolesCaption") << "byteRolesCaption"
                                      << "wordGroup" << QRect(8, 90, 0, 0);
    QTest::newRow("lowByteEdit") << "lowByteEdit"
                                 << "wordGroup" << QRect(8, 104, 81, 19);
    QTest::newRow("highByteEdit") << "highByteEdit"
                                  << "wordGroup" << QRect(112, 104, 81, 19);
    QTest::newRow("highByteBitsLabel") << "highByteBitsLabel"
                                       << "wordGroup" << QRect(128, 128, 0, 0);
}

void TestConverterWindow::geometry() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, expected);
    auto* w = window->findChild<QWidget*>(name);
    QVERIFY(w);
    // The parent matters because the coordinates count from it: "wordEdit" at (8, 24) in the group
    // would lie elsewhere if the window itself were its parent.
    QCOMPARE(w->parentWidget()->objectName(), parent);
    // QRect(0, 136, 0, 0) is empty, so for such a row just the corner is compared. The size of
    // those labels follows from font and text, and a fixed number here would break with either.
    if (expected.isEmpty())
        QCOMPARE(w->pos(), expected.topLeft());
    else
        QCOMPARE(w->geometry(), expected);
}

// Every caption lies within its control and within every enclosing control,
// the window included, so none of it is cut off.
void TestConverterWindow::captionsFit() {
    const QRect windowRect = window->rect();
    // Takes the caption's rectangle in the widget's own coordinates, maps it to the window and
    // tests it against each widget from the control up to the window. One enclosing control that
    // is too small is enough to cut a caption off, even if the window has room.
    auto visibleInWindow = [&](QWidget* w, const QRect& local) {
        const QRect inWindow(w->mapTo(window, local.topLeft()), local.size());
        for (QWidget* a = w; a && a != window; a = a->parentWidget()) {
            const QRect area(a->mapTo(window, QPoint(0, 0)), a->size());
            if (!area.contains(inWindow))
                return false;
        }
        return windowRect.contains(inWindow);
    };

    const QList<QLabel*> labels = window->findChildren<QLabel*>();
    // Guards against a search that finds too few labels and lets the loop pass with nothing
    // tested. Sixteen are the eight lights and the eight static texts accessibleCaptions() lists.
    QVERIFY(labels.size() >= 16);
    for (QLabel* l : labels) {
        if (l->text().isEmpty())
            continue;
        // The rectangle the text needs with the label's own alignment. It can be larger than
        // contentsRect(), and this overhang is what the check is for.
        const QRect needed = l->fontMetrics().boundingRect(l->contentsRect(), int(l->alignment()), l->text());
        QVERIFY2(visibleInWindow(l, needed), qPrintable(l->objectName() + ": " + l->text()));
    }

    for (int i = 0; i < 3; ++i) {
        QPushButton* b = button(i);
        QStyleOptionButton option;
        // A button's text area depends on the style, which takes away room for the frame, so the
        // style is asked with an option filled from the real button. The text is set by hand
        // because initFrom() copies just the general widget state.
        option.initFrom(b);
        option.text = b->text();
        const QRect area = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
        // Word wrap is on because the buttons are 73 pixels wide and their captions may need more
        // than one line. Measured without it, "Process Bits + Mins" would be judged as a single
        // line.
        const QRect needed = b->fontMetrics().boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, b->text());
        QVERIFY2(area.contains(needed), qPrintable(b->text()));
        QVERIFY(visibleInWindow(b, needed));
    }
    QCOMPARE(button(0)->text(), QStringLiteral("Process Word"));
    QCOMPARE(button(1)->text(), QStringLiteral("Process Bytes"));
    QCOMPARE(button(2)->text(), QStringLiteral("Process Bits + Mins"));
    // "Settings", 30 blanks and "Time Count" make 8 + 30 + 10 = 48 characters. The blanks place
    // the second word over its field, so their number is part of the layout.
    QCOMPARE(label("byteRolesCaption")->text().size(), 48);
}

// Presses Tab once for each expected stop, starting from the minutes field. The field is also the
// last stop in the list, which proves that the chain closes after one full round with nothing in
// between that was not expected.
void TestConverterWindow::focusOrder() {
    QCOMPARE(QApplication::focusWidget(), field("minutesEdit"));
    // The lights follow the buttons, left to right as they sit on the bar.
    const QStringList expected = {"highByteEdit",      "lowByteEdit", "wordEdit",  "processWordButton", "processBytesButton",
                                  "processBitsButton", "hrlyLight",   "srlyLight", "cledLight",         "dledLight",
                                  "wledLight",         "drlyLight",   "frlyLight", "wrlyLight",         "minutesEdit"};
    QStringList visited;
    for (int i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, expected);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("wrlyLight"));
    // Tab moved through the fields without typing anything into them.
    QCOMPARE(field("wordEdit")->text(), QStringLiteral("0"));
}

// A word is split as high * 256 + low, and the high byte counts steps of .075 minutes. For 4660:
// 18 * 256 + 52, 18 * .075 = 1.350, and 52 lights bits 2, 4 and 5. Minutes are written with three
// decimals and without a zero before the point, so 13 steps give ".975".
void TestConverterWindow::processWord_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QStringList>("litBefore");
    QTest::addColumn<QString>("high");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("highBits");
    QTest::addColumn<QString>("lowBits");
    QTest::addColumn<QStringList>("litAfter");
    QTest::addColumn<QString>("minutes");

    // "Wrly" and "Hrly" are lit beforehand and missing from the result: the command sets all eight
    // lights anew, it does not add to what was lit.
    QTest::newRow("4660") << "4660" << QStringList{"Wrly", "Hrly"} << "18"
                          << "52"
                          << "00010010"
                          << "00110100" << QStringList{"Drly", "Dled", "Cled"} << "1.350";
    QTest::newRow("3333") << "3333" << QStringList{} << "13"
                          << "5"
                          << "00001101"
                          << "00000101" << QStringList{"Wrly", "Drly"} << ".975";
    QTest::newRow("65535") << "65535" << QStringList{} << "255"
                           << "255"
                           << "11111111"
                           << "11111111" << kLightCaptions << "19.125";
    QTest::newRow("256") << "256" << QStringList{"Frly"} << "1"
                         << "0"
                         << "00000001"
                         << "00000000" << QStringList{} << ".075";
    // An empty field counts as 0 and stays empty; the command clears all lights and fills in the
    // other fields.
    QTest::newRow("empty") << "" << kLightCaptions << "0"
                           << "0"
                           << "00000000"
                           << "00000000" << QStringList{} << ".000";
}

void TestConverterWindow::processWord() {
    QFETCH(QString, word);
    QFETCH(QStringList, litBefore);
    // The window is new for each row, so one click on a caption lights it. A caption listed twice
    // would put it out again.
    for (const QString& caption : litBefore)
        click(light(caption));
    QVERIFY(typeInto(field("wordEdit"), word));
    click(button(0));

    // QTEST compares with the column of that name in the current row, so the expected columns need
    // no QFETCH.
    QTEST(field("highByteEdit")->text(), "high");
    QTEST(field("lowByteEdit")->text(), "low");
    QTEST(label("highByteBitsLabel")->text(), "highBits");
    QTEST(label("lowByteBitsLabel")->text(), "lowBits");
    QTEST(litCaptions(), "litAfter");
    QTEST(field("minutesEdit")->text(), "minutes");
    // The source field is not rewritten in a tidier form. The row "empty" shows it best: the field
    // is still empty afterwards, not "0".
    QCOMPARE(field("wordEdit")->text(), word);
}

// The way back: word = high * 256 + low, so 13 and 5 give 3333, and 7 and 7 give 1799. The minutes
// come from the high byte alone: with an empty high byte and 77 in the low one they are ".000",
// while 77 = 01001101 lights bits 0, 2, 3 and 6.
void TestConverterWindow::processBytes_data() {
    QTest::addColumn<QString>("high");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("wordBits");
    QTest::addColumn<QStringList>("litAfter");
    QTest::addColumn<QString>("minutes");

    QTest::newRow("13, 5") << "13"
                           << "5"
                           << "3333"
                           << "0000110100000101" << QStringList{"Wrly", "Drly"} << ".975";
    QTest::newRow("empty high") << ""
                                << "77"
                                << "77"
                                << "0000000001001101" << QStringList{"Wrly", "Drly", "Wled", "Srly"} << ".000";
    QTest::newRow("007, 007 kept as typed") << "007"
                                            << "007"
                                            << "1799"
                                            << "0000011100000111" << QStringList{"Wrly", "Frly", "Drly"} << ".525";
    QTest::newRow("255, 255") << "255"
                              << "255"
                              << "65535" << ones(16) << kLightCaptions << "19.125";
    QTest::newRow("both empty") << ""
                                << ""
                                << "0" << zeros(16) << QStringList{} << ".000";
}

void TestConverterWindow::processBytes() {
    QFETCH(QString, high);
    QFETCH(QString, low);
    QVERIFY(typeInto(field("highByteEdit"), high));
    QVERIFY(typeInto(field("lowByteEdit"), low));
    click(button(1));

    QTEST(field("wordEdit")->text(), "word");
    QTEST(label("wordBitsLabel")->text(), "wordBits");
    QTEST(litCaptions(), "litAfter");
    QTEST(field("minutesEdit")->text(), "minutes");
    // Both bytes stay as typed: "007" is read as 7 and is not shortened in the field, and an empty
    // byte stays empty.
    QCOMPARE(field("highByteEdit")->text(), high);
    QCOMPARE(field("lowByteEdit")->text(), low);
}

// The count is minutes / .075, written into the high byte field cut to three characters. One
// minute gives 13.33..., shown as "13.", half a minute 6.66..., shown as "6.6", not 6.7. The word
// is then made from the rounded count: 6.6 becomes 7 and 7 * 256 = 1792. The lights supply the low
// byte: "Wrly" and "Hrly" are 1 + 128 = 129.
void TestConverterWindow::processBitsAndMinutes_data() {
    QTest::addColumn<QStringList>("lights");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("highBits");

    QTest::newRow("Wrly+Hrly, 1 min") << QStringList{"Wrly", "Hrly"} << "1"
                                      << "129"
                                      << "13."
                                      << "3457"
                                      << "00001101";
    QTest::newRow("0.5 min") << QStringList{} << "0.5"
                             << "0"
                             << "6.6"
                             << "1792"
                             << "00000111";
    QTest::newRow(".5 min") << QStringList{} << ".5"
                            << "0"
                            << "6.6"
                            << "1792"
                            << "00000111";
    QTest::newRow("8.325 min") << QStringList{} << "8.325"
                               << "0"
                               << "111"
                               << "28416"
                               << "01101111";
    QTest::newRow("all, 19.125 min") << kLightCaptions << "19.125"
                                     << "255"
                                     << "255"
                                     << "65535"
                                     << "11111111";
    QTest::newRow("10 min") << QStringList{} << "10"
                            << "0"
                            << "133"
                            << "34048"
                            << "10000101";
    // Reading stops at the second point, so "1.2.3" counts as 1.2 minutes: 1.2 / .075 = 16. "Cled"
    // is bit 5, so the word is 16 * 256 + 32 = 4128.
    QTest::newRow("Cled, 1.2.3 min") << QStringList{"Cled"} << "1.2.3"
                                     << "32"
                                     << "16"
                                     << "4128"
                                     << "00010000";
    // A count below 1 is written without a zero before the point.
    QTest::newRow(".05 min") << QStringList{} << ".05"
                             << "0"
                             << ".66"
                             << "256"
                             << "00000001";
    // .1125 / .075 is exactly 1.5, which fits in three characters uncut. It rounds to 2, so the
    // word is 512.
    QTest::newRow(".1125 min") << QStringList{} << ".1125"
                               << "0"
                               << "1.5"
                               << "512"
                               << "00000010";
    QTest::newRow("empty minutes") << QStringList{"Srly"} << ""
                                   << "64"
                                   << "0"
                                   << "64"
                                   << "00000000";
}

void TestConverterWindow::processBitsAndMinutes() {
    QFETCH(QStringList, lights);
    QFETCH(QString, minutes);
    for (const QString& caption : lights)
        click(light(caption));
    QVERIFY(typeInto(field("minutesEdit"), minutes));
    click(button(2));

    QTEST(field("lowByteEdit")->text(), "low");
    QTEST(field("highByteEdit")->text(), "high");
    QTEST(field("wordEdit")->text(), "word");
    QTEST(label("highByteBitsLabel")->text(), "highBits");
    // The lights and the minutes stay as they were.
    QStringList expectedLit;
    for (const QString& caption : kLightCaptions) {
        if (lights.contains(caption))
            expectedLit << caption;
    }
    QCOMPARE(litCaptions(), expectedLit);
    QCOMPARE(field("minutesEdit")->text(), minutes);
}

// After command 2 the high byte field can hold a fraction such as "6.6", and command 1 reads it in
// two ways. The word takes it rounded, 7 * 256 = 1792, but the minutes take it as it stands, 6.6 *
// .075 = .495. So half a minute does not come back as .500, because the third character cut the
// count.
void TestConverterWindow::bytesAfterBitsAndMinutes_data() {
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("minutesAfter");

    QTest::newRow("0.5 leaves 6.6") << "0.5"
                                    << "1792"
                                    << ".495";
    QTest::newRow("1 leaves 13.") << "1"
                                  << "3328"
                                  << ".975";
    // 1.5 counts are exactly .1125 minutes: half-way, to the even .112.
    QTest::newRow(".1125 leaves 1.5") << ".1125"
                                      << "512"
                                      << ".112";
}

void TestConverterWindow::bytesAfterBitsAndMinutes() {
    QFETCH(QString, minutes);
    QVERIFY(typeInto(field("minutesEdit"), minutes));
    // The order is the test: the first click writes the high byte that the second one reads.
    // Nothing is typed in between, so the fraction reaches the second command unchanged.
    click(button(2));
    click(button(1));
    QTEST(field("wordEdit")->text(), "word");
    QTEST(field("minutesEdit")->text(), "minutesAfter");
}

// The limits are 65535 for the word, 255 for a byte and 19.125 for the minutes, which is 255 *
// .075. Rows lie on, just over and far over each limit. The minutes rows have no binary label and
// leave its name empty.
void TestConverterWindow::keyUpClamps_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("labelName");
    QTest::addColumn<QString>("labelText");

    QTest::newRow("word 70000") << "wordEdit"
                                << "70000"
                                << "65535"
                                << "wordBitsLabel" << ones(16);
    QTest::newRow("word 65535") << "wordEdit"
                                << "65535"
                                << "65535"
                                << "wordBitsLabel" << ones(16);
    QTest::newRow("word 65536") << "wordEdit"
                                << "65536"
                                << "65535"
                                << "wordBitsLabel" << ones(16);
    QTest::newRow("word 7 digits") << "wordEdit"
                                   << "1234567"
                                   << "65535"
                                   << "wordBitsLabel" << ones(16);
    QTest::newRow("low 300") << "lowByteEdit"
                             << "300"
                             << "255"
                             << "lowByteBitsLabel" << ones(8);
    QTest::newRow("high 999") << "highByteEdit"
                              << "999"
                              << "255"
                              << "highByteBitsLabel" << ones(8);
    QTest::newRow("high 256") << "highByteEdit"
                              << "256"
                              << "255"
                              << "highByteBitsLabel" << ones(8);
    // The fourth digit does not get in, since a byte field holds three characters: "255" is full
    // and at its limit already.
    QTest::newRow("low 4 digits") << "lowByteEdit"
                                  << "2555"
                                  << "255"
                                  << "lowByteBitsLabel" << ones(8);
    QTest::newRow("low 254") << "lowByteEdit"
                             << "254"
                             << "254"
                             << "lowByteBitsLabel"
                             << "11111110";
    QTest::newRow("minutes 20") << "minutesEdit"
                                << "20"
                                << "19.125"
                                << ""
                                << "";
    // The clamp goes by the value and not by the number of characters: zeros in front do not hide
    // that 0020 is 20. Below the limit the text is left as typed.
    QTest::newRow("minutes 0020") << "minutesEdit"
                                  << "0020"
                                  << "19.125"
                                  << ""
                                  << "";
    QTest::newRow("minutes 19.126") << "minutesEdit"
                                    << "19.126"
                                    << "19.125"
                                    << ""
                                    << "";
    QTest::newRow("minutes 19.125") << "minutesEdit"
                                    << "19.125"
                                    << "19.125"
                                    << ""
                                    << "";
    QTest::newRow("minutes 1.2.3") << "minutesEdit"
                                   << "1.2.3"
                                   << "1.2.3"
                                   << ""
                                   << "";
    // Read up to the second point this is 19.1, which is below the limit, so the text stays. If
    // the points were merely dropped or joined, it would wrongly count as too large.
    QTest::newRow("minutes 19.1.5") << "minutesEdit"
                                    << "19.1.5"
                                    << "19.1.5"
                                    << ""
                                    << "";
}

void TestConverterWindow::keyUpClamps() {
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QString, labelName);
    QVERIFY(typeInto(field(name), typed));
    QTEST(field(name)->text(), "expected");
    if (!labelName.isEmpty())
        QTEST(label(labelName)->text(), "labelText");
}

// While the key is still down the field holds the value over the limit and
// its label is refreshed from it; the release brings it back.
void TestConverterWindow::heldKeyOverLimit_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("labelName");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("limit");

    QTest::newRow("word") << "wordEdit"
                          << "7000"
                          << "wordBitsLabel" << 16 << "65535";
    QTest::newRow("word 6553") << "wordEdit"
                               << "6553"
                               << "wordBitsLabel" << 16 << "65535";
    QTest::newRow("low byte") << "lowByteEdit"
                              << "99"
                              << "lowByteBitsLabel" << 8 << "255";
    QTest::newRow("high byte") << "highByteEdit"
                               << "25"
                               << "highByteBitsLabel" << 8 << "255";
}

// Press and release are sent apart here, since keyClick() would hide the state between them.
// Pressing 9 after 7000 gives 70009 in the field, while the label already shows sixteen ones.
void TestConverterWindow::heldKeyOverLimit() {
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QString, labelName);
    QFETCH(int, width);
    QLineEdit* f = field(name);
    QVERIFY(typeInto(f, typed));

    QTest::keyPress(f, Qt::Key_9);
    QCOMPARE(f->text(), typed + "9");
    // Over the width the binary text saturates at all ones.
    QCOMPARE(label(labelName)->text(), ones(width));

    // With auto-repeat some platforms send a release for each repeat although the key is still
    // down. The last argument marks this event as such a repeat, and the field must keep its value
    // over the limit until the real release comes.
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_9, Qt::NoModifier, QStringLiteral("9"), true);
    QApplication::sendEvent(f, &repeatRelease);
    QCOMPARE(f->text(), typed + "9");

    QTest::keyRelease(f, Qt::Key_9);
    QTEST(f->text(), "limit");
    // The clamp changes the field but not the label's text: all ones is the saturated form of
    // 70009 and the true form of 65535.
    QCOMPARE(label(labelName)->text(), ones(width));
}

void TestConverterWindow::rejectedCharacters_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("junk");

    for (const char* name : {"wordEdit", "lowByteEdit", "highByteEdit", "minutesEdit"}) {
        for (const char* junk : {"abcxyz", "QWE", "-", "+", ",", " ", "e", "/", ":", "*", "\\", "'", "=", "."}) {
            // The point is a valid character in the minutes field alone. The names are wrapped in
            // QByteArray so that the contents are compared; comparing two char pointers would
            // compare addresses.
            if (QByteArray(name) == "minutesEdit" && QByteArray(junk) == ".")
                continue;
            QTest::addRow("%s %s", name, junk) << name << junk;
        }
    }
}

void TestConverterWindow::rejectedCharacters() {
    QFETCH(QString, name);
    QFETCH(QString, junk);
    // The junk stands between two digits, so the result "12" shows both that none of it got in and
    // that typing goes on normally after it. Had the first bad key blocked the field, the text
    // would end at "1".
    QVERIFY(typeInto(field(name), "1" + junk + "2"));
    QCOMPARE(field(name)->text(), QStringLiteral("12"));
}

void TestConverterWindow::rejectedSpecialKeys_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"wordEdit", "lowByteEdit", "highByteEdit", "minutesEdit"})
        QTest::newRow(name) << name;
}

void TestConverterWindow::rejectedSpecialKeys() {
    QFETCH(QString, name);
    QLineEdit* f = field(name);
    // The "1" is the witness: it would be lost if one of the following keys cleared or replaced
    // the text, and the keypad's "2" at the end must land right behind it.
    QVERIFY(typeInto(f, "1"));

    QTest::keyClick(f, Qt::Key_Return);
    QTest::keyClick(f, Qt::Key_Enter);
    QTest::keyClick(f, Qt::Key_Escape);
    QTest::keyClick(f, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(f, Qt::Key_X, Qt::AltModifier);
    QTest::keyClick(f, Qt::Key_Q, Qt::ShiftModifier);
    // sendKeyEvent() takes the key code and the text separately, which is needed for characters
    // that keyClick() cannot produce. What must be refused is the text, whatever key it came from.
    QTest::sendKeyEvent(QTest::Click, f, Qt::Key_Eacute, QStringLiteral("\u00e9"), Qt::NoModifier);
    // Digits of other scripts are not the digits 0 to 9.
    QTest::sendKeyEvent(QTest::Click, f, Qt::Key_unknown, QStringLiteral("\u0663"), Qt::NoModifier);
    // A character outside the basic plane, which QString holds as two units. Neither half may slip
    // into the field.
    QTest::sendKeyEvent(QTest::Click, f, Qt::Key_unknown, QStringLiteral("\U0001F600"), Qt::NoModifier);
    // A keypad digit is still a digit.
    QTest::sendKeyEvent(QTest::Click, f, Qt::Key_2, QStringLiteral("2"), Qt::KeypadModifier);
    QCOMPARE(f->text(), QStringLiteral("12"));
}

// The filter on characters must let editing keys through. Left and Backspace take the 3 out of
// 1234, Home and Delete then take the 1, and the label must follow each edit: 24 is 11000 in
// binary.
void TestConverterWindow::editingKeys() {
    QLineEdit* f = field("wordEdit");
    QVERIFY(typeInto(f, "1234"));
    QTest::keyClick(f, Qt::Key_Left);
    QTest::keyClick(f, Qt::Key_Backspace);
    QCOMPARE(f->text(), QStringLiteral("124"));
    QTest::keyClick(f, Qt::Key_Home);
    // X11 sends Delete with the text DEL; it edits, it is not typed.
    QTest::sendKeyEvent(QTest::Click, f, Qt::Key_Delete, QStringLiteral("\x7f"), Qt::NoModifier);
    QCOMPARE(f->text(), QStringLiteral("24"));
    QCOMPARE(label("wordBitsLabel")->text(), QStringLiteral("0000000000011000"));
    QTest::keyClick(f, Qt::Key_End);
    QTest::keyClicks(f, "5");
    QCOMPARE(f->text(), QStringLiteral("245"));

    QLineEdit* minutes = field("minutesEdit");
    QVERIFY(typeInto(minutes, "1.5"));
    QTest::keyClick(minutes, Qt::Key_Left);
    QTest::keyClick(minutes, Qt::Key_Left);
    QTest::keyClick(minutes, Qt::Key_Backspace);
    // The text after an edit is not tidied: deleting the 1 from "1.5" leaves ".5", without a zero
    // being put in front while the user is still working on it.
    QCOMPARE(minutes->text(), QStringLiteral(".5"));
}

// The eight lights and the time caption share one behaviour for clicks, so they share one test
// with nine rows.
void TestConverterWindow::lightClicks_data() {
    QTest::addColumn<QString>("caption");
    for (const QString& caption : kLightCaptions + QStringList{"Time in mins"})
        QTest::newRow(qPrintable(caption)) << caption;
}

void TestConverterWindow::lightClicks() {
    QFETCH(QString, caption);
    QLabel* target = light(caption);
    QVERIFY(target);
    // Gives the word field a content that differs from its start value. A click that ran a command
    // by mistake would spread 4660 into the bytes and the minutes and show up in the comparison at
    // the end.
    QVERIFY(typeInto(field("wordEdit"), "4660"));
    const QStringList fieldNames = {"wordEdit", "lowByteEdit", "highByteEdit", "minutesEdit"};
    QStringList before;
    for (const QString& n : fieldNames)
        before << field(n)->text();

    // Two clicks bring the light back to where it was. After the first one all others are checked
    // as well, so a click that reached a neighbour or switched a group is found.
    click(target);
    QVERIFY(lit(target));
    for (const QString& otherCaption : kLightCaptions + QStringList{"Time in mins"}) {
        QLabel* other = light(otherCaption);
        if (other != target)
            QVERIFY2(!lit(other), qPrintable(other->text()));
    }
    click(target);
    QVERIFY(!lit(target));

    QStringList after;
    for (const QString& n : fieldNames)
        after << field(n)->text();
    QCOMPARE(after, before);
}

// "Drly" is bit 2, so the low byte is 4, and one minute gives 13 steps: 13 * 256 + 4 = 3332. If
// the lit time caption took part as a ninth light, these numbers would change.
void TestConverterWindow::timeInMinsChangesNoResult() {
    click(light("Time in mins"));
    click(light("Drly"));
    QVERIFY(typeInto(field("minutesEdit"), "1"));
    click(button(2));
    QCOMPARE(field("lowByteEdit")->text(), QStringLiteral("4"));
    QCOMPARE(field("wordEdit")->text(), QStringLiteral("3332"));
    QVERIFY(lit(light("Time in mins")));
    // And the buttons that set lights leave it alone.
    QVERIFY(typeInto(field("wordEdit"), "0"));
    click(button(0));
    QCOMPARE(litCaptions(), QStringList());
    QVERIFY(lit(light("Time in mins")));
}

// Lit lights cover the red bar with cyan; unlit ones let it show through.
void TestConverterWindow::litLightsShowCyan() {
    click(light("Wrly"));
    click(light("Wled"));
    // Taken once after both clicks; the samples below are all read from this one picture.
    const QImage image = window->grab().toImage();
    auto colourBelowCaption = [&](const QString& caption) {
        QLabel* l = light(caption);
        // Half the width and 17 pixels down, below the letters, so the sample hits the background
        // and not the text.
        const QPoint p = l->mapTo(window, QPoint(l->width() / 2, 17));
        // QColor::rgb() returns the alpha in the top byte; the mask leaves red, green and blue.
        // The expected values carry a u suffix because QCOMPARE wants the same type on both sides.
        return image.pixelColor(p).rgb() & 0xFFFFFF;
    };
    QCOMPARE(colourBelowCaption("Wrly"), 0x00FFFFu);
    QCOMPARE(colourBelowCaption("Wled"), 0x00FFFFu);
    QCOMPARE(colourBelowCaption("Hrly"), 0xC00000u);
    QCOMPARE(colourBelowCaption("Frly"), 0xC00000u);
    // Between two lights the bar itself.
    QLabel* hrly = light("Hrly");
    const QPoint gap = hrly->mapTo(window, QPoint(hrly->width() + 3, 17));
    QCOMPARE(image.pixelColor(gap).rgb() & 0xFFFFFF, 0xC00000u);
}

// Text the program itself puts in a field (QLineEdit::paste() called by code)
// passes no rule; the buttons read what is out of range as its nearest limit
// and the program goes on. Ctrl+V refuses what does not fit: the field keeps
// its text.
void TestConverterWindow::pasteOutOfRange_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<bool>("byKeys");  // Ctrl+V (then a key-up) or QLineEdit::paste()
    QTest::addColumn<int>("command");
    QTest::addColumn<QStringList>("expected");  // name=text

    QTest::newRow("word 999999") << "wordEdit"
                                 << "999999" << false << 0
                                 << QStringList{"wordEdit=999999", "highByteEdit=255", "lowByteEdit=255", "minutesEdit=19.125",
                                                "wordBitsLabel=" + ones(16)};
    QTest::newRow("word -5") << "wordEdit"
                             << "-5" << false << 0
                             << QStringList{"highByteEdit=0", "lowByteEdit=0", "minutesEdit=.000",
                                            "wordBitsLabel=0000000000000101"};
    QTest::newRow("word letters cut to 6") << "wordEdit"
                                           << "12abcdefgh" << false << 0
                                           << QStringList{"wordEdit=12abcd", "highByteEdit=0", "lowByteEdit=12"};
    QTest::newRow("word 70000 by keys") << "wordEdit"
                                        << "70000" << true << 0 << QStringList{"wordEdit=0", "highByteEdit=0", "lowByteEdit=0"};
    QTest::newRow("low 300") << "lowByteEdit"
                             << "300" << false << 1
                             << QStringList{"lowByteEdit=300", "wordEdit=255", "lowByteBitsLabel=" + ones(8)};
    QTest::newRow("high -7") << "highByteEdit"
                             << "-7" << false << 1 << QStringList{"wordEdit=0", "minutesEdit=.000"};
    QTest::newRow("high 999") << "highByteEdit"
                              << "999" << false << 1 << QStringList{"wordEdit=65280", "minutesEdit=19.125"};
    QTest::newRow("high 1e5") << "highByteEdit"
                              << "1e5" << false << 1 << QStringList{"highByteEdit=1e5", "wordEdit=256", "minutesEdit=.075"};
    QTest::newRow("high -.5") << "highByteEdit"
                              << "-.5" << false << 1 << QStringList{"wordEdit=0", "minutesEdit=.000"};
    QTest::newRow("minutes 100") << "minutesEdit"
                                 << "100" << false << 2 << QStringList{"minutesEdit=100", "highByteEdit=255", "wordEdit=65280"};
    QTest::newRow("minutes 100 by keys") << "minutesEdit"
                                         << "100" << true << 2 << QStringList{"minutesEdit=0", "highByteEdit=0"};
    QTest::newRow("minutes -3") << "minutesEdit"
                                << "-3" << false << 2 << QStringList{"highByteEdit=0", "wordEdit=0"};
    // Far beyond what a double can hold, about 1.8e308. The overflow must end at the upper limit
    // like every other large number: 255 steps and 255 * 256 = 65280.
    QTest::newRow("minutes 400 digits") << "minutesEdit" << QString(400, QLatin1Char('9')) << false << 2
                                        << QStringList{"highByteEdit=255", "wordEdit=65280"};
    QTest::newRow("minutes letters") << "minutesEdit"
                                     << "abc" << false << 2 << QStringList{"highByteEdit=0", "wordEdit=0"};
    QTest::newRow("minutes blank first") << "minutesEdit"
                                         << " 5" << false << 2 << QStringList{"highByteEdit=0"};
    QTest::newRow("minutes 1e3") << "minutesEdit"
                                 << "1e3" << false << 2 << QStringList{"highByteEdit=13.", "wordEdit=3328"};
    // The text after the line break must not be joined to what stands before it: the result is 4
    // minutes, 4 / .075 = 53.33..., shown as "53.". As 42 it would run into the limit and give
    // 255.
    QTest::newRow("minutes with line breaks") << "minutesEdit"
                                              << "4\t\n2" << false << 2 << QStringList{"highByteEdit=53.", "wordEdit=13568"};
}

void TestConverterWindow::pasteOutOfRange() {
    QFETCH(QString, name);
    QFETCH(QString, pasted);
    QFETCH(bool, byKeys);
    QFETCH(int, command);
    QFETCH(QStringList, expected);

    QLineEdit* f = field(name);
    QApplication::clipboard()->setText(pasted);
    // The clipboard is shared with whatever else runs on the desktop, so it is read back first.
    // Otherwise a lost text would look like a refused paste.
    QCOMPARE(QApplication::clipboard()->text(), pasted);
    click(f);
    // Selects the old text so that paste() replaces the "0". Pasted beside it, 300 would be a
    // different number and could be cut at the field's length.
    QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
    if (byKeys)
        QTest::keyClick(f, Qt::Key_V, Qt::ControlModifier);
    else
        f->paste();  // the program's own paste: no key events, no rules
    QVERIFY(!f->text().isEmpty());

    click(button(command));
    for (const QString& pair : expected) {
        // Each pair is cut at the first "=" and the rest is taken whole. The name decides the
        // check: the widget is looked up without a type and then compared as a field or as a
        // label.
        const QString target = pair.section(QLatin1Char('='), 0, 0);
        const QString text = pair.section(QLatin1Char('='), 1);
        QWidget* w = window->findChild<QWidget*>(target);
        QVERIFY2(w, qPrintable(target));
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            QCOMPARE(edit->text(), text);
        else
            QCOMPARE(qobject_cast<QLabel*>(w)->text(), text);
    }
}

// The limits are the field lengths: six characters for the word, one more than 65535 needs, and
// three for a byte. 32767 is QLineEdit's default, which the minutes field keeps.
void TestConverterWindow::pasteHugeText_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("byKeys");

    for (bool byKeys : {false, true}) {
        const char* route = byKeys ? "Ctrl+V" : "the program's paste";
        QTest::addRow("word, %s", route) << "wordEdit" << 6 << byKeys;
        QTest::addRow("low byte, %s", route) << "lowByteEdit" << 3 << byKeys;
        QTest::addRow("high byte, %s", route) << "highByteEdit" << 3 << byKeys;
        QTest::addRow("minutes, %s", route) << "minutesEdit" << 32767 << byKeys;
    }
}

void TestConverterWindow::pasteHugeText() {
    QFETCH(QString, name);
    QFETCH(int, limit);
    QFETCH(bool, byKeys);

    // Long enough to exceed every field limit with digits alone, with points, signs, line breaks,
    // an accented letter and plain letters behind them. A field cut at its length therefore holds
    // nothing but nines.
    const QString huge = QString(60000, QLatin1Char('9')) + QStringLiteral("..--\n\t\u00e9") + QString(60000, QLatin1Char('x'));
    QApplication::clipboard()->setText(huge);
    QLineEdit* f = field(name);
    click(f);
    if (byKeys)
        QTest::keyClick(f, Qt::Key_V, Qt::ControlModifier);
    else
        f->paste();
    QVERIFY(f->text().size() <= limit);
    if (byKeys)  // no number: refused whole
        QCOMPARE(f->text(), QStringLiteral("0"));
    else
        QCOMPARE(f->text().size(), limit);

    // The commands feed each other, so each is run on what the one before it made of the huge
    // text. No particular values are expected in between, just labels of the right form. The last
    // command is 1, which writes the word field and its label together, and the final comparison
    // needs that.
    for (int command : {0, 1, 2, 0, 1}) {
        click(button(command));
        QVERIFY(isBinaryText(label("wordBitsLabel")->text(), 16));
        QVERIFY(isBinaryText(label("lowByteBitsLabel")->text(), 8));
        QVERIFY(isBinaryText(label("highByteBitsLabel")->text(), 8));
    }
    // After the last "Process Bytes" the fields say one consistent thing.
    const uint word = field("wordEdit")->text().toUInt();
    QVERIFY(word <= 65535);
    QCOMPARE(label("wordBitsLabel")->text(), QString::number(word, 2).rightJustified(16, '0'));
}

// What a screen reader finds: every caption a label named exactly as it reads.
void TestConverterWindow::accessibleCaptions() {
    QStringList found = names(withRole(windowIface(), QAccessible::StaticText));
    QStringList expected = {"Time in mins",
                            "Word 0",
                            zeros(16),
                            "Byte 0 - LowByte",
                            "Byte 1 - HighByte",
                            "Settings" + QString(30, QLatin1Char(' ')) + "Time Count",
                            zeros(8),
                            zeros(8)};
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
}

void TestConverterWindow::accessibleFields_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::newRow("word") << "Word 0"
                          << "4660";
    QTest::newRow("low byte") << "Byte 0 - LowByte"
                              << "52";
    QTest::newRow("high byte") << "Byte 1 - HighByte"
                               << "18";
    QTest::newRow("minutes") << "Time in mins"
                             << "1.35";
}

// Each field is named after the label that heads it, which labels it.
void TestConverterWindow::accessibleFields() {
    QFETCH(QString, name);
    QFETCH(QString, typed);
    // Checked first, so that a fifth field without a name could not go unnoticed by rows that each
    // look for one known name.
    QCOMPARE(withRole(windowIface(), QAccessible::EditableText).size(), 4);
    QAccessibleInterface* f = element(QAccessible::EditableText, name);
    QVERIFY2(f, qPrintable(name));
    QCOMPARE(f->text(QAccessible::Value), QStringLiteral("0"));
    QVERIFY(f->state().focusable);

    QAccessibleInterface* heading = element(QAccessible::StaticText, name);
    QVERIFY(heading);
    // The relation is what lets a screen reader tie the field to its heading, and it is tested
    // apart from the name, which could be equal by chance. Exactly one label may claim the field,
    // and it must be the same object as the heading found by text.
    const auto labelledBy = f->relations(QAccessible::Label);
    QCOMPARE(labelledBy.size(), 1);
    QCOMPARE(labelledBy.first().first->object(), heading->object());

    QVERIFY(typeInto(qobject_cast<QLineEdit*>(f->object()), typed));
    QCOMPARE(f->text(QAccessible::Value), typed);
    // Typing changes the value and not the name: a field that announced its content as its name
    // would lose its heading.
    QCOMPARE(f->text(QAccessible::Name), name);
}

void TestConverterWindow::typingRenamesBinaryLabel_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("bits");
    QTest::newRow("word") << "Word 0"
                          << "4660"
                          << "0001001000110100";
    QTest::newRow("word over the limit") << "Word 0"
                                         << "70000" << ones(16);
    QTest::newRow("low byte") << "Byte 0 - LowByte"
                              << "129"
                              << "10000001";
    QTest::newRow("high byte") << "Byte 1 - HighByte"
                               << "6"
                               << "00000110";
}

// A screen reader watching a binary label hears each new value: the label is
// renamed and says so, while the other labels stay as they were.
void TestConverterWindow::typingRenamesBinaryLabel() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, bits);
    // Taken before anything is typed, while the label still reads as zeros. It is the base for
    // showing that a single name changed.
    const QStringList before = names(withRole(windowIface(), QAccessible::StaticText));
    AccessibilityClient client;
    // The fetched columns and locals hide the helpers field() and label() in this function, so the
    // controls are found through the accessible tree.
    QAccessibleInterface* edit = element(QAccessible::EditableText, field);
    QVERIFY(edit);
    QVERIFY(typeInto(qobject_cast<QLineEdit*>(edit->object()), typed));

    QAccessibleInterface* label = element(QAccessible::StaticText, bits);
    QVERIFY2(label, qPrintable(bits));
    // Each accepted key may rename the label, so several events are normal; the last one must
    // carry the final text. For 4660 the label passes through the values for 4, 46 and 466 first.
    const auto renamed = AccessibilityClient::eventsFor(label->object(), QAccessible::NameChanged);
    QVERIFY(!renamed.isEmpty());
    QCOMPARE(renamed.last().name, bits);

    // Only that label changed its name.
    QStringList after = names(withRole(windowIface(), QAccessible::StaticText));
    QStringList unchanged = before;
    const int width = bits.size();
    // Takes the typed label out of both lists: its old zeros from one, its new bits from the
    // other. removeOne() is needed for the bytes, where two labels read 00000000 and the untouched
    // one has to stay in the list. What remains must be equal.
    unchanged.removeOne(zeros(width));
    after.removeOne(bits);
    std::sort(unchanged.begin(), unchanged.end());
    std::sort(after.begin(), after.end());
    QCOMPARE(after, unchanged);
    for (const auto& e : AccessibilityClient::seen()) {
        if (e.type == QAccessible::NameChanged)
            QCOMPARE(e.object, label->object());
    }
}

void TestConverterWindow::lightsAsCheckBoxes() {
    QList<QAccessibleInterface*> lights = withRole(windowIface(), QAccessible::CheckBox);
    QCOMPARE(lights.size(), 8);
    // Sorted by position on screen, because the order in the tree need not be the visible one.
    // From left to right the captions run from bit 7 to bit 0, so kLightCaptions is reversed to
    // match.
    std::sort(lights.begin(), lights.end(),
              [](QAccessibleInterface* a, QAccessibleInterface* b) { return a->rect().x() < b->rect().x(); });
    QStringList leftToRight = kLightCaptions;
    std::reverse(leftToRight.begin(), leftToRight.end());
    QCOMPARE(names(lights), leftToRight);
    for (QAccessibleInterface* l : lights) {
        const QAccessible::State s = l->state();
        QVERIFY(s.checkable);
        QVERIFY(!s.checked);
        QVERIFY(s.focusable);
        QVERIFY(!s.focused);
        QCOMPARE(l->text(QAccessible::Description), QStringLiteral("not lit"));
        // Without an action interface an assistive tool could read the light but not switch it.
        // toggleActionOfLight() uses the action that is looked for here.
        QVERIFY(l->actionInterface());
        QVERIFY(l->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    }
}

void TestConverterWindow::spaceTogglesLight_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("settings");  // the low byte "Process Bits + Mins" makes of it
    // Bit n has the value 1 << n, so "Cled" at index 5 must give 32 and "Hrly" at index 7 gives
    // 128. The rows tie each caption to its bit through the accessible side.
    for (int bit = 0; bit < 8; ++bit)
        QTest::newRow(qPrintable(kLightCaptions[bit])) << kLightCaptions[bit] << QString::number(1 << bit);
}

// Tab reaches each light and Space toggles it as a click would: the light's
// state says so at once, and "Process Bits + Mins" reads it.
void TestConverterWindow::spaceTogglesLight() {
    QFETCH(QString, caption);
    QAccessibleInterface* target = lightIface(caption);
    QVERIFY(target);
    QVERIFY(tabTo(target));
    QCOMPARE(QApplication::focusWidget(), target->object());

    // Created after the tabbing, so the events counted below begin with the Space key.
    AccessibilityClient client;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(target->state().checked);
    QCOMPARE(target->text(QAccessible::Description), QStringLiteral("lit"));
    const auto changes = AccessibilityClient::eventsFor(target->object(), QAccessible::StateChanged);
    // Exactly one event, marked as a change of the checked state and sent when the new state could
    // already be read. A client that asks back on hearing it gets "checked"; sent too early, the
    // event would report the old state.
    QCOMPARE(changes.size(), 1);
    QVERIFY(changes.first().changed.checked);
    QVERIFY(changes.first().checked);
    QCOMPARE(AccessibilityClient::eventsFor(target->object(), QAccessible::DescriptionChanged).size(), 1);
    // No other light moved, and no field changed.
    for (QAccessibleInterface* other : withRole(windowIface(), QAccessible::CheckBox)) {
        if (other != target)
            QVERIFY2(!other->state().checked, qPrintable(other->text(QAccessible::Name)));
    }
    QCOMPARE(fieldValue("Byte 0 - LowByte"), QStringLiteral("0"));

    click(button(2));
    QTEST(fieldValue("Byte 0 - LowByte"), "settings");

    // The click on the button may have taken the focus, so the test tabs back to the light before
    // it presses Space again.
    QVERIFY(tabTo(target));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(!target->state().checked);
    QCOMPARE(target->text(QAccessible::Description), QStringLiteral("not lit"));
    const auto both = AccessibilityClient::eventsFor(target->object(), QAccessible::StateChanged);
    // Counted since the client was made: one event for each Space. The command in between read the
    // light and must not have announced a change.
    QCOMPARE(both.size(), 2);
    QVERIFY(!both.last().checked);
    click(button(2));
    QCOMPARE(fieldValue("Byte 0 - LowByte"), QStringLiteral("0"));
}

// Auto-repeat while Space is held down does not flicker the light.
void TestConverterWindow::heldSpaceTogglesOnce() {
    QAccessibleInterface* target = lightIface("Wled");
    QVERIFY(tabTo(target));
    QWidget* w = QApplication::focusWidget();
    QTest::keyPress(w, Qt::Key_Space);
    // With the first press these make four presses. An even number is chosen well: if each one
    // toggled, the light would end unlit and the check below would fail, while an odd number would
    // hide it.
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QApplication::sendEvent(w, &repeat);
    }
    QTest::keyRelease(w, Qt::Key_Space);
    QVERIFY(target->state().checked);
    // Space with a modifier is not a toggle.
    QTest::keyClick(w, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(target->state().checked);
}

// A click toggles the lit state as before and tells a listening client;
// the focus stays in the field being edited.
void TestConverterWindow::clickTellsLitState() {
    QAccessibleInterface* target = lightIface("Frly");
    QVERIFY(target);
    AccessibilityClient client;
    click(qobject_cast<QWidget*>(target->object()));
    QVERIFY(target->state().checked);
    QCOMPARE(target->text(QAccessible::Description), QStringLiteral("lit"));
    // A light can take the focus by Tab, but a click must leave it where it is, so that someone
    // typing minutes can switch lights and type on.
    QCOMPARE(QApplication::focusWidget(), field("minutesEdit"));
    click(qobject_cast<QWidget*>(target->object()));
    QVERIFY(!target->state().checked);
    const auto changes = AccessibilityClient::eventsFor(target->object(), QAccessible::StateChanged);
    QCOMPARE(changes.size(), 2);
    QVERIFY(changes.at(0).checked);
    QVERIFY(!changes.at(1).checked);
    // A press that ends outside the light is no click.
    auto* w = qobject_cast<QWidget*>(target->object());
    QTest::mousePress(w, Qt::LeftButton);
    // The release is still sent to the light, though its position is five pixels past the right
    // edge. So the light has to look at the position; receiving a release is not enough.
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(w->width() + 5, 3));
    QVERIFY(!target->state().checked);
}

// The buttons that set lights tell which ones changed, and only those.
void TestConverterWindow::processWordTellsLitState() {
    // Lit before the client exists, so the event of this click is not recorded. Any event for
    // "Wrly" later on comes from the command putting it out.
    click(qobject_cast<QWidget*>(lightIface("Wrly")->object()));
    QAccessibleInterface* word = element(QAccessible::EditableText, "Word 0");
    QVERIFY(typeInto(qobject_cast<QLineEdit*>(word->object()), "4660"));
    AccessibilityClient client;
    click(button(0));
    QStringList lit, changed;
    for (QAccessibleInterface* l : withRole(windowIface(), QAccessible::CheckBox)) {
        if (l->state().checked)
            lit << l->text(QAccessible::Name);
        if (!AccessibilityClient::eventsFor(l->object(), QAccessible::StateChanged).isEmpty())
            changed << l->text(QAccessible::Name);
    }
    lit.sort();
    changed.sort();
    QCOMPARE(lit, (QStringList{"Cled", "Dled", "Drly"}));
    // 52 lights "Cled", "Dled" and "Drly", and "Wrly" goes out, so four lights changed. The other
    // four were unlit and stay so, and must send nothing, although the command sets all eight.
    QCOMPARE(changed, (QStringList{"Cled", "Dled", "Drly", "Wrly"}));
    QCOMPARE(lightIface("Wrly")->text(QAccessible::Description), QStringLiteral("not lit"));
    QCOMPARE(lightIface("Drly")->text(QAccessible::Description), QStringLiteral("lit"));
}

// An assistive tool toggles a light through its action, as a click does.
void TestConverterWindow::toggleActionOfLight() {
    QAccessibleInterface* target = lightIface("Hrly");
    QVERIFY(target);
    QAccessibleActionInterface* actions = target->actionInterface();
    QVERIFY(actions);
    actions->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(target->state().checked);
    // Press and toggle do the same to a light. The three actions leave it lit, unlit and lit
    // again, and "Hrly" as bit 7 then gives 128: the action changes the state the commands read,
    // not just what is announced.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(!target->state().checked);
    actions->doAction(QAccessibleActionInterface::toggleAction());
    click(button(2));
    QCOMPARE(fieldValue("Byte 0 - LowByte"), QStringLiteral("128"));
}

// The focused light shows the style's focus frame; without the focus it looks
// exactly as it did before it ever had it, lit or not.
void TestConverterWindow::focusShownOnLightOnly() {
    QAccessibleInterface* target = lightIface("Cled");
    auto* w = qobject_cast<QWidget*>(target->object());
    // "Srly" is the left neighbour of "Cled" on the bar. Lit, it shows a different colour there,
    // so a focus frame that spilled over would be seen in the comparison of pixels.
    click(qobject_cast<QWidget*>(lightIface("Srly")->object()));  // lit beside it
    for (bool lit : {false, true}) {
        if (lit)
            click(w);
        QCOMPARE(QApplication::focusWidget(), field("minutesEdit"));
        // Taken with the focus in the minutes field, to which the focus returns at the end of the
        // round, so that the last comparison can demand an identical picture.
        const QImage unfocused = window->grab().toImage();
        QVERIFY(tabTo(target));
        const QImage focused = window->grab().toImage();
        auto areaOf = [&](QWidget* c) { return QRect(c->mapTo(window, QPoint(0, 0)), c->size()); };
        QVERIFY(focused.copy(areaOf(w)) != unfocused.copy(areaOf(w)));
        // Only the light and the field that lost the focus are drawn differently.
        const QRegion changeable = QRegion(areaOf(w)) + areaOf(field("minutesEdit"));
        for (int y = 0; y < focused.height(); ++y) {
            for (int x = 0; x < focused.width(); ++x) {
                if (!changeable.contains(QPoint(x, y)) && focused.pixel(x, y) != unfocused.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 changed").arg(x).arg(y)));
            }
        }
        click(field("minutesEdit"));
        QVERIFY(!target->state().focused);
        QCOMPARE(window->grab().toImage(), unfocused);
    }
}

bool TestConverterWindow::pasteBy(const QString& route, QLineEdit* f, const QString& text) {
    if (route == QLatin1String("drop")) {
        QMimeData data;
        data.setText(text);
        // Plays the steps of a drag in the order the platform would send them: enter, move, drop.
        // The data lives on the stack and outlasts the events, because sendEvent() returns when
        // they have been handled.
        const QPoint at = f->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f, &move);
        if (!move.isAccepted())
            return false;
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f, &drop);
        // Tells whether the drop was delivered and taken, not whether the text was fit for the
        // field. The rows with a refused text also expect true here, and look for the refusal in
        // the field.
        return drop.isAccepted();
    }
    QApplication::clipboard()->setText(text);
    // A clipboard that did not take the text is a failure of the route. The caller would otherwise
    // test the paste of something else.
    if (QApplication::clipboard()->text() != text)
        return false;
    click(f);
    if (route == QLatin1String("Ctrl+V")) {
        QTest::keyClick(f, Qt::Key_V, Qt::ControlModifier);
    } else if (route == QLatin1String("Shift+Insert")) {
        QTest::keyClick(f, Qt::Key_Insert, Qt::ShiftModifier);
    } else if (route == QLatin1String("menu")) {
        // Through the window, as the platform delivers it: the window turns it into the
        // context menu event.
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, f->mapTo(window, f->rect().center()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return false;
        QAction* paste = nullptr;
        for (QAction* a : menu->actions()) {
            // The action's text can go on with its shortcut behind the word, so just the beginning
            // is compared. The text is Qt's own English one; with a translation loaded the action
            // would not be found.
            if (a->text().startsWith(QLatin1String("&Paste")))
                paste = a;
        }
        if (!paste || !paste->isEnabled())
            return false;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
        // The menu must be gone before the caller goes on, or it would still catch the keys sent
        // next.
        if (!QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }))
            return false;
    } else {
        return false;
    }
    return true;
}

// A paste in the monitor's notation ($ and 0x hex, % binary, decimal, white
// space around) becomes the field's decimal and goes on as typing does: the
// binary label follows, Undo takes it back. What does not fit the field or is
// no number is refused whole, the reason told to a screen reader and shown.
void TestConverterWindow::pasteNotations_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pasted");
    // An empty text stands for a refusal, so no row can ask for a paste that succeeds and leaves
    // the field empty.
    QTest::addColumn<QString>("expected");  // the field's text after it; empty: refused
    QTest::addColumn<QString>("reason");    // what a refusal says

    struct Case {
        const char* what;
        const char* name;
        QString pasted;
        const char* expected;
        // Rows for accepted texts leave the reason out. It is then a null pointer, which
        // QString::fromLatin1() turns into an empty string.
        const char* reason = nullptr;
    };
    const char* tooLarge = "is more than";
    const char* noNumber = "is not a number";
    // Values are given in decimal: $12AB is 1 * 4096 + 2 * 256 + 171 = 4779. Each limit has rows
    // on both sides: 0XFFFF fits and $10000 does not, $FF fits a byte and $100 does not. A number
    // of any length is "too large" and not "no number", as the 400 digits show.
    const QList<Case> cases = {
        {"word $ hex", "wordEdit", "$12AB", "4779"},
        {"word 0x hex", "wordEdit", "0x12AB", "4779"},
        {"word 0X HEX", "wordEdit", "0XFFFF", "65535"},
        {"word $ lower case hex", "wordEdit", "$f744", "63300"},
        {"word % binary", "wordEdit", "%1111011101000100", "63300"},
        {"word decimal", "wordEdit", "4660", "4660"},
        {"word leading zeros", "wordEdit", "000042", "42"},
        {"word 0", "wordEdit", "0", "0"},
        {"word white space around", "wordEdit", " \t$F744\r\n", "63300"},
        {"word 70000", "wordEdit", "70000", "", tooLarge},
        {"word 65536", "wordEdit", "65536", "", tooLarge},
        {"word $10000", "wordEdit", "$10000", "", tooLarge},
        {"word 17 binary digits", "wordEdit", "%10000000000000000", "", tooLarge},
        {"word 400 digits", "wordEdit", QString(400, QLatin1Char('9')), "", tooLarge},
        {"word letters after digits", "wordEdit", "12abc", "", noNumber},
        {"word minus", "wordEdit", "-5", "", noNumber},
        {"word plus", "wordEdit", "+5", "", noNumber},
        {"word fraction", "wordEdit", "12.5", "", noNumber},
        {"word blank inside", "wordEdit", "12 34", "", noNumber},
        {"word $ alone", "wordEdit", "$", "", noNumber},
        {"word 0x alone", "wordEdit", "0x", "", noNumber},
        {"word % with a 2", "wordEdit", "%1012", "", noNumber},
        {"word $ with a G", "wordEdit", "$12G", "", noNumber},
        {"word 0b binary", "wordEdit", "0b101", "", noNumber},
        {"word other script digits", "wordEdit", QStringLiteral("\u0663\u0664"), "", noNumber},
        {"word white space only", "wordEdit", " \n ", "", noNumber},
        {"word a second line", "wordEdit", "12\n34", "", noNumber},
        {"low byte $FF", "lowByteEdit", "$FF", "255"},
        {"low byte % binary", "lowByteEdit", "%10000001", "129"},
        {"low byte 0x80", "lowByteEdit", "0x80", "128"},
        {"low byte 007", "lowByteEdit", "007", "7"},
        {"low byte 256", "lowByteEdit", "256", "", tooLarge},
        {"low byte $100", "lowByteEdit", "$100", "", tooLarge},
        {"low byte garbage", "lowByteEdit", "Wrly", "", noNumber},
        {"high byte $12", "highByteEdit", "$12", "18"},
        {"high byte blanks", "highByteEdit", "  6  ", "6"},
        {"high byte 9 binary digits", "highByteEdit", "%111111111", "", tooLarge},
        {"high byte fraction", "highByteEdit", "1.5", "", noNumber},
        {"minutes fraction", "minutesEdit", "7.50", "7.50"},
        {"minutes point first", "minutesEdit", ".5", "0.5"},
        {"minutes point last", "minutesEdit", "7.", "7."},
        {"minutes 19.125", "minutesEdit", "19.125", "19.125"},
        {"minutes $A", "minutesEdit", "$A", "10"},
        {"minutes 19.126", "minutesEdit", "19.126", "", tooLarge},
        {"minutes 20", "minutesEdit", "20", "", tooLarge},
        {"minutes two points", "minutesEdit", "1.2.3", "", noNumber},
        {"minutes $ fraction", "minutesEdit", "$1.8", "", noNumber},
        {"minutes a point alone", "minutesEdit", ".", "", noNumber},
        {"minutes garbage", "minutesEdit", "abc", "", noNumber},
        {"minutes too many digits", "minutesEdit", "1." + QString(40000, QLatin1Char('0')), "", "more digits"},
    };
    // All cases run by the two common routes, so a check that sat in the key handling alone would
    // fail in the menu rows.
    for (const char* route : {"Ctrl+V", "menu"}) {
        for (const Case& c : cases) {
            QTest::addRow("%s, %s", route, c.what)
                << route << c.name << c.pasted << QString::fromLatin1(c.expected) << QString::fromLatin1(c.reason);
        }
    }
    // The other ways text comes in: the other paste key and a drop.
    for (const char* route : {"Shift+Insert", "drop"}) {
        QTest::addRow("%s, word $ hex", route) << route << "wordEdit"
                                               << "$F744"
                                               << "63300" << QString();
        QTest::addRow("%s, low byte 256", route) << route << "lowByteEdit"
                                                 << "256" << QString() << tooLarge;
        QTest::addRow("%s, minutes garbage", route) << route << "minutesEdit"
                                                    << "x" << QString() << noNumber;
    }
}

void TestConverterWindow::pasteNotations() {
    QFETCH(QString, route);
    QFETCH(QString, name);
    QFETCH(QString, pasted);
    QFETCH(QString, expected);
    QFETCH(QString, reason);
    const QMap<QString, QString> bitsLabels = {
        {"wordEdit", "wordBitsLabel"}, {"lowByteEdit", "lowByteBitsLabel"}, {"highByteEdit", "highByteBitsLabel"}};
    QLineEdit* f = field(name);
    // Gives the field a known text that is not its start value. A refusal must leave this "1", an
    // accepted paste must replace it whole, so $12AB gives 4779 and not 14779, and Undo must bring
    // it back.
    QVERIFY(typeInto(f, "1"));
    // The minutes field has no binary label; the pointer is then null and the checks on it are
    // skipped.
    QLabel* bits = bitsLabels.contains(name) ? label(bitsLabels[name]) : nullptr;
    const QString bitsBefore = bits ? bits->text() : QString();

    AccessibilityClient client;
    QVERIFY(pasteBy(route, f, pasted));
    // Copied right after the paste, before further keys clear the reason and may cause another
    // event of the same type.
    const auto told = AccessibilityClient::eventsFor(f, QAccessible::DescriptionChanged);
    if (expected.isEmpty()) {
        QCOMPARE(f->text(), QStringLiteral("1"));
        const QString said = f->accessibleDescription();
        // Each refusal starts with the same words and then gives the reason the row names. The
        // same text must reach all three places: the field's description, the event heard by the
        // client and the tool tip.
        QVERIFY2(said.startsWith(QLatin1String("Not pasted: ")) && said.contains(reason), qPrintable(said));
        QVERIFY(!told.isEmpty());
        QCOMPARE(told.last().description, said);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), said);
        if (bits)
            QCOMPARE(bits->text(), bitsBefore);
        // The next change to the field clears the reason.
        QTest::keyClick(f, Qt::Key_End);
        // The key both proves that the field still works after a refusal and ends the message: a
        // description left standing would be read out for a text it no longer fits.
        QTest::keyClick(f, Qt::Key_2);
        QCOMPARE(f->text(), QStringLiteral("12"));
        QCOMPARE(f->accessibleDescription(), QString());
        return;
    }
    QCOMPARE(f->text(), expected);
    QCOMPARE(f->accessibleDescription(), QString());
    // An accepted paste is not commented on: no description is set and no event is sent for one.
    QCOMPARE(told.size(), 0);
    if (bits)
        QCOMPARE(bits->text(), QString::number(expected.toUInt(), 2).rightJustified(name == "wordEdit" ? 16 : 8, '0'));
    QCOMPARE(QApplication::focusWidget(), f);
    // A single step must restore the text from before the paste. If the old text were removed and
    // the new one inserted as separate steps, one Undo would leave something in between.
    QTest::keyClick(f, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f->text(), QStringLiteral("1"));
}

// The same refusal twice in a row is told twice: a screen reader hears the second one too.
void TestConverterWindow::refusalToldAgain() {
    QLineEdit* f = field("wordEdit");
    AccessibilityClient client;
    QVERIFY(pasteBy("Ctrl+V", f, "70000"));
    QCOMPARE(AccessibilityClient::eventsFor(f, QAccessible::DescriptionChanged).size(), 1);
    // The field still carries the description of the first refusal, so the new text is equal to
    // the old one. Setting an equal text could easily pass without an event, and the count of 2
    // makes sure it does not.
    QVERIFY(pasteBy("Ctrl+V", f, "70000"));
    const auto told = AccessibilityClient::eventsFor(f, QAccessible::DescriptionChanged);
    QCOMPARE(told.size(), 2);
    QCOMPARE(told.first().description, told.last().description);
    QVERIFY(told.last().description.contains(QLatin1String("70000")));
    QCOMPARE(f->text(), QStringLiteral("0"));
}

// Supplies main() with a QApplication, which widgets need, and runs the slots of the class. The
// .moc file is included at the end because a class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TestConverterWindow)
#include "test_converter_window.moc"
