// Pausing and stepping back through what the port delivered, over a real pseudo-terminal and
// with real keys: the window holds a packet while recording goes on, shows each kept packet
// exactly as it showed it live, steps between the state's changes, tells where it stands in
// the status line, and copies the shown registers to the clipboard.
#include "capture_file.h"
#include "line_bytes_window.h"
#include "status_line.h"
#include "timeline.h"
#include "tool_process.h"
#include "ui_driver.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QRegularExpression>

using namespace lumaret;
using namespace vantor::core;
using testing::Monitor;

namespace {

// Six packets: the door opens at the third, the wash mode steps at the fifth; the others
// differ only in registers no event follows.
RegisterImage programmeImage(int k) {
    RegisterImage image;
    // The low bits of the first port byte carry k, so all six images differ even where nothing
    // else does. The door bit is set from k = 2 on and stays set, which makes a single change.
    image.portBytes = {std::uint8_t(0x10 | k), 0x11, std::uint8_t(k >= 2 ? 1u << kDoorBit : 0)};
    // A filler pattern that gives neighbouring registers different values. It passes 255 from i =
    // 8 on (33 * 8 + 3 = 267, stored as 11). The lines below overwrite some registers, so they
    // must follow it.
    for (int i = 0; i < 14; ++i)
        image.regBytes[i] = std::uint8_t(0x21 * i + 3);
    // Both flag bytes are the same in every image, so no flag change adds an event between the
    // packets.
    image.regBytes[0] = 0x05;
    image.regBytes[1] = 0x80;
    image.regBytes[2] = std::uint8_t(k * 37);
    // Goes from 2 to 3 at k = 4, the second and last event. Tests that expect changes at packets 2
    // and 4 rest on this line and on the door bit.
    image.regBytes[6] = std::uint8_t(k >= 4 ? 3 : 2);
    image.regBytes[7] = 1;
    image.regBytes[9] = std::uint8_t(k * 11);
    // Must stay last: the words are assembled from the bytes as they stand now.
    assembleWords(image);
    return image;
}
constexpr int kPackets = 6;

// Everything the window shows of the registers and the status panel, by element.
QMap<QString, QString> shownCaptions(const Monitor& m) {
    QMap<QString, QString> shown;
    // The blank image serves only to list the element names; the texts come from the window
    // itself.
    for (const QString& name : Monitor::captionsOf(RegisterImage{}, kDecimal).keys())
        shown[name] = m.caption(name);
    for (int k = 0; k < 16; ++k)
        shown[QStringLiteral("flag%1").arg(k)] = m.flagLit(k) ? QStringLiteral("lit") : QStringLiteral("dark");
    shown[QStringLiteral("subMode")] = m.subMode();
    shown[QStringLiteral("minutes")] = m.minutes();
    shown[QStringLiteral("temperature")] = m.temperature();
    shown[QStringLiteral("door")] = m.door();
    // Kept as the box's index, so two modes cannot pass for each other through equal text.
    shown[QStringLiteral("washMode")] = QString::number(m.washMode()->currentIndex());
    return shown;
}

int xOfFirst(const Timeline* timeline) { return timeline->xOfIndex(0); }

// A window wired to a pseudo-terminal, with helpers that send packets and press keys. Members are
// destroyed in reverse order: the monitor goes before the window it refers to, and the window
// before the terminal and the temporary paths. Keep that order when adding a member.
struct BrowsingFixture {
    testing::TempPaths temp;
    vantor::PseudoTerminal module;
    std::unique_ptr<DebugViewWindow> window;
    std::unique_ptr<Monitor> m;

    BrowsingFixture() {
        // The port is linked before the window is built from the same paths, so it is there from
        // the start.
        temp.linkPort(1, module);
        window = std::make_unique<DebugViewWindow>(temp.paths);
        m = std::make_unique<Monitor>(*window);
        window->show();
        window->activateWindow();
        // Only a warning here, because press() asks again for an active window before it sends a
        // key.
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("main window not active");
    }
    StatusLine* statusLine() const { return window->findChild<StatusLine*>(QStringLiteral("statusLine")); }
    // One packet, then bytes that hold none until the window shows it: it is then kept,
    // once, and nothing after it.
    bool send(const RegisterImage& image) {
        // Returns false both when the terminal refuses the bytes and when the packet has not
        // appeared within eight seconds, so callers wrap the call in QVERIFY. An image equal to
        // the one already on view would pass at once, without proof that the new packet had
        // arrived.
        if (!module.write(encodePacket(image)))
            return false;
        return QTest::qWaitFor(
            [&] {
            // Looked at before any filler is written, so no more bytes go out once the packet is
            // on view.
            if (m->shows(image, currentMode()))
                return true;
            // 'x' is 0x78, neither the F0 nor the 5A of the sync pattern, so the filler cannot
            // start a packet. Each round writes 50 bytes and then watches for up to 60 ms.
            module.write(QByteArray(50, 'x'));
            return QTest::qWaitFor([&] { return m->shows(image, currentMode()); }, 60);
            },
            8000);
    }
    // Follows the ticked menu action, so send() waits for the packet in the radix on view. With
    // neither hexadecimal nor binary ticked it is decimal.
    int currentMode() const {
        if (m->action("hexadecimalAction")->isChecked())
            return kHexadecimal;
        return m->action("binaryAction")->isChecked() ? kBinary : kDecimal;
    }
    // A key as the user presses it, the focus on the wash-mode box.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        // The dialogs that came and went leave the window to be activated again, as the
        // window manager does.
        if (!window->isActiveWindow()) {
            window->activateWindow();
            // A failed QVERIFY leaves only this helper: the failure is recorded and no key is
            // sent, but the calling test runs on to its next check.
            QVERIFY(QTest::qWaitForWindowActive(window.get()));
        }
        // A menu just chosen may still be on its way out, holding the focus.
        QTRY_VERIFY((m->washMode()->setFocus(), QApplication::focusWidget() == m->washMode()));
        testing::pressKey(window.get(), key, modifiers);
    }
    QString status() const { return statusLine()->text(); }
};

}  // namespace

// The class holds no data: each test builds its own BrowsingFixture, so ports, files and history
// never carry over between tests or between the rows of a table.
class TestBrowsing : public QObject {
    Q_OBJECT
private slots:
    void steppingBackShowsWhatWasShownLive_data();
    void steppingBackShowsWhatWasShownLive();
    void pauseHoldsWhileRecordingGoesOn();
    void eventKeysStepBetweenChanges_data();
    void eventKeysStepBetweenChanges();
    void copyPutsTheShownRegistersOnTheClipboard();
    void aNewOpenStartsAfresh();
    void pauseWithNothingKeptStaysLive();
    void timelineClickAndDragHold();
    void saveThenOpenTheCapture();
    void aDamagedCaptureIsRefused();
    void aLogOpensAsItsCapture();
    void lineBytesFollowTheLineAndPause();
};

void TestBrowsing::steppingBackShowsWhatWasShownLive_data() {
    QTest::addColumn<QString>("radix");
    // The rows name menu actions, which the test both chooses by and leaves ticked for
    // currentMode().
    QTest::newRow("decimal") << QStringLiteral("decimalAction");
    QTest::newRow("hexadecimal") << QStringLiteral("hexadecimalAction");
    QTest::newRow("binary") << QStringLiteral("binaryAction");
}

void TestBrowsing::steppingBackShowsWhatWasShownLive() {
    QFETCH(QString, radix);
    BrowsingFixture f;
    QVERIFY(f.m->openThroughMenu());
    // Chosen before the first packet, so every live snapshot is taken in the radix that is later
    // stepped through.
    QVERIFY(testing::chooseMenu(*f.window, "viewMenu", radix.toLatin1().constData()));
    std::vector<QMap<QString, QString>> live;
    for (int k = 0; k < kPackets; ++k) {
        QVERIFY(f.send(programmeImage(k)));
        // Taken right after send() has seen the packet on view, so live[k] is what the window
        // showed for packet k while live.
        live.push_back(shownCaptions(*f.m));
    }
    // Back one packet at a time to the first, then on again to the newest.
    for (int k = kPackets - 2; k >= 0; --k) {
        // The first press also leaves the live view: packet 5 is showing, so it lands on index 4,
        // which the status line counts as "packet 5 of 6".
        f.press(Qt::Key_Left);
        QCOMPARE(shownCaptions(*f.m), live[std::size_t(k)]);
        QVERIFY(f.status().contains(QStringLiteral("packet %1 of %2").arg(k + 1).arg(kPackets)));
    }
    f.press(Qt::Key_Left);  // the first stays
    QCOMPARE(shownCaptions(*f.m), live[0]);
    // Starts at 1, since packet 0 is already showing; five presses bring back the newest.
    for (int k = 1; k < kPackets; ++k) {
        f.press(Qt::Key_Right);
        QCOMPARE(shownCaptions(*f.m), live[std::size_t(k)]);
    }
    f.press(Qt::Key_Home);
    QCOMPARE(shownCaptions(*f.m), live[0]);
    QVERIFY(f.m->action("pauseAction")->isChecked());
    // End does more than show the newest packet: it ends the pause, so the action is unticked and
    // the status line no longer begins with "Paused".
    f.press(Qt::Key_End);
    QVERIFY(!f.m->action("pauseAction")->isChecked());
    QCOMPARE(shownCaptions(*f.m), live.back());
    QVERIFY(!f.status().startsWith(QLatin1String("Paused")));
}

void TestBrowsing::pauseHoldsWhileRecordingGoesOn() {
    BrowsingFixture f;
    QVERIFY(f.m->openThroughMenu());
    // Set up before the pause, so the status line's announcement falls within what it records.
    testing::AccessibleEvents heard;
    for (int k = 0; k < 3; ++k)
        QVERIFY(f.send(programmeImage(k)));
    const auto held = shownCaptions(*f.m);
    f.press(Qt::Key_Space);
    QVERIFY(f.m->action("pauseAction")->isChecked());
    // Matches, for example, "Paused at 10:20:30.456: packet 3 of 3, 0 s behind live". Groups 1 and
    // 2 are the position and the count; the minutes part is optional, so a slow run still matches.
    const QRegularExpression paused(
        QStringLiteral(R"(^Paused at \d\d:\d\d:\d\d\.\d\d\d: packet (\d+) of (\d+), (\d+ min )?\d+ s behind live$)"));
    QRegularExpressionMatch match = paused.match(f.status());
    QVERIFY2(match.hasMatch(), qPrintable(f.status()));
    QCOMPARE(match.captured(1), QStringLiteral("3"));
    QCOMPARE(match.captured(2), QStringLiteral("3"));
    // The screen reader hears where the window stands.
    QTRY_VERIFY(heard.namesOf(QStringLiteral("statusLine")).contains(f.status()));

    // Recording goes on: the count grows, the shown packet stays.
    QVERIFY(f.module.write(encodePacket(programmeImage(3)) + encodePacket(programmeImage(4))));
    // send() would not do here, as it waits for the packet to be shown and the view is held. The
    // growing count in the status line tells instead that both packets have been recorded.
    QVERIFY(QTest::qWaitFor(
        [&] {
        f.module.write(QByteArray(50, 'x'));
        return QTest::qWaitFor([&] { return f.status().contains(QLatin1String("packet 3 of 5")); }, 60);
        },
        8000));
    // The comparison takes in the flags, texts and wash mode as well as the registers, so no part
    // of the panel may follow the new packets.
    QCOMPARE(shownCaptions(*f.m), held);
    // Space again: live, showing the newest.
    f.press(Qt::Key_Space);
    QVERIFY(!f.m->action("pauseAction")->isChecked());
    // Packet 3 was never on view: going live jumps straight to the newest.
    QVERIFY(f.m->shows(programmeImage(4), kBinary));
}

void TestBrowsing::eventKeysStepBetweenChanges_data() {
    QTest::addColumn<QList<int>>("keys");   // Qt::Key_Left / Key_Right with Ctrl
    QTest::addColumn<QList<int>>("shown");  // the packet shown after each
    // From the live view at packet 5 the steps land on the mode change at 4, then the door at 2.
    // With no earlier change left, the third goes to the first packet.
    QTest::newRow("back through the changes") << QList<int>{Qt::Key_Left, Qt::Key_Left, Qt::Key_Left} << QList<int>{4, 2, 0};
    // The mirror case: after the change at 4 there is none further on, so the last step goes to
    // the newest packet, 5.
    QTest::newRow("back then on again") << QList<int>{Qt::Key_Left, Qt::Key_Left, Qt::Key_Right, Qt::Key_Right}
                                        << QList<int>{4, 2, 4, 5};
}

void TestBrowsing::eventKeysStepBetweenChanges() {
    QFETCH(QList<int>, keys);
    QFETCH(QList<int>, shown);
    BrowsingFixture f;
    QVERIFY(f.m->openThroughMenu());
    for (int k = 0; k < kPackets; ++k)
        QVERIFY(f.send(programmeImage(k)));
    for (int i = 0; i < keys.size(); ++i) {
        // The table keeps the keys as plain ints, so they are cast back to Qt::Key here.
        f.press(Qt::Key(keys[i]), Qt::ControlModifier);
        QVERIFY2(f.m->shows(programmeImage(shown[i]), kBinary), qPrintable(QString::number(i) + f.status()));
        // Indices count from 0 and the status line from 1, so index 4 reads "packet 5 of 6".
        QVERIFY(f.status().contains(QStringLiteral("packet %1 of %2").arg(shown[i] + 1).arg(kPackets)));
    }
}

void TestBrowsing::copyPutsTheShownRegistersOnTheClipboard() {
    BrowsingFixture f;
    QVERIFY(f.m->openThroughMenu());
    QVERIFY(testing::chooseMenu(*f.window, "viewMenu", "hexadecimalAction"));
    for (int k = 0; k < 3; ++k)
        QVERIFY(f.send(programmeImage(k)));
    // Emptied first, so text left by an earlier copy cannot satisfy the checks.
    QGuiApplication::clipboard()->clear();
    // Steps back from the newest, index 2, to index 1; the copy must then hold that packet and not
    // the latest one.
    f.press(Qt::Key_Left);
    f.press(Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const RegisterImage image = programmeImage(1);
    // One heading, four port rows, fourteen byte registers and seven words: 26 lines, and the
    // indices below count on this order.
    QCOMPARE(lines.size(), 1 + 4 + 14 + 7);
    QVERIFY(lines[0].startsWith(QLatin1String("Vantor registers at ")));
    // Splits on runs of spaces, so the checks do not depend on how wide the columns are padded.
    auto fields = [](const QString& line) { return line.split(QLatin1Char(' '), Qt::SkipEmptyParts); };
    // The last argument of radixText is false for single bytes and true for words, here and in the
    // rows below.
    QCOMPARE(fields(lines[1]), (QStringList{"DIRS", radixText(image.dirs(), kHexadecimal, false), decimalText(image.dirs())}));
    QCOMPARE(fields(lines[4]),
             (QStringList{"PORT", radixText(portWord(image), kHexadecimal, true), decimalText(portWord(image))}));
    for (int i = 0; i < 14; ++i)
        QCOMPARE(fields(lines[5 + i]),
                 (QStringList{QStringLiteral("B%1").arg(i), radixText(image.regBytes[i], kHexadecimal, false),
                              decimalText(image.regBytes[i])}));
    for (int j = 0; j < 7; ++j)
        QCOMPARE(fields(lines[19 + j]),
                 (QStringList{QStringLiteral("W%1").arg(j), radixText(image.regWords[j], kHexadecimal, true),
                              decimalText(image.regWords[j])}));
}

void TestBrowsing::aNewOpenStartsAfresh() {
    BrowsingFixture f;
    QVERIFY(f.m->openThroughMenu());
    for (int k = 0; k < 3; ++k)
        QVERIFY(f.send(programmeImage(k)));
    f.press(Qt::Key_Left);
    QVERIFY(f.status().contains(QLatin1String("packet 2 of 3")));
    QVERIFY(f.m->closeThroughMenu());
    // Closed, the held packet stays on view.
    QVERIFY(f.m->shows(programmeImage(1), kBinary));
    QVERIFY(f.m->openThroughMenu());
    QVERIFY(!f.m->action("pauseAction")->isChecked());
    // Image 5 differs from the held image 1, so send() cannot succeed on what was on view before
    // the port was opened again.
    QVERIFY(f.send(programmeImage(5)));
    f.press(Qt::Key_Space);
    // A count of 1 shows that the three packets of the earlier run are gone from the history, not
    // just out of sight.
    QVERIFY2(f.status().contains(QLatin1String("packet 1 of 1")), qPrintable(f.status()));
}

void TestBrowsing::pauseWithNothingKeptStaysLive() {
    BrowsingFixture f;
    QVERIFY(f.m->openThroughMenu());
    // With no packet to hold, the key must leave the action unticked; a step back, tried next,
    // must not start a pause either.
    f.press(Qt::Key_Space);
    QVERIFY(!f.m->action("pauseAction")->isChecked());
    f.press(Qt::Key_Left);
    QVERIFY(!f.m->action("pauseAction")->isChecked());
    QVERIFY(!f.status().startsWith(QLatin1String("Paused")));
}

void TestBrowsing::timelineClickAndDragHold() {
    BrowsingFixture f;
    QVERIFY(f.m->openThroughMenu());
    for (int k = 0; k < kPackets; ++k)
        QVERIFY(f.send(programmeImage(k)));
    auto* timeline = f.window->findChild<Timeline*>(QStringLiteral("timeline"));
    QVERIFY(timeline && timeline->isVisible());
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(timeline);
    QVERIFY(slider);
    QCOMPARE(slider->role(), QAccessible::Slider);
    // Read before any click, while the window still follows the port, so the spoken value carries
    // the live mark.
    QVERIFY(slider->text(QAccessible::Value).endsWith(QLatin1String(", live")));

    // A click at the left end holds the first packet, a drag to the right end the newest.
    const int y = timeline->height() - 4;
    // One pixel in from the edge rather than on the first packet: a click beside it must still
    // pick the nearest one.
    QTest::mouseClick(timeline, Qt::LeftButton, {}, QPoint(1, y));
    QVERIFY(f.m->action("pauseAction")->isChecked());
    QVERIFY(f.m->shows(programmeImage(0), kBinary));
    QVERIFY2(f.status().contains(QStringLiteral("packet 1 of %1").arg(kPackets)), qPrintable(f.status()));
    // The slider's value is the time the status line says.
    const QString value = slider->text(QAccessible::Value);
    QVERIFY2(f.status().startsWith(QStringLiteral("Paused at %1:").arg(value)), qPrintable(value + " / " + f.status()));

    // The drag starts on the first packet's own position, so it has the whole strip to cross.
    QTest::mousePress(timeline, Qt::LeftButton, {}, QPoint(xOfFirst(timeline), y));
    // Built by hand to carry a held left button: the move itself presses nothing, hence NoButton,
    // while the held button is what makes it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(timeline->width() - 1, y),
                     timeline->mapToGlobal(QPointF(timeline->width() - 1, y)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(timeline, &move);
    QTest::mouseRelease(timeline, Qt::LeftButton, {}, QPoint(timeline->width() - 1, y));
    // The packet at the right edge is the newest, and the status line must count it as 6 of 6,
    // still in the paused form.
    QVERIFY(f.m->shows(programmeImage(kPackets - 1), kBinary));
    QVERIFY(f.status().contains(QStringLiteral("packet %1 of %1").arg(kPackets)));
    // Each kept packet lies where a click holds it.
    for (std::size_t k = 0; k < std::size_t(kPackets); ++k)
        QCOMPARE(timeline->xOfIndex(timeline->indexAtX(timeline->xOfIndex(k))), timeline->xOfIndex(k));
}

void TestBrowsing::saveThenOpenTheCapture() {
    BrowsingFixture f;
    QVERIFY(f.m->openThroughMenu());
    for (int k = 0; k < kPackets; ++k)
        QVERIFY(f.send(programmeImage(k)));
    const QString path = f.temp.root.filePath(QStringLiteral("run.pcapng"));
    {
        // Armed before the key is pressed, because the dialog is modal and the handler has to act
        // while it is open.
        testing::WhenModal<QFileDialog> onSave([&](QFileDialog* dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("saveCaptureDialog"));
            dialog->selectFile(path);
            // QFileDialog::accept is protected, so it is called by name through the meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        f.press(Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(onSave.handled());
    }
    QTRY_VERIFY(QFile::exists(path));
    // Read back into a history of its own, so the file is judged by its content and not by what
    // the window still holds.
    PacketHistory saved;
    QString why;
    QVERIFY2(readCaptureFile(path, saved, why), qPrintable(why));
    QCOMPARE(saved.size(), std::size_t(kPackets));
    for (int k = 0; k < kPackets; ++k)
        QVERIFY(saved.image(std::size_t(k)) == programmeImage(k));
    // Less than or equal, since times are in milliseconds and quick packets may share one.
    QVERIFY(saved.timeMs(0) <= saved.timeMs(kPackets - 1));
    // The two event packets, counted from 0: the door at 2 and the wash mode at 4. Changes in the
    // other registers must not add entries.
    QCOMPARE(saved.changes(), (std::deque<std::uint64_t>{2, 4}));

    // Opened with the port open: asked first, the port closed, held at the first packet.
    {
        // Both handlers are armed before the key press, as it leads to a question box and a file
        // dialog, and each handler answers its own kind.
        testing::WhenModal<QMessageBox> onAsk([](QMessageBox* box) {
            QCOMPARE(box->objectName(), QStringLiteral("closeForCaptureBox"));
            QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        });
        testing::WhenModal<QFileDialog> onOpen([&](QFileDialog* dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("openCaptureDialog"));
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        f.press(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(onOpen.handled());
        QTRY_VERIFY(onAsk.handled());
    }
    QTRY_VERIFY(!f.m->portOpen());
    QVERIFY(f.m->action("pauseAction")->isChecked());
    QVERIFY(f.m->shows(programmeImage(0), kBinary));
    QVERIFY2(f.status().contains(QStringLiteral("packet 1 of %1").arg(kPackets)), qPrintable(f.status()));
    QVERIFY(f.window->windowTitle().endsWith(QLatin1String("run.pcapng")));
    // Browsed as a live run was.
    f.press(Qt::Key_Right, Qt::ControlModifier);
    QVERIFY(f.m->shows(programmeImage(2), kBinary));
    f.press(Qt::Key_End);
    f.press(Qt::Key_Home);
    QVERIFY(f.m->shows(programmeImage(0), kBinary));
}

void TestBrowsing::aDamagedCaptureIsRefused() {
    BrowsingFixture f;
    const QString path = f.temp.root.filePath(QStringLiteral("damaged.pcapng"));
    PacketHistory history;
    for (int k = 0; k < 3; ++k)
        history.append(1000 + k, programmeImage(k));
    // Built in memory first, so one byte can be spoilt before anything reaches the disk.
    std::string capture = timedCaptureOf(history, "test", "COM1");
    // A record's trailing length no longer matches its leading one.
    capture[capture.size() - 2] = '\x7f';
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(capture.data(), qint64(capture.size()));
    file.close();
    // Ready before openCapture is called, since the error box is modal and has to be accepted for
    // that call to return.
    testing::WhenModal<QMessageBox> onError([](QMessageBox* box) {
        QCOMPARE(box->objectName(), QStringLiteral("openFailedBox"));
        box->accept();
    });
    QVERIFY(!f.window->openCapture(path));
    QVERIFY(onError.handled());
    // The refusal must leave the window as it was: nothing is held from the packets that come
    // before the damage.
    QVERIFY(!f.m->action("pauseAction")->isChecked());
    // Raw bytes: the packets, spaced at the line's rate.
    const QString raw = f.temp.root.filePath(QStringLiteral("line.raw"));
    QFile rawFile(raw);
    QVERIFY(rawFile.open(QIODevice::WriteOnly));
    // Seven filler bytes part the packets, so the reader has to find each sync pattern rather than
    // count on packets lying end to end.
    for (int k = 0; k < kPackets; ++k)
        rawFile.write(encodePacket(programmeImage(k)) + QByteArray(7, 'x'));
    rawFile.close();
    QVERIFY(f.window->openCapture(raw));
    QVERIFY(f.m->shows(programmeImage(0), kBinary));
    QVERIFY(f.status().contains(QStringLiteral("packet 1 of %1").arg(kPackets)));
    // Raw bytes carry no times of their own. At the line's rate the six packets span less than a
    // whole second, so even the first one is 0 s behind.
    QVERIFY2(f.status().endsWith(QLatin1String(", 0 s behind live")), qPrintable(f.status()));
}

// A CSV written by vantor-log from a timed capture opens paused at its first packet and
// shows, packet by packet, what the capture itself shows.
void TestBrowsing::aLogOpensAsItsCapture() {
    BrowsingFixture f;
    PacketHistory history;
    // Fixed times 250 ms apart, so the last packet lies 5 * 250 = 1250 ms after the first,
    // whatever the speed of the test.
    for (int k = 0; k < kPackets; ++k)
        history.append(1'799'042'400'000 + 250 * k, programmeImage(k));
    const std::string capture = timedCaptureOf(history, "test", "COM1");
    const QString timed = f.temp.root.filePath(QStringLiteral("run.pcapng"));
    const QString csv = f.temp.root.filePath(QStringLiteral("run.csv"));
    QFile file(timed);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(capture.data(), qint64(capture.size()));
    // Closed before the logger starts, so that the other process finds all the bytes on disk.
    file.close();
    const testing::Finished logged = testing::runToEnd(
        QStringLiteral(VANTOR_LOG_PROGRAM),
        {QStringLiteral("--quiet"), QStringLiteral("--input"), timed, QStringLiteral("--output"), csv});
    // On failure the logger's own error output becomes the test's message.
    QVERIFY2(logged.exitCode == 0, logged.err.constData());

    QList<QMap<QString, QString>> fromCapture;
    QVERIFY(f.window->openCapture(timed));
    f.press(Qt::Key_Home);
    for (int k = 0; k < kPackets; ++k) {
        QVERIFY2(f.status().contains(QStringLiteral("packet %1 of %2").arg(k + 1).arg(kPackets)), qPrintable(f.status()));
        // Read before the step, so entry k belongs to packet k. The sixth press of Right has no
        // later packet to go to, and nothing is read after it.
        fromCapture.append(shownCaptions(*f.m));
        f.press(Qt::Key_Right);
    }

    // Opened in the same window, so the CSV must take the place of the capture and start again
    // from its own first packet.
    QVERIFY(f.window->openCapture(csv));
    QVERIFY(f.m->action("pauseAction")->isChecked());
    QVERIFY(f.window->windowTitle().endsWith(QLatin1String("run.csv")));
    QVERIFY(f.m->shows(programmeImage(0), kBinary));
    for (int k = 0; k < kPackets; ++k) {
        QVERIFY2(f.status().contains(QStringLiteral("packet %1 of %2").arg(k + 1).arg(kPackets)), qPrintable(f.status()));
        // Compares the whole panel with the capture's, so a register lost or rounded on its way
        // through the CSV shows up at its packet.
        QCOMPARE(shownCaptions(*f.m), fromCapture[k]);
        f.press(Qt::Key_Right);
    }
}

void TestBrowsing::lineBytesFollowTheLineAndPause() {
    BrowsingFixture f;
    QVERIFY(f.m->openThroughMenu());
    QVERIFY(testing::chooseMenu(*f.window, "viewMenu", "lineBytesAction"));
    auto* lineBytes = f.window->findChild<LineBytesWindow*>(QStringLiteral("lineBytesWindow"));
    QVERIFY(lineBytes && lineBytes->isVisible());
    auto* text = lineBytes->findChild<QPlainTextEdit*>(QStringLiteral("lineBytesText"));
    QVERIFY(text && text->isReadOnly());
    // Bytes of another device, then a packet: the packet's sync pattern starts a marked line.
    QVERIFY(f.module.write(QByteArray("\x12\x34\x56", 3)));
    QVERIFY(f.send(programmeImage(1)));
    // Retried, because send() waits for the main window only, and this text may follow a little
    // later.
    QTRY_VERIFY2(lineBytes->text().contains(QLatin1String(" SYNC F0 F0 F0")), qPrintable(lineBytes->text().left(400)));
    QVERIFY(lineBytes->text().contains(QLatin1String("12 34 56")));
    // The multiline option lets ^ match at each line's start, so the time and the mark must open
    // the line. Seventeen F0 bytes and the 5A have to follow unbroken on it.
    const QRegularExpression syncLine(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d\d\d SYNC( F0){17} 5A)"),
                                      QRegularExpression::MultilineOption);
    QVERIFY(syncLine.match(lineBytes->text()).hasMatch());

    // Paused, it holds; the bytes still come (the packets are kept).
    lineBytes->close();
    f.press(Qt::Key_Space);
    // Opened again during the pause, so the held text is what the window shows on opening, not
    // merely what was left standing from before.
    QVERIFY(testing::chooseMenu(*f.window, "viewMenu", "lineBytesAction"));
    QTRY_VERIFY(lineBytes->isVisible());
    const QString held = lineBytes->text();
    // The three marker bytes appear nowhere in the earlier traffic of this test, so finding them
    // later proves that bytes received during the pause were kept.
    QVERIFY(f.module.write(QByteArray("\xAB\xCD\xEF", 3) + encodePacket(programmeImage(2))));
    // Waits on the packet count, as the held text gives no sign of arrival. Once it reads "of 2",
    // the marker bytes sent ahead of that packet have come in too.
    QVERIFY(QTest::qWaitFor(
        [&] {
        f.module.write(QByteArray(50, 'x'));
        return QTest::qWaitFor([&] { return f.status().contains(QLatin1String("of 2")); }, 60);
        },
        8000));
    QVERIFY(testing::runPastMarker(300));
    // Checked after a further wait, so a late refresh of the text would be caught as well.
    QCOMPARE(lineBytes->text(), held);
    // Live again, it shows what came meanwhile.
    f.window->activateWindow();
    f.press(Qt::Key_End);
    QTRY_VERIFY(lineBytes->text().contains(QLatin1String("AB CD EF")));
}

// Widgets, dialogs and the clipboard need a QApplication, which this macro creates before the
// tests run.
QTEST_MAIN(TestBrowsing)
#include "test_browsing.moc"
