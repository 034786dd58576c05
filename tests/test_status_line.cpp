// The status line below the register view, over a real pseudo-terminal: it counts packets and
// the bytes that made none, says in words when an open port stays silent, and goes back to
// counting when data comes again; a screen reader reads it and hears each turn once. And the
// window-free counts and words it shows.
#include "line_tally.h"
#include "register_view/register_view.h"
#include "status_line.h"
#include "ui_driver.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>

using namespace testing;

namespace {

// Paint events a widget gets while this lives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    ~PaintCounter() override {
        if (widget_)
            widget_->removeEventFilter(this);
    }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count_ += event->type() == QEvent::Paint;
        return false;
    }

private:
    QPointer<QWidget> widget_;
    int count_ = 0;
};

QByteArray packets(int n) {
    QByteArray bytes;
    for (int k = 0; k < n; ++k)
        bytes += vantor::core::encodePacket(seededImage(k, 0, 0, {{0, k}}));
    return bytes;
}

// Writes each piece and waits until the monitor has taken it from its port: a piece of at
// least 97 bytes is moved to the receive buffer whole, so what is decoded does not hang on
// how the line splits the stream. Every whole packet counts as it comes, the last one too.
bool writeInPieces(vantor::PseudoTerminal& module, vantor::core::SerialPort* port, const QByteArrayList& pieces) {
    for (const QByteArray& piece : pieces) {
        QSignalSpy received(port, &vantor::core::SerialPort::received);
        if (!module.write(piece))
            return false;
        if (!QTest::qWaitFor([&] { return received.count() > 0 && port->bytesAvailable() == 0; }, 5000))
            return false;
    }
    return true;
}

}  // namespace

class TestStatusLine : public testing::WindowTest {
    Q_OBJECT

    lumaret::StatusLine* statusLine() const { return window->findChild<lumaret::StatusLine*>(QStringLiteral("statusLine")); }
    bool shows(const QString& pattern, int timeoutMs) const {
        const QRegularExpression re(QLatin1Char('^') + pattern + QLatin1Char('$'));
        const bool shown = QTest::qWaitFor([&] { return re.match(statusLine()->text()).hasMatch(); }, timeoutMs);
        if (!shown)
            qWarning("shows: %s", qPrintable(statusLine()->text()));
        return shown;
    }

private slots:
    void init() { fresh(); }
    void cleanup() { tearDown(); }

    // Below the view, which keeps its place and size; the window grows by the line.
    void placeBelowTheView() {
        lumaret::DebugViewWindow& w = start();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        lumaret::StatusLine* line = statusLine();
        QVERIFY(line && line->isVisible());
        QWidget* view = w.centralWidget();
        QCOMPARE(view->size(), QSize(377, 542));
        QCOMPARE(view->y(), w.menuBar()->height());
        const QRect lineInWindow(line->mapTo(&w, QPoint(0, 0)), line->size());
        QVERIFY(lineInWindow.top() >= view->geometry().bottom() + 1);
        const QRect bar = w.statusBar()->geometry();
        QVERIFY(bar.contains(lineInWindow));
        QCOMPARE(bar.bottom(), w.height() - 1);
        QCOMPARE(bar.width(), w.width());
        QVERIFY(lineInWindow.width() >= w.width() - 4);
        QVERIFY(line->fontMetrics().height() <= line->height());
        QCOMPARE(w.height(), w.menuBar()->height() + view->height() + w.statusBar()->height());
    }

    void countsThenSaysSilenceThenCountsAgain() {
        vantor::PseudoTerminal module;
        QVERIFY(temp->linkPort(1, module));
        lumaret::DebugViewWindow& w = start();
        const Monitor m(w);
        lumaret::StatusLine* line = statusLine();
        QCOMPARE(line->text(), QStringLiteral("No port open: File > Open Port... (Ctrl+O)"));
        AccessibleEvents heard;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(line);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::StatusBar);
        QCOMPARE(iface->rect(), QRect(line->mapToGlobal(QPoint(0, 0)), line->size()));
        QVERIFY(iface->parent());
        QCOMPARE(iface->parent()->indexOfChild(iface) >= 0, true);

        QVERIFY(m.openThroughMenu());
        QVERIFY(shows(QStringLiteral("COM1: no packet yet, 0 bytes without a packet"), 500));

        // Noise, then five pairs of packets: all ten count, the last without a byte after it.
        QVERIFY(writeInPieces(module, m.port(),
                              {QByteArray(100, 'a'), packets(2), packets(2), packets(2), packets(2), packets(2)}));
        const QString counting = QStringLiteral("COM1: %1 packets, the last (just now|\\d s ago), %2 bytes without a packet");
        QVERIFY(shows(counting.arg(10).arg(100), 3000));
        QCOMPARE(iface->text(QAccessible::Name), line->text());

        // Silence: the sentence, naming the device, heard once.
        heard.clear();
        const QString device = QFileInfo(module.slavePath()).canonicalFilePath();
        const QString silence = QStringLiteral("No data from COM1 \\(%1\\) for %2 s: is the module on this port\\?");
        QVERIFY(shows(silence.arg(QRegularExpression::escape(device), QStringLiteral("[56]")), 8000));
        QVERIFY(line->reportsSilence());
        QCOMPARE(heard.namesOf(QStringLiteral("statusLine")), QStringList{line->text()});
        // The seconds count on, at most one repaint a second, and nothing more is announced.
        const PaintCounter paints(line);
        QElapsedTimer stillSilent;
        stillSilent.start();
        QVERIFY(shows(silence.arg(QRegularExpression::escape(device), QStringLiteral("([89]|\\d\\d)")), 15000));
        const qint64 seconds = stillSilent.elapsed() / 1000;
        QVERIFY2(paints.count() <= seconds + 2,
                 qPrintable(QStringLiteral("%1 repaints in %2 s").arg(paints.count()).arg(seconds)));
        QCOMPARE(heard.namesOf(QStringLiteral("statusLine")).size(), 1);
        QCOMPARE(iface->text(QAccessible::Name), line->text());

        // Data again: counting, from where it was, announced as a turn.
        QVERIFY(module.write(QByteArray(3, 'b') + packets(2)));
        QVERIFY(shows(counting.arg(12).arg(103), 3000));
        QVERIFY(!line->reportsSilence());
        QCOMPARE(heard.namesOf(QStringLiteral("statusLine")).size(), 2);

        // Closed: what the window shows, announced as a turn; no more looks, no repaints.
        QVERIFY(m.closeThroughMenu());
        QVERIFY(shows(QStringLiteral("COM1 closed at \\d\\d:\\d\\d:\\d\\d; the decimals show the last packet "
                                     "\\(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\)"),
                      0));
        QCOMPARE(heard.namesOf(QStringLiteral("statusLine")).size(), 3);
        QCOMPARE(heard.namesOf(QStringLiteral("statusLine")).last(), line->text());
        QCOMPARE(m.decDisplay(3), QStringLiteral("1"));  // the last packet's B0, kept
        QVERIFY(testing::repainted(*line));              // past the repaint of that change
        const PaintCounter closedPaints(line);
        // Past two looks' time: a look that still ran would repaint the seconds.
        QVERIFY(testing::runPastMarker(2200));
        QCOMPARE(closedPaints.count(), 0);
    }

    // A port opened on a line that never sends says so too, and a new open counts afresh.
    void silentFromTheOpenAndReopened() {
        vantor::PseudoTerminal module;
        QVERIFY(temp->linkPort(1, module));
        lumaret::DebugViewWindow& w = start();
        const Monitor m(w);
        QVERIFY(m.openThroughMenu());
        QVERIFY(writeInPieces(module, m.port(), {packets(2), packets(2)}));
        QVERIFY(shows(QStringLiteral("COM1: 4 packets, the last .*, 0 bytes without a packet"), 3000));
        QVERIFY(m.closeThroughMenu());
        QVERIFY(shows(QStringLiteral("COM1 closed at \\d\\d:\\d\\d:\\d\\d; the decimals show the last packet .*"), 0));
        QVERIFY(m.openThroughMenu());
        QVERIFY(shows(QStringLiteral("COM1: no packet yet, 0 bytes without a packet"), 500));
        QVERIFY(shows(QStringLiteral("No data from COM1 .* for [56] s: is the module on this port\\?"), 8000));
    }

    // The counts, byte for byte, as the decoder takes packets from a stream.
    void tally_data() {
        QTest::addColumn<QByteArrayList>("pieces");  // appended one after another
        QTest::addColumn<int>("packets");
        QTest::addColumn<int>("without");
        const QByteArray p = vantor::core::encodePacket(seededImage(1, 2, 3, {{4, 5}}));
        QTest::newRow("nothing") << QByteArrayList{} << 0 << 0;
        QTest::newRow("noise only, kept for a packet") << QByteArrayList{QByteArray(40, 'x')} << 0 << 0;
        QTest::newRow("noise, then packets") << QByteArrayList{QByteArray(30, 'x') + p + p + p} << 2 << 30;
        QTest::newRow("packets back to back") << QByteArrayList{p + p + p + p + p} << 4 << 0;
        QTest::newRow("noise between packets") << QByteArrayList{p + QByteArray(7, 'x') + p + "yy" + p + p} << 3 << 9;
        QTest::newRow("in pieces") << QByteArrayList{p.left(20), p.mid(20) + p.left(3), p.mid(3) + p} << 2 << 0;
        // Far more noise than the buffer keeps: what is trimmed made no packet.
        QTest::newRow("long noise, then packets") << QByteArrayList{QByteArray(10000, 'x'), p + p} << 1 << 10000;
        // Noise still in the buffer is not counted yet; once trimmed it is, all but the last
        // characters the buffer keeps.
        QTest::newRow("noise after the last packet, kept") << QByteArrayList{p + p, QByteArray(9000, 'x')} << 2 << 0;
        QTest::newRow("noise after the last packet, trimmed")
            << QByteArrayList{p + p, QByteArray(9000, 'x'), QByteArray(200, 'x')} << 2
            << 9200 - vantor::core::kReceiveThreshold;
    }
    void tally() {
        QFETCH(QByteArrayList, pieces);
        QFETCH(int, packets);
        QFETCH(int, without);
        vantor::core::PacketDecoder decoder;
        decoder.append(QByteArray(123, 'q'));  // before the open: not counted
        lumaret::LineTally tally;
        tally.appended(123, 0);
        decoder.clear();
        tally.restart(0);
        vantor::core::RegisterImage image;
        for (const QByteArray& piece : pieces) {
            decoder.append(piece);
            tally.appended(std::size_t(piece.size()), 0);
            for (int guard = 0; guard < 1000 && decoder.parsePacket(image); ++guard)
                tally.decoded(decoder.lastPacketOffset(), 0);
        }
        QCOMPARE(int(tally.packets()), packets);
        QCOMPARE(int(tally.bytesWithoutPacket(decoder.size())), without);
    }

    // While closed: how the last open ended, and what the decimals show.
    void closedWords_data() {
        QTest::addColumn<bool>("ended");
        QTest::addColumn<bool>("lost");
        QTest::addColumn<bool>("awaiting");
        QTest::addColumn<bool>("packet");
        QTest::addColumn<QString>("text");
        QTest::newRow("never opened") << false << false << false << false << "No port open: File > Open Port... (Ctrl+O)";
        QTest::newRow("closed") << true << false << false << true
                                << "COM2 closed at 12:03:04; the decimals show the last packet (12:03:03.850)";
        QTest::newRow("closed before any packet")
            << true << false << false << false << "COM2 closed at 12:03:04; no packet came";
        QTest::newRow("waiting") << true << true << true << true
                                 << "Waiting for COM2 to come back (lost at 12:03:04); the decimals show the last packet";
        QTest::newRow("waiting before any packet")
            << true << true << true << false << "Waiting for COM2 to come back (lost at 12:03:04)";
        QTest::newRow("lost, not waited for")
            << true << true << false << true << "COM2 lost at 12:03:04; the decimals show the last packet (12:03:03.850)";
    }
    void closedWords() {
        QFETCH(bool, ended);
        QFETCH(bool, lost);
        QFETCH(bool, awaiting);
        QFETCH(bool, packet);
        QFETCH(QString, text);
        lumaret::LineReport r;
        r.port = 2;
        const QDate day(2027, 1, 4);
        if (ended)
            r.endedAt = QDateTime(day, QTime(12, 3, 4, 120));
        r.lost = lost;
        r.awaitingReturn = awaiting;
        if (packet)
            r.shownPacketAt = QDateTime(day, QTime(12, 3, 3, 850));
        QCOMPARE(lumaret::lineStatusText(r), text);
        QVERIFY(!lumaret::isSilent(r));
    }

    void words_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("packets");
        QTest::addColumn<int>("ageMs");  // -1: no packet yet
        QTest::addColumn<int>("silentMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("closed") << false << 0 << -1 << 100000 << "No port open: File > Open Port... (Ctrl+O)";
        QTest::newRow("just opened") << true << 0 << -1 << 0 << "COM3: no packet yet, 0 bytes without a packet";
        QTest::newRow("one packet") << true << 1 << 400 << 400 << "COM3: 1 packet, the last just now, 1 byte without a packet";
        QTest::newRow("seconds") << true << 20 << 4999 << 4999 << "COM3: 20 packets, the last 4 s ago, 1 byte without a packet";
        // Bytes that make no packet are data all the same: the line is not silent.
        QTest::newRow("noise, no packets for long")
            << true << 20 << 125000 << 200 << "COM3: 20 packets, the last 2 min 5 s ago, 1 byte without a packet";
        QTest::newRow("silent") << true << 20 << 5000 << 5000
                                << "No data from COM3 (/dev/ttyUSB0) for 5 s: is the module on this port?";
        QTest::newRow("silent long") << true << 0 << -1 << 61900
                                     << "No data from COM3 (/dev/ttyUSB0) for 61 s: is the module on this port?";
    }
    void words() {
        QFETCH(bool, open);
        QFETCH(int, packets);
        QFETCH(int, ageMs);
        QFETCH(int, silentMs);
        QFETCH(QString, text);
        lumaret::LineReport r;
        r.open = open;
        r.port = 3;
        r.device = QStringLiteral("/dev/ttyUSB0");
        r.packets = std::uint64_t(packets);
        r.bytesWithoutPacket = packets > 0 ? 1 : 0;
        if (ageMs >= 0)
            r.packetAgeMs = ageMs;
        r.silentMs = silentMs;
        QCOMPARE(lumaret::lineStatusText(r), text);
        QCOMPARE(lumaret::isSilent(r), text.startsWith(QLatin1String("No data")));
    }
};

QTEST_MAIN(TestStatusLine)
#include "test_status_line.moc"
