// --help and --version as the windowed programs read them, before Qt sees the arguments.
#include "program_options.h"

#include <QTest>

using namespace vantor::core;

class TestProgramOptions : public QObject {
    Q_OBJECT
private slots:
    void earlyExit_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("answer");  // "help", "version" or "" for none
        QTest::newRow("nothing") << QStringList{} << "";
        QTest::newRow("--help") << QStringList{"--help"} << "help";
        QTest::newRow("-h") << QStringList{"-h"} << "help";
        QTest::newRow("-?") << QStringList{"-?"} << "help";
        QTest::newRow("--version") << QStringList{"--version"} << "version";
        QTest::newRow("-v") << QStringList{"-v"} << "version";
        QTest::newRow("the first one wins") << QStringList{"--version", "--help"} << "version";
        QTest::newRow("after Qt's options") << QStringList{"-platform", "offscreen", "--help"} << "help";
        QTest::newRow("Qt's options alone") << QStringList{"-platform", "offscreen", "-style", "fusion"} << "";
        QTest::newRow("after --, a file name") << QStringList{"--", "--help"} << "";
        QTest::newRow("a longer word") << QStringList{"--helpful", "--versions"} << "";
        QTest::newRow("an empty one") << QStringList{""} << "";
    }
    void earlyExit() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, answer);
        const ProgramAbout about{"Lumaret", "lumaret", "a register monitor.", "More words."};
        const auto exit = earlyExitFor(arguments, about);
        QCOMPARE(exit.has_value(), !answer.isEmpty());
        if (!exit)
            return;
        QCOMPARE(exit->status, 0);
        QVERIFY(exit->text.endsWith('\n'));
        if (answer == "version") {
            QCOMPARE(exit->text, "Lumaret " + programVersion() + '\n');
        } else {
            QVERIFY(exit->text.startsWith("Usage: lumaret [options]\nLumaret " + programVersion() + ": a register monitor.\n"));
            for (const char* word : {"--help", "--version", "-platform", "More words."})
                QVERIFY2(exit->text.contains(QLatin1String(word)), word);
        }
    }
};

QTEST_GUILESS_MAIN(TestProgramOptions)
#include "test_program_options.moc"
