// vantor-check: was a recorded run good? Each run judged by the rules a firmware developer
// wrote down: what the controller program must never or always do.
#include "check_report.h"
#include "command_line.h"
#include "path_bytes.h"
#include "rules_file.h"
#include "run_judgement.h"
#include "standard_streams.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

using vantor::fail;
using vantor::parseFilesOrExit;
using vantor::usageError;

// Exit statuses: every rule holds, one broke, or the rules or a run could not be read.
constexpr int kHold = 0, kBroken = 1, kTrouble = 2;

struct Options {
    QString rules;
    QStringList runs;
    bool junit = false;
};

// What it returns has passed the checks below: a named rules file, at least one run, no empty
// names and standard input at most once among the runs.
Options parse(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Judges recorded runs of the wash programme by a file of rules: invariants over one packet (\"never heater\n"
        "and door open\"), rules for a phase (\"Wash 3 lasts at most 40 min\", \"in Drain: heater off\") and\n"
        "responses in time (\"within 1 s of door open: Wrly off\"), over the names of the log's columns. Each run is\n"
        "a timed capture (vantor-log --raw), plain raw bytes, or vantor-log's CSV or JSON Lines. The report names\n"
        "each broken rule with the first and last packet of each violation, their times and the values; a rule a\n"
        "gap or the run's end cuts off before it can be decided is undecided, not broken.\n"
        "Exit status: 0 every rule holds in every run, 1 a rule broke, 2 bad input (a bad rule, with its line and\n"
        "column, or a run that cannot be read)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("rules"), QStringLiteral("The rules file, one rule a line."));
    parser.addPositionalArgument(QStringLiteral("run"), QStringLiteral("The runs to judge (- for standard input)."),
                                 QStringLiteral("run..."));
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("The report as text (the default) or junit: JUnit XML, a test suite per run and a test case per "
                       "rule, for Jenkins, GitLab and GitHub."),
        QStringLiteral("format"));
    parser.addOption(format);
    const auto usage = [&](const QString& message) { usageError(parser, message); };
    QStringList files = parseFilesOrExit(parser, arguments);
    // Has to come before takeFirst, which needs a list that is not empty.
    if (files.size() < 2)
        usage(QStringLiteral("give the rules file, then one or more runs"));
    Options o;
    o.rules = files.takeFirst();
    o.runs = files;
    // An empty QString equals a null one in Qt, so contains(QString()) also finds an argument
    // given as "".
    if (o.rules.isEmpty() || o.runs.contains(QString()))
        usage(QStringLiteral("a file needs a name"));
    if (o.rules == QLatin1String("-"))
        usage(QStringLiteral("the rules come from a file, not standard input"));
    // Standard input can be read through only once, so a second "-" would find nothing left.
    if (o.runs.count(QStringLiteral("-")) > 1)
        usage(QStringLiteral("only one of the runs can be standard input"));
    if (parser.isSet(format)) {
        // Compared in lower case, so "JUnit" is accepted too, while the message quotes the value
        // as it was typed.
        const QString f = parser.value(format).toLower();
        if (f != QLatin1String("text") && f != QLatin1String("junit"))
            usage(QStringLiteral("--format takes text or junit, not \"%1\"").arg(parser.value(format)));
        o.junit = f == QLatin1String("junit");
    }
    return o;
}

// The rules, or the end of the program with status 2 and where the first bad one is.
vantor::core::RuleSet readRules(const QString& path) {
    vantor::core::RuleSet rules;
    QString error;
    if (!vantor::readRulesFile(path, rules, error))
        fail(error, kTrouble);
    return rules;
}

}  // namespace

// Reads the rules first, so a bad rule ends the program before any run is opened. Each run is then
// judged in turn, the report written in one piece, and the exit status chosen last. All the runs
// stay in memory until then, as both report forms take the whole list.
int main(int argc, char* argv[]) {
    // Stands before anything is opened: a new file takes the lowest free descriptor, so with a
    // standard one closed, a rules file or a run could land on the number that messages or the
    // report are written to.
    vantor::core::openClosedStandardStreams();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantor-check"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMARET_VERSION));
    const Options o = parse(vantor::core::decodedArguments(argc, argv));
    const vantor::core::RuleSet rules = readRules(o.rules);

    std::vector<vantor::JudgedRun> runs;
    bool trouble = false;
    for (const QString& path : o.runs) {
        vantor::JudgedRun run;
        QString error;
        const bool ok = vantor::judgeRun(path, rules, run, error);
        // Warnings are printed for a run that failed as well, and on stderr, which leaves stdout
        // to the report alone.
        for (const QString& w : run.warnings)
            std::fprintf(stderr, "vantor-check: %s: %s\n", qPrintable(vantor::shown(path)), qPrintable(w));
        if (!ok) {
            std::fprintf(stderr, "vantor-check: %s\n", qPrintable(error));
            // judgeRun does not set this itself. Without it the reports would take the unreadable
            // run for one with no rule broken.
            run.error = error;
            trouble = true;
        }
        // A failed run is kept as well, so the report lists the runs in the order they were given
        // and one bad file does not stop the rest.
        runs.push_back(std::move(run));
    }
    const QByteArray report = o.junit ? vantor::checkJunitReport(rules, runs) : vantor::checkTextReport(rules, runs).toUtf8();
    // fwrite may only fill the buffer, so a full disk can show first at the flush. A report that
    // could not be written ends with status 2, whatever the rules said.
    if (std::fwrite(report.constData(), 1, std::size_t(report.size()), stdout) != std::size_t(report.size()) ||
        std::fflush(stdout) != 0)
        fail(QStringLiteral("cannot write the report"), kTrouble);
    // Trouble outranks a broken rule: with one run broken and another unreadable the status is 2,
    // not 1.
    if (trouble)
        return kTrouble;
    // Only violations count here. A run whose rules are at worst undecided still ends in status 0.
    for (const vantor::JudgedRun& run : runs)
        if (run.broken())
            return kBroken;
    return kHold;
}
