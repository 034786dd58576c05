// Lumaret's and Tovrin's command lines as the real programs take them: Qt's own options open
// the window, anything else is a usage error (status 2, the argument and --help named on
// standard error, no window), and --help and --version answer as before.
#include "program_options.h"
#include "tool_process.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using testing::Tool;

namespace {

// What the painting category says once the shown window has been drawn: the window is up
// and the event loop runs.
const QString kWindowDrawn = QStringLiteral("Painting and flushing");

}  // namespace

// Starts the real lumaret and tovrin executables as child processes and judges each by its exit
// status, standard output and standard error. One table serves both programs; each row holds a
// command line and the outcome expected of it, and the test function branches on that outcome
// after starting the child. A row that should run is recognised by a message Qt logs when it
// paints, so the child's environment must be set before it starts. The rows share one temporary
// folder for Lumaret's copy and the configuration.
class TestProgramArguments : public QObject {
    Q_OBJECT
private slots:
    void commandLine_data();
    void commandLine();

private:
    // Qt Test runs every row on the same object, so the folder outlives single rows and is removed
    // with the object.
    QTemporaryDir folder;
};

void TestProgramArguments::commandLine_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("outcome");  // "refused", "runs", "help" or "version"
    QTest::addColumn<QString>("named");    // what a refusal names

    for (const char* name : {"lumaret", "tovrin"}) {
        const QString program = QString::fromLatin1(name) == QLatin1String("lumaret") ? QStringLiteral(LUMARET_EXE)
                                                                                      : QStringLiteral(TOVRIN_EXE);
        // Captures the loop's name and program by reference. The last column stays empty for
        // outcomes other than a refusal, whose checks do not read it.
        auto row = [&](const char* what, const QStringList& arguments, const char* outcome, const QString& named = {}) {
            // The program's name in the tag keeps the two passes apart: "lumaret, --port 3" and
            // "tovrin, --port 3".
            QTest::addRow("%s, %s", name, what) << program << arguments << QString::fromLatin1(outcome) << named;
        };
        row("unknown long option", {"--bogus"}, "refused", "unknown option '--bogus'");
        row("--port 3", {"--port", "3"}, "refused", "unknown option '--port'");
        row("unknown short option", {"-x"}, "refused", "unknown option '-x'");
        // Lumaret takes one file, a recorded run to browse; Tovrin none.
        const bool takesFile = QString::fromLatin1(name) == QLatin1String("lumaret");
        if (takesFile)
            row("a second word", {"run.pcapng", "stray"}, "refused", "unexpected argument \"stray\"");
        else
            row("stray word", {"stray"}, "refused", "unexpected argument \"stray\"");
        row("a lone dash", {"-"}, "refused", "unexpected argument \"-\"");
        row("an empty argument", {""}, "refused", "unexpected argument \"\"");
        if (takesFile)
            row("a second word after --", {"--", "-run.pcapng", "capture.csv"}, "refused",
                "unexpected argument \"capture.csv\"");
        else
            row("a word after --", {"--", "capture.csv"}, "refused", "unexpected argument \"capture.csv\"");
        // Were offscreen not taken as the value of -platform, Tovrin would name it as a stray word
        // before it reached --bogus.
        row("unknown after Qt's options", {"-platform", "offscreen", "--bogus"}, "refused", "unknown option '--bogus'");
        // The first fusion is the value of -style. Tovrin refuses the second; Lumaret takes the
        // second as its file and refuses the third. The message is the same, so one row fits both.
        row("a Qt option's value is not an option", {"-style", "fusion", "fusion", "fusion"}, "refused",
            "unexpected argument \"fusion\"");
        row("a Qt option without its value", {"-platform", "offscreen", "-style"}, "refused", "option '-style' needs a value");
        row("-platform=, which Qt does not read", {"-platform=offscreen"}, "refused", "unknown option '-platform=offscreen'");
        row("a longer --help", {"--helpful"}, "refused", "unknown option '--helpful'");

        row("-platform offscreen", {"-platform", "offscreen"}, "runs");
        row("--platform offscreen", {"--platform", "offscreen"}, "runs");
        // With no -platform in the row, the choice is left to the child's environment and Qt's
        // default.
        row("-style=fusion -reverse", {"-style=fusion", "-reverse"}, "runs");
        row("X11 and window options",
            {"-platform", "offscreen", "-display", ":0", "-geometry", "200x100+0+0", "-qwindowgeometry", "300x200", "-title",
             "T", "-qwindowtitle", "T", "-name", "n", "-style", "fusion", "-nograb"},
            "runs");
        row("a lone -- at the end", {"-platform", "offscreen", "--"}, "runs");
        // The file need not exist: the row asks only that the window is drawn.
        if (takesFile)
            row("a capture to open", {"-platform", "offscreen", "missing.pcapng"}, "runs");

        row("--help", {"--help"}, "help");
        row("-h after Qt's options", {"-platform", "offscreen", "-h"}, "help");
        // A request for help wins even when an unknown option stands before it.
        row("--help after an unknown option", {"--bogus", "--help"}, "help");
        row("--version", {"--version"}, "version");
        row("-v", {"-v"}, "version");
    }
}

void TestProgramArguments::commandLine() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, outcome);
    QFETCH(QString, named);
    QVERIFY(folder.isValid());

    // Lumaret keeps its settings beside the program: a copy runs from the test's own folder.
    QString run = program;
    // The copy is made by the first Lumaret row and used again by the later ones. QFile::copy()
    // does not overwrite and returns false when the target exists, hence the test for it first.
    if (program.endsWith(QLatin1String("lumaret"))) {
        run = folder.filePath(QStringLiteral("lumaret"));
        QVERIFY(QFile::exists(run) || QFile::copy(program, run));
    }
    const QString command = QFileInfo(program).fileName();

    Tool tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    // Without this rule the category's debug messages are off, and the wait for the drawn window
    // would find nothing.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting=true"));
    tool.process->setProcessEnvironment(environment);
    tool.start(run, arguments);

    if (outcome == QLatin1String("runs")) {
        QVERIFY2(tool.waitFor(kWindowDrawn), qPrintable(tool.err.right(2000)));
        // A window drawn just before the program ended would not count as running.
        QCOMPARE(tool.process->state(), QProcess::Running);
        // Standard error holds the painting messages here, so it cannot be compared with an empty
        // string. Each refusal names --help, so its absence shows there was none.
        QVERIFY2(!tool.err.contains(QLatin1String("--help")), qPrintable(tool.err.right(2000)));
        QCOMPARE(tool.out, QString());
        if (command == QLatin1String("lumaret")) {
            // Its shut-down on SIGTERM ends the program with status 0.
            tool.signal(SIGTERM);
            QCOMPARE(tool.finish(), 0);
        }
        return;
    }

    const int status = tool.finish();
    QVERIFY2(!tool.err.contains(kWindowDrawn), "a window was drawn");
    if (outcome == QLatin1String("refused")) {
        QCOMPARE(status, 2);
        QCOMPARE(tool.out, QString());
        // The whole stream is compared, so one extra warning fails the row. For Tovrin with
        // --bogus it is "tovrin: unknown option '--bogus'", then the line that names 'tovrin
        // --help'. Passing both values in one arg() call keeps a percent sign in the second from
        // being read as a placeholder.
        QCOMPARE(tool.err, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(command, named));
        return;
    }
    QCOMPARE(status, 0);
    QCOMPARE(tool.err, QString());
    if (outcome == QLatin1String("help")) {
        const QString operands = command == QLatin1String("lumaret") ? QStringLiteral(" [FILE]") : QString();
        QVERIFY2(tool.out.startsWith(QStringLiteral("Usage: %1 [options]%2\n").arg(command, operands)), qPrintable(tool.out));
        QVERIFY(tool.out.contains(QLatin1String("--version")));
    } else {
        const QString shown = command == QLatin1String("lumaret") ? QStringLiteral("Lumaret") : QStringLiteral("Tovrin");
        QCOMPARE(tool.out, QStringLiteral("%1 %2\n").arg(shown, vantor::core::programVersion()));
    }
}

// The test needs an event loop but no window of its own; the windows belong to the children.
QTEST_GUILESS_MAIN(TestProgramArguments)
#include "test_program_arguments.moc"
