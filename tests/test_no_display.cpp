// The windowed programs started where there is no display: they say so and end with status 1
// instead of aborting (SIGABRT, status 134), whether no display is set or the one set cannot
// be reached.
#include "display_check.h"

#include <QProcess>
#include <QTest>

namespace {

// A run that passes takes only as long as the program needs to give up. The full 20 seconds pass
// only when a program stays running, and the wait then returns false and fails the test.
constexpr int kWaitMs = 20000;  // only a guard against a hang

}  // namespace

// Two kinds of test. The first two start the real programs in a child process whose environment is
// stripped of display settings, then judge exit status and standard error. The third calls
// displayAvailable() in this process, so it has to change and put back the process's own
// environment.
class TestNoDisplay : public QObject {
    Q_OBJECT
private slots:
    // The two wordings tell two cases apart: with nothing to connect to, the program says there is
    // no display; with a display named that does not answer, it says it cannot open a window.
    void programSaysSoAndEnds_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("environment");  // set beside an environment without a display
        QTest::addColumn<QString>("message");
        for (const auto& [program, name] : {std::pair{QStringLiteral(LUMARET_EXE), QStringLiteral("lumaret")},
                                            std::pair{QStringLiteral(TOVRIN_EXE), QStringLiteral("tovrin")}}) {
            QTest::newRow(qPrintable(name + QStringLiteral(", no display set")))
                << program << name << QStringList{} << QStringLiteral("%1: no display to open a window on").arg(name);
            // Choosing a platform is not the same as having a display: with xcb chosen and DISPLAY
            // unset the message is the one for no display at all.
            QTest::newRow(qPrintable(name + QStringLiteral(", xcb chosen without one")))
                << program << name << QStringList{QStringLiteral("QT_QPA_PLATFORM=xcb")}
                << QStringLiteral("%1: no display to open a window on").arg(name);
            // The row relies on no X server running as number 97 on the test machine.
            QTest::newRow(qPrintable(name + QStringLiteral(", a display nobody serves")))
                << program << name << QStringList{QStringLiteral("DISPLAY=:97")}
                << QStringLiteral("%1: cannot open a window").arg(name);
        }
    }
    void programSaysSoAndEnds() {
        QFETCH(QString, program);
        QFETCH(QStringList, environment);
        QFETCH(QString, message);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The settings inherited from the session running the tests go first, or an offscreen
        // platform set there would let the program start. Doing this after the inserts below would
        // remove the row's own settings.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        // Splits at the first equals sign: DISPLAY=:97 gives DISPLAY and :97. The second section
        // runs to the end, so a value may hold further equals signs.
        for (const QString& setting : environment)
            env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, {});
        QVERIFY(p.waitForFinished(kWaitMs));
        // An abort by signal is reported as CrashExit. This is checked before the exit code, which
        // means something only after a normal exit.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(said.contains(message), qPrintable(said));
    }

    void platformOnTheCommandLineIsTried_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("lumaret") << QStringLiteral(LUMARET_EXE);
        QTest::newRow("tovrin") << QStringLiteral(TOVRIN_EXE);
    }
    // No display is set here either, yet the message wanted is the one for a failed start: a
    // platform given on the command line must be tried, not refused beforehand.
    void platformOnTheCommandLineIsTried() {
        QFETCH(QString, program);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        QProcess p;
        p.setProcessEnvironment(env);
        // A platform that cannot start: Qt's own failure, said and ended with status 1.
        p.start(program, {QStringLiteral("-platform"), QStringLiteral("nosuchplatform")});
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(said.contains(QLatin1String("cannot open a window")), qPrintable(said));
    }

    // An empty value stands for a variable that is not set.
    void displayAvailable_data() {
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<bool>("available");
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << false;
        QTest::newRow("X display") << QByteArray() << QByteArray(":0") << QByteArray() << true;
        QTest::newRow("Wayland display") << QByteArray() << QByteArray() << QByteArray("wayland-0") << true;
        QTest::newRow("offscreen") << QByteArray("offscreen") << QByteArray() << QByteArray() << true;
        // The platform chosen decides which variable counts: xcb needs DISPLAY, so a Wayland
        // display does not help it. The next row is the same the other way round.
        QTest::newRow("xcb without X") << QByteArray("xcb") << QByteArray() << QByteArray("wayland-0") << false;
        QTest::newRow("wayland without Wayland") << QByteArray("wayland") << QByteArray(":0") << QByteArray() << false;
        // One usable entry is enough: wayland has no display here, but xcb finds :0.
        QTest::newRow("a list, one of them there") << QByteArray("wayland;xcb") << QByteArray(":0") << QByteArray() << true;
    }
    void displayAvailable() {
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, wayland);
        QFETCH(bool, available);
        // The three arrays share one order, so index i means the same variable in saved, names and
        // values.
        const QByteArray saved[] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY")};
        const char* names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
        const QByteArray values[] = {platform, display, wayland};
        for (int i = 0; i < 3; ++i)
            values[i].isEmpty() ? qunsetenv(names[i]) : qputenv(names[i], values[i]);
        // The answer is kept and compared after the environment is restored, since a failing
        // QCOMPARE returns at once and would leave the row's settings to later tests.
        const bool answer = vantor::core::displayAvailable();
        for (int i = 0; i < 3; ++i)
            saved[i].isEmpty() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);
        QCOMPARE(answer, available);
    }
};

// Runs on a QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestNoDisplay)
#include "test_no_display.moc"
