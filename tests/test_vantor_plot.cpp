// The vantor-plot program headless: a capture drawn to SVG and PNG with the size and
// resolution asked, and bad input and bad arguments answered with a message, never a crash.
#include "plot_test_capture.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The path comes from a macro that must expand to a string literal, since QStringLiteral accepts
// nothing else; it is fixed when the test is compiled.
const QString kPlotProgram = QStringLiteral(VANTOR_PLOT_PROGRAM);
constexpr int kWaitMs = 30000;  // only a guard against a hang

// The defaults describe a failed run, so a run that times out and is returned unfilled fails the
// NormalExit and exit code checks without a flag of its own.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString err;
};

// platform: QT_QPA_PLATFORM for the run; empty, as on a machine without a display.
Run runPlot(const QStringList& args, const QByteArray& standardInput = {}, const QString& platform = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));  // headless runs must need no display of their own
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // With both display variables gone, a run on a developer's desktop behaves like one on a build
    // machine: no window can appear on the screen of whoever runs the tests.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(kPlotProgram, args);
    // QProcess buffers what is written while the program is still starting. Closing the channel
    // takes effect once that data is out, so a program reading to the end of standard input sees
    // an end instead of waiting until the timeout.
    p.write(standardInput);
    p.closeWriteChannel();
    Run r;
    if (!p.waitForFinished(kWaitMs)) {
        // The second wait collects the killed process before p is destroyed; r goes back with its
        // failing defaults.
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    // Qt's own note about a missing per-user runtime folder is the environment's, not ours.
    QStringList lines = QString::fromLocal8Bit(p.readAllStandardError()).split(QLatin1Char('\n'));
    // Only whole lines with this prefix are dropped. Splitting text that ends in a newline leaves
    // an empty last element, so the join gives that newline back, and answers() counts on it when
    // it checks how a usage error ends.
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("QStandardPaths: ")); });
    r.err = lines.join(QLatin1Char('\n'));
    return r;
}

// Builds count packets that differ in a predictable way: byte 4 climbs by one from 20, and byte 0
// is 2 on packets 0, 3, 6 and so on, otherwise 0. The cast to eight bits would wrap from k = 236;
// the largest stream used here, 200 packets, ends at 219.
QByteArray packetStream(int count) {
    QByteArray bytes;
    for (int k = 0; k < count; ++k) {
        vantor::core::RegisterImage image;
        image.regBytes[4] = std::uint8_t(20 + k);
        image.regBytes[0] = std::uint8_t(k % 3 == 0 ? 2 : 0);
        vantor::core::assembleWords(image);
        bytes += vantor::core::encodePacket(image);
    }
    return bytes;
}

}  // namespace

class TestVantorPlot : public QObject {
    Q_OBJECT
private slots:
    void drawsSvgAndPng_data();
    void drawsSvgAndPng();
    void readsStandardInput();
    void noDisplayForAWindow();
    void portThatCannotOpen();
    void answers_data();
    void answers();

private:
    // Truncating lets data rows reuse one file name with nothing left from a longer earlier input.
    // The file is closed, and so flushed, when f goes out of scope, before the caller can start
    // the program on it. A failure aborts through qFatal because the QtTest check macros return
    // without a value and cannot be used in a function that returns a string.
    QString writeInput(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // Shared by the tests for inputs and outputs, and deleted with its contents when the test
    // object is destroyed.
    QTemporaryDir dir_;
};

void TestVantorPlot::drawsSvgAndPng_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("dpi");
    QTest::newRow("svg") << QStringList{} << QStringLiteral("run.svg") << QSize(1600, 1000) << 96;
    // The lane is asked for as w3 but looked for as W3 in the drawing, so this row also covers
    // register names typed in lower case.
    QTest::newRow("svg, sized, with lanes")
        << QStringList{"--size", "1000x700", "--lane", "B5", "--lane", "w3", "--unnamed-flags"} << QStringLiteral("run2.svg")
        << QSize(1000, 700) << 96;
    QTest::newRow("png") << QStringList{} << QStringLiteral("run.png") << QSize(1600, 1000) << 96;
    // The upper-case extension checks that the output type is chosen without regard to case.
    QTest::newRow("png, sized, 300 dpi") << QStringList{"--size", "2400x1500", "--dpi", "300"} << QStringLiteral("print.PNG")
                                         << QSize(2400, 1500) << 300;
}

void TestVantorPlot::drawsSvgAndPng() {
    QFETCH(QStringList, options);
    QFETCH(QString, output);
    QFETCH(QSize, size);
    QFETCH(int, dpi);
    const QString input = writeInput(QStringLiteral("capture.raw"), packetStream(200));
    const QString out = dir_.filePath(output);
    const Run r = runPlot(QStringList{"--input", input, "--output", out} + options);
    QCOMPARE(r.status, QProcess::NormalExit);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // A successful drawing must also be silent: a stray warning on standard error fails the row
    // even with exit code 0.
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    if (output.endsWith(QLatin1String("svg"))) {
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray svg = f.readAll();
        QVERIFY(svg.contains(QStringLiteral("viewBox=\"0 0 %1 %2\"").arg(size.width()).arg(size.height()).toLatin1()));
        QVERIFY(svg.contains(">capture.raw</text>"));
        // The comparison works both ways: the row with options must show all three labels, and the
        // row without options must not show all three.
        QCOMPARE(svg.contains(">B5</text>") && svg.contains(">W3</text>") && svg.contains(">n/a (flag 15)</text>"),
                 !options.isEmpty());
    } else {
        // A missing or unreadable file gives a null image, whose size is 0x0, so the size
        // comparison catches it.
        const QImage image(out);
        QCOMPARE(image.size(), size);
        // PNG stores its resolution as whole pixels per metre, so the dpi comes back slightly off
        // and needs rounding: 300 dpi is stored as 11811, which gives 299.9994, and 96 dpi as
        // 3780, which gives 96.012.
        QCOMPARE(qRound(image.dotsPerMeterX() * 0.0254), dpi);
    }
}

void TestVantorPlot::readsStandardInput() {
    const QString out = dir_.filePath(QStringLiteral("piped.svg"));
    const Run r = runPlot({"--input", "-", "--output", out}, packetStream(40));
    QCOMPARE(r.exitCode, 0);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains(">standard input</text>"));
}

void TestVantorPlot::noDisplayForAWindow() {
    // Without --output the program wants a window. The run must end normally with its own message,
    // where Qt left to itself would abort for want of a platform.
    const Run r = runPlot({"--input", writeInput(QStringLiteral("w.raw"), packetStream(3))});
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("no display to open a window on")), qPrintable(r.err));
}

void TestVantorPlot::portThatCannotOpen() {
    QTemporaryDir ports;  // no COMn links in it, and no system has 99 ports
    // The offscreen platform stands in for a display, so the run gets as far as opening the port
    // instead of stopping at the missing display.
    const Run r = runPlot({"--port", "99", "--ports-dir", ports.path()}, {}, QStringLiteral("offscreen"));
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("vantor-plot: cannot open COM99: ")), qPrintable(r.err));
}

// The rows follow one scheme of exit codes: 0 when something was drawn, 1 when the input could not
// be read or held nothing to draw, 2 when the arguments themselves were refused.
void TestVantorPlot::answers_data() {
    QTest::addColumn<QByteArray>("input");  // written to the capture file given with --input
    QTest::addColumn<QStringList>("args");  // "IN" stands for that file, "OUT" for an output
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("drawn");
    const QStringList plot{"--input", "IN", "--output", "OUT"};
    QTest::newRow("empty file") << QByteArray() << plot << 1 << "is empty: nothing to draw" << false;
    QByteArray garbage;
    for (int i = 0; i < 4000; ++i)
        garbage.append(char((i * 37) % 0x7F));
    QTest::newRow("garbage") << garbage << plot << 1 << "holds no DEBUG packet" << false;
    // Relies on packets of 50 bytes: 30 packets less 20 bytes leave 1480, which is 29 whole
    // packets (1450) and the 30 bytes named in the message. A change of packet length changes
    // these numbers.
    QTest::newRow("truncated: what could be read is drawn")
        << packetStream(30).left(30 * 50 - 20) << plot << 0
        << "a packet cut by the end of the capture (30 bytes) is left out; 29 packets were read" << true;
    QTest::newRow("csv of fewer columns") << QByteArray(
                                                 "time,B4\r\n2024-01-01 10:00:00.000,40\r\n2024-01-01 10:00:01.000,42\r\n")
                                          << plot << 0 << "" << true;
    QTest::newRow("csv of no registers") << QByteArray("time,x\r\n1,2\r\n") << plot << 1 << "read as CSV: no register columns"
                                         << false;
    QTest::newRow("json lines") << QByteArray("{\"time\":\"2024-01-01 10:00:00.000\",\"B4\":40}\n"
                                              "{\"time\":\"2024-01-01 10:00:01.000\",\"B4\":42}\n")
                                << plot << 0 << "" << true;
    QTest::newRow("json lines of no registers")
        << QByteArray("{\"time\":1}\n") << plot << 1 << "read as JSON Lines: no register columns" << false;
    QTest::newRow("missing file") << QByteArray() << QStringList{"--input", "/nonexistent/capture", "--output", "OUT"} << 1
                                  << "cannot read /nonexistent/capture" << false;
    QTest::newRow("a folder") << QByteArray() << QStringList{"--input", "/", "--output", "OUT"} << 1 << "cannot read /"
                              << false;
    QTest::newRow("neither input nor port")
        << QByteArray() << QStringList{"--output", "OUT"} << 2 << "give one of --input and --port" << false;
    QTest::newRow("port to a file") << QByteArray() << QStringList{"--port", "3", "--output", "OUT"} << 2
                                    << "--port draws in a window" << false;
    QTest::newRow("bad lane") << packetStream(3) << plot + QStringList{"--lane", "B14"} << 2 << "--lane takes a register"
                              << false;
    QTest::newRow("bad size") << packetStream(3) << plot + QStringList{"--size", "10x10"} << 2 << "--size takes" << false;
    QTest::newRow("size out of range") << packetStream(3) << plot + QStringList{"--size", "12000x900"} << 2
                                       << "the size must be from 200x200 to 10000x10000 pixels" << false;
    QTest::newRow("bad dpi") << packetStream(3) << plot + QStringList{"--dpi", "many"} << 2 << "--dpi takes a number" << false;
    // Zero is a valid number, so it passes the parsing that stops "many" and has to be caught by
    // the range check.
    QTest::newRow("dpi out of range") << packetStream(3) << plot + QStringList{"--dpi", "0"} << 2
                                      << "the resolution must be from 24 to 2400 dpi" << false;
    QTest::newRow("other image type") << packetStream(3) << QStringList{"--input", "IN", "--output", "run.jpg"} << 2
                                      << "--output must name an .svg or a .png file" << false;
}

void TestVantorPlot::answers() {
    QFETCH(QByteArray, input);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(bool, drawn);
    const QString in = writeInput(QStringLiteral("input"), input);
    const QString out = dir_.filePath(QStringLiteral("answer.svg"));
    // All rows share one output path, so a drawing left by an earlier row would make a refused one
    // look drawn.
    QFile::remove(out);
    // The anchors replace only arguments that are exactly the placeholder. Without them the second
    // replacement could alter the input path just filled in, if the temporary folder's name
    // happened to contain OUT.
    args.replaceInStrings(QRegularExpression(QStringLiteral("^IN$")), in);
    args.replaceInStrings(QRegularExpression(QStringLiteral("^OUT$")), out);
    const Run r = runPlot(args);
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    if (exitCode != 0)
        QVERIFY2(r.err.startsWith(QStringLiteral("vantor-plot: ")), qPrintable(r.err));
    // A usage error is its message and where the help is, not the whole help.
    if (exitCode == 2)
        QVERIFY2(r.err.endsWith(QStringLiteral("\nTry 'vantor-plot --help' for more information.\n")) &&
                     r.err.count(QLatin1Char('\n')) == 2,
                 qPrintable(r.err));
    // Checked in both directions, so a refused run must not leave a partial or empty output file
    // behind.
    QCOMPARE(QFile::exists(out), drawn);
}

// The guiless main creates only a QCoreApplication, so the test itself runs without a display;
// QImage needs no more than that to load a PNG.
QTEST_GUILESS_MAIN(TestVantorPlot)
#include "test_vantor_plot.moc"
