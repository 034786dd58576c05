// The bash completions, through bash with bash-completion loaded as a user's shell has it:
// for each program, "-" completes to every option its --help lists and to nothing it does
// not mention; option values complete as their kind asks (words, folders, file names).
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Program name to its built path.
QMap<QString, QString> programs() {
    // The list comes in at build time as comma-separated name=path pairs. A QMap keeps its keys
    // sorted, so the test rows follow the names' order, and a name given twice keeps its last
    // path.
    QMap<QString, QString> out;
    // Everything after the first = is taken as the path, so a path may itself contain one.
    for (const QString& pair : QStringLiteral(COMPLETED_PROGRAMS).split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    return out;
}

// An empty result stands for every failure here: no start, no end within 30 seconds, or a nonzero
// exit code. The caller needs to test just for emptiness.
QString helpOf(const QString& program) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(programs().value(program), {QStringLiteral("--help")});
    // This is also false when the program could not be started. After kill() the second wait lets
    // the child end before the QProcess is destroyed.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return {};
    }
    return p.exitCode() == 0 ? QString::fromLocal8Bit(p.readAllStandardOutput()) : QString();
}

// The options the help's "Options:" block lists at its left margin, short and long.
QStringList optionsOf(const QString& help) {
    QStringList options;
    // "  -h, --help  Text" gives -h and --help, while "  --format <kind>" gives --format and an
    // empty second capture. Description lines indented further do not match, because a dash must
    // follow exactly two blanks.
    static const QRegularExpression line(QStringLiteral("^  (-[^ ,]+)(?:, (--[^ ]+))?"));
    bool inOptions = false;
    for (const QString& l : help.split(QLatin1Char('\n'))) {
        // Another unindented heading closes the block, but a blank line leaves it open.
        if (l.startsWith(QLatin1String("Options:")))
            inOptions = true;
        else if (!l.startsWith(QLatin1Char(' ')) && !l.isEmpty())
            inOptions = false;
        const auto m = line.match(l);
        if (!inOptions || !m.hasMatch())
            continue;
        options << m.captured(1);
        if (!m.captured(2).isEmpty())
            options << m.captured(2);
    }
    return options;
}

// What bash completes for the command line `program words...`, the last word being the one
// completed, in the folder dir.
QStringList complete(const QString& program, const QStringList& words, const QString& dir, QString* error) {
    // The script does by hand what bash does on Tab: it fills the COMP_ variables, finds the
    // function registered with complete -F, and calls it with the command, the current word and
    // the previous word. For vantor-compare --format j, COMP_CWORD is 2 and COMP_POINT is 25, the
    // end of the line. Exit codes 3, 4 and 5 tell which step failed: loading bash-completion,
    // loading the program's completion, or finding its registration.
    static const char script[] = R"(
source "$1" || exit 3
source "$2" || exit 4
shift 2
COMP_WORDS=("$@")
COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
spec=$(complete -p "$1") || exit 5
fn=${spec#*-F }
fn=${fn%% *}
"$fn" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}" 2>/dev/null
printf '%s\n' "${COMPREPLY[@]}"
)";
    QProcess bash;
    bash.setWorkingDirectory(dir);
    // With -c, the first argument after the script becomes $0, so the extra "bash" is needed for
    // the two paths to arrive as $1 and $2. The two --no options keep the user's startup files
    // from changing the result.
    bash.start(QStringLiteral("bash"),
               QStringList{QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-c"),
                           QString::fromLatin1(script), QStringLiteral("bash"), QStringLiteral(BASH_COMPLETION_SCRIPT),
                           QDir(QStringLiteral(COMPLETION_DIR)).filePath(program), program} +
                   words);
    if (!bash.waitForFinished(30000)) {
        bash.kill();
        bash.waitForFinished(5000);
        *error = QStringLiteral("bash did not finish");
        return {};
    }
    // The output is still returned after a failed exit, so a caller learns of the failure through
    // error.
    if (bash.exitCode() != 0)
        *error = QStringLiteral("bash ended with %1: %2")
                     .arg(bash.exitCode())
                     .arg(QString::fromLocal8Bit(bash.readAllStandardError()));
    // An empty COMPREPLY still prints one newline. Skipping empty parts turns that into an empty
    // list.
    QStringList out = QString::fromLocal8Bit(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    out.sort();
    return out;
}

}  // namespace

class TestCompletion : public QObject {
    Q_OBJECT
private slots:
    void everyOptionCompleted_data();
    void everyOptionCompleted();
    void valuesCompleted_data();
    void valuesCompleted();

private:
    // Working folder of each completion, shared by both tests. File name completions depend on
    // what it holds.
    QTemporaryDir dir_;
};

void TestCompletion::everyOptionCompleted_data() {
    QTest::addColumn<QString>("program");
    const QStringList names = programs().keys();
    // An exact count makes a program lost from the build's list fail here, where it would
    // otherwise just mean one row fewer.
    QCOMPARE(names.size(), 7);
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << name;
}

void TestCompletion::everyOptionCompleted() {
    QFETCH(QString, program);
    QVERIFY(QFile::exists(QStringLiteral(BASH_COMPLETION_SCRIPT)));
    const QString help = helpOf(program);
    QVERIFY2(!help.isEmpty(), qPrintable(program));
    const QStringList options = optionsOf(help);
    // These two prove that the help was parsed. With an empty list the loop below would pass
    // without checking anything, and options.last() would have nothing to return.
    QVERIFY2(options.contains(QStringLiteral("--help")) && options.contains(QStringLiteral("--version")),
             qPrintable(options.join(QLatin1Char(' '))));
    QString error;
    const QStringList offered = complete(program, {QStringLiteral("-")}, dir_.path(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (const QString& option : options)
        QVERIFY2(offered.contains(option), qPrintable(QStringLiteral("%1 is not completed").arg(option)));
    // Nothing the program does not know: every word offered is one its help names.
    static const QRegularExpression word(QStringLiteral("(?<![\\w-])(-{1,2}[a-z][a-z-]*)"));
    QStringList mentioned;
    for (auto it = word.globalMatch(help); it.hasNext();)
        mentioned << it.next().captured(1);
    for (const QString& option : offered)
        QVERIFY2(options.contains(option) || mentioned.contains(option),
                 qPrintable(QStringLiteral("%1 is completed, but the help does not name it").arg(option)));
    // A begun option completes to those it begins.
    const QString some = options.last().left(4);
    const QStringList begun = complete(program, {some}, dir_.path(), &error);
    QVERIFY(!begun.isEmpty());
    for (const QString& option : begun)
        QVERIFY2(option.startsWith(some), qPrintable(option));
}

void TestCompletion::valuesCompleted_data() {
    QVERIFY(dir_.isValid());
    QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("logs")));
    // Three files share the stem run and differ in extension, so a row can show which extensions
    // an option accepts.
    for (const char* name : {"notes.txt", "run.svg", "run.png", "run.pcapng"}) {
        QFile f(dir_.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("expected");
    using L = QStringList;
    // An empty last word is a cursor after a blank, where every value is offered.
    QTest::newRow("log --format") << "vantor-log" << L{"--format", ""} << L{"csv", "jsonl"};
    QTest::newRow("compare --format") << "vantor-compare" << L{"--format", "j"} << L{"json", "junit"};
    QTest::newRow("check --format") << "vantor-check" << L{"--format", ""} << L{"junit", "text"};
    QTest::newRow("check: the rules and runs") << "vantor-check" << L{"n"} << L{"notes.txt"};
    QTest::newRow("compare --tolerance") << "vantor-compare" << L{"--tolerance", "dur"} << L{"duration="};
    QTest::newRow("plot --lane") << "vantor-plot" << L{"--lane", "W"} << L{"W0", "W1", "W2", "W3", "W4", "W5", "W6"};
    // Nothing can be suggested for a number, and the empty list also proves that file names are
    // not offered instead.
    QTest::newRow("sim --port: a number") << "vantor-sim" << L{"--port", ""} << L{};
    QTest::newRow("log --rotate: a size or a time") << "vantor-log" << L{"--rotate", ""} << L{};
    QTest::newRow("log --ports-dir: folders") << "vantor-log" << L{"--ports-dir", ""} << L{"logs"};
    QTest::newRow("sim --replay: files") << "vantor-sim" << L{"--replay", "run."} << L{"run.pcapng", "run.png", "run.svg"};
    // The folder is offered as a way to a picture inside it; notes.txt and run.pcapng must stay
    // out.
    QTest::newRow("plot --output: pictures") << "vantor-plot" << L{"--output", ""} << L{"logs", "run.png", "run.svg"};
    QTest::newRow("compare: the runs") << "vantor-compare" << L{"n"} << L{"notes.txt"};
    QTest::newRow("compare: an option after a value") << "vantor-compare" << L{"--size", "--fo"} << L{"--format"};
    QTest::newRow("lumaret -platform") << "lumaret" << L{"-platform", "off"} << L{"offscreen"};
    // The list is exact, so a new option of this program beginning with --p has to be added here.
    QTest::newRow("log --p") << "vantor-log" << L{"--p"} << L{"--port", "--ports-dir", "--publish", "--publish-queue"};
}

void TestCompletion::valuesCompleted() {
    QFETCH(QString, program);
    QFETCH(QStringList, words);
    QFETCH(QStringList, expected);
    QString error;
    const QStringList offered = complete(program, words, dir_.path(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Whole lists are compared, so a surplus word fails as much as a missing one. complete() sorts
    // its result, hence the expected lists must be in sorted order too.
    QCOMPARE(offered, expected);
}

QTEST_GUILESS_MAIN(TestCompletion)
#include "test_completion.moc"
