// --help and --version as the windowed programs read them, before Qt sees the arguments, and
// the usage errors for everything that is not one of Qt's own options.
#include "program_options.h"

#include <QTest>

using namespace vantor::core;

// Calls the two argument checks directly, without starting a program: earlyExitFor() for help and
// version, usageErrorFor() for refusals. Both return an optional, and in both tables an empty
// expected string means that no value may come back. Each test therefore compares presence first
// and returns when there is nothing more to look at, before it reads the status and text. The
// argument lists leave out the program's own name.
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
        // Order decides, not rank: with the two swapped the answer would be the help.
        QTest::newRow("the first one wins") << QStringList{"--version", "--help"} << "version";
        QTest::newRow("after Qt's options") << QStringList{"-platform", "offscreen", "--help"} << "help";
        QTest::newRow("Qt's options alone") << QStringList{"-platform", "offscreen", "-style", "fusion"} << "";
        // The double dash ends the options, so the --help behind it is only a word.
        QTest::newRow("after --, a file name") << QStringList{"--", "--help"} << "";
        // The match is on the whole argument; a prefix is not enough.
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
            // The usage line comes first, then name, version and summary. With no operands given
            // it ends right after [options].
            QVERIFY(exit->text.startsWith("Usage: lumaret [options]\nLumaret " + programVersion() + ": a register monitor.\n"));
            for (const char* word : {"--help", "--version", "-platform", "More words."})
                QVERIFY2(exit->text.contains(QLatin1String(word)), word);
        }
    }

    // The fifth field of ProgramAbout is added to the usage line after a blank; earlyExit() leaves
    // it out and expects no trailing blank.
    void helpNamesTheOperands() {
        const ProgramAbout about{"Lumaret", "lumaret", "a register monitor.", "More words.", "[FILE]"};
        const auto exit = earlyExitFor({"--help"}, about);
        QVERIFY(exit.has_value());
        QVERIFY2(exit->text.startsWith("Usage: lumaret [options] [FILE]\nLumaret "), qPrintable(exit->text));
    }

    void usageError_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("refusal");  // the message's first line; empty: taken
        QTest::newRow("nothing") << QStringList{} << "";
        // Options that take the next argument as their value. Each is tried with one dash, with
        // two, and as the last argument, where no value is left to take.
        for (const char* option : {"-platform", "-platformpluginpath", "-platformtheme", "-qwindowgeometry", "-geometry",
                                   "-qwindowtitle", "-title", "-qwindowicon", "-icon", "-plugin", "-session", "-style",
                                   "-stylesheet", "-display", "-name", "-visual", "-qmljsdebugger"}) {
            QTest::addRow("%s with a value", option) << QStringList{option, "value"} << "";
            // The entry already has one dash, so "-style" becomes "--style".
            QTest::addRow("-%s with a value", option) << QStringList{QLatin1Char('-') + option, "value"} << "";
            QTest::addRow("%s without one", option)
                << QStringList{option} << QStringLiteral("tovrin: option '%1' needs a value").arg(option);
        }
        // Flags take no value, so a word after one is an argument of its own and is refused.
        for (const char* option : {"-reverse", "-testability", "-widgetcount", "-qdevel", "-qdebug", "-nograb", "-dograb"}) {
            QTest::addRow("%s", option) << QStringList{option} << "";
            QTest::addRow("-%s", option) << QStringList{QLatin1Char('-') + option} << "";
            QTest::addRow("%s with a word after it", option)
                << QStringList{option, "word"} << "tovrin: unexpected argument \"word\"";
        }
        for (const char* option : {"-style=fusion", "--style=fusion", "-stylesheet=a.qss", "-qmljsdebugger=port:1"})
            QTest::newRow(option) << QStringList{option} << "";
        // The value is taken unseen: --bogus is the title here, not an unknown option.
        QTest::newRow("a value that looks like an option") << QStringList{"-qwindowtitle", "--bogus"} << "";
        QTest::newRow("unknown") << QStringList{"--bogus"} << "tovrin: unknown option '--bogus'";
        // One or two dashes are accepted, three are not, and the refusal repeats the argument as
        // typed.
        QTest::newRow("three dashes") << QStringList{"---platform", "offscreen"} << "tovrin: unknown option '---platform'";
        QTest::newRow("case matters") << QStringList{"-Platform", "offscreen"} << "tovrin: unknown option '-Platform'";
        // The form with an equals sign holds for some options only: -style=fusion above is taken,
        // this one is refused whole.
        QTest::newRow("-platform=") << QStringList{"-platform=offscreen"} << "tovrin: unknown option '-platform=offscreen'";
        QTest::newRow("a word") << QStringList{"3"} << "tovrin: unexpected argument \"3\"";
        QTest::newRow("a lone --") << QStringList{"--"} << "";
        // Behind the double dash even a flag Qt knows is a plain word, so the message speaks of an
        // argument and not of an option.
        QTest::newRow("after --") << QStringList{"--", "-reverse"} << "tovrin: unexpected argument \"-reverse\"";
        QTest::newRow("the first one is named") << QStringList{"-x", "-y"} << "tovrin: unknown option '-x'";
    }
    void usageError() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, refusal);
        // No operands are named here, so even a single plain word is refused.
        const ProgramAbout about{"Tovrin", "tovrin", "a calculator.", ""};
        const auto error = usageErrorFor(arguments, about);
        QCOMPARE(error.has_value(), !refusal.isEmpty());
        if (!error)
            return;
        QCOMPARE(error->status, 2);
        QVERIFY(error->toStandardError);
        // The table holds only the first line; the hint is added here, since it is the same for
        // every refusal.
        QCOMPARE(error->text, refusal + "\nTry 'tovrin --help' for more information.\n");
    }
};

QTEST_GUILESS_MAIN(TestProgramOptions)
#include "test_program_options.moc"
