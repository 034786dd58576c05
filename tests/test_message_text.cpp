/*
 * Checks the texts shown for a port in trouble: one helper turns a plain message into HTML whose
 * paths and commands cannot break across lines, and two others word the message for a port that
 * went away. Qt Test runs a _data slot first and then its test slot once per row, which fetches
 * the columns by name. The HTML is judged as a string, by its nobr runs, and again as rendered
 * text.
 */
#include "message_text.h"

#include <QTest>
#include <QTextDocument>

using namespace lumaret;

class TestMessageText : public QObject {
    Q_OBJECT
private slots:
    void keepsPathsAndCommandsWhole_data();
    void keepsPathsAndCommandsWhole();
    void lostPort_data();
    void lostPort();
};

void TestMessageText::keepsPathsAndCommandsWhole_data() {
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QStringList>("whole");  // the runs that must stay on one line
    QTest::newRow("group advice")
        << "Permission denied on /dev/pts/1. Join the group that owns it (tty), for example with: sudo usermod -aG tty $USER, then log out and in again."
        << QStringList{"/dev/pts/1", "sudo usermod -aG tty $USER"};
    QTest::newRow("path at the end") << "COM4 links to /dev/ttyUSB3, which is not there" << QStringList{"/dev/ttyUSB3"};
    QTest::newRow("path in brackets") << "COM2 (/dev/ttyS1) does not exist." << QStringList{"/dev/ttyS1"};
    QTest::newRow("nothing to keep") << "There is no device for COM7 on this system." << QStringList{};
    // The expected run is in escaped form because it is looked up in the HTML. The "&" after it is
    // plain text outside the run.
    QTest::newRow("markup is text") << "/dev/<b>x</b> & more" << QStringList{"/dev/&lt;b&gt;x&lt;/b&gt;"};
    QTest::newRow("a sign and no path") << "The line carries > 480 characters a second." << QStringList{};
    QTest::newRow("menu command") << "Plug the module back in and choose File > Open Port..."
                                  << QStringList{"File &gt; Open Port..."};
}

void TestMessageText::keepsPathsAndCommandsWhole() {
    QFETCH(QString, plain);
    QFETCH(QStringList, whole);
    const QString html = keepWholeHtml(plain);
    for (const QString& run : whole)
        QVERIFY2(html.contains(QStringLiteral("<nobr>") + run + QStringLiteral("</nobr>")), qPrintable(html));
    // The count catches a run too many, so a row with an empty list demands that no nobr appears
    // at all.
    QCOMPARE(html.count(QStringLiteral("<nobr>")), whole.size());
    // A label shows it as rich text, not as the escaped characters, and rendered it reads
    // exactly as the plain text.
    QVERIFY2(Qt::mightBeRichText(html), qPrintable(html));
    QTextDocument document;
    document.setHtml(html);
    QCOMPARE(document.toPlainText(), plain);
}

void TestMessageText::lostPort_data() {
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("informative");
    QTest::newRow("component's reason")
        << "the device was disconnected"
        << "The device was disconnected. Plug the module back in and choose File > Open Port...";
    QTest::newRow("already a sentence")
        << "The device could not be read."
        << "The device could not be read. Plug the module back in and choose File > Open Port...";
    // Without a reason the advice stands alone, with no leading space or full stop.
    QTest::newRow("no reason") << ""
                               << "Plug the module back in and choose File > Open Port...";
}

void TestMessageText::lostPort() {
    QFETCH(QString, reason);
    QFETCH(QString, informative);
    QCOMPARE(lostPortText(12), QString("COM12 was disconnected."));
    QCOMPARE(lostPortInformativeText(reason), informative);
}

// QTextDocument works with fonts, which need a GUI application object.
QTEST_MAIN(TestMessageText)
#include "test_message_text.moc"
