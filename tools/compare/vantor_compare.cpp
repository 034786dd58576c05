// vantor-compare: did a new run of the wash programme behave like the reference run, or like
// what several reference runs show? The runs lined up by their phases, compared figure by
// figure, as a report and a picture.
#include "command_line.h"
#include "compare_junit.h"
#include "compare_picture.h"
#include "compare_report.h"
#include "path_bytes.h"
#include "plot_load.h"
#include "run_files.h"
#include "standard_streams.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

namespace {

using vantor::fail;
using vantor::parseFilesOrExit;
using vantor::usageError;

// Exit statuses: the runs agree, they differ, or they could not be compared.
constexpr int kAgree = 0, kDiffer = 1, kTrouble = 2;

// What parse makes of the command line, with defaults for what was not given. A folder among the
// references is still a folder here; main replaces it with its runs.
struct Options {
    QStringList references;  // as given: files and folders
    QString run;
    vantor::Tolerances tolerances;
    enum class Format { Text, Json, Junit } format = Format::Text;
    QString output;
    vantor::ExportOptions image;
};

// Checks the arguments in the order in which later steps rely on them and reports the first
// problem through usage. It only looks at the command line; whether the files exist and can be
// read shows in main.
Options parse(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Compares a new run of the wash programme with one or more reference runs, phase by phase: a phase is a\n"
        "stretch of constant wash mode and sub-mode (B6, B7), and the runs' phases are lined up as sequences, so a\n"
        "missing, extra or repeated phase shows as such. Each run is a timed capture (vantor-log --raw), plain raw\n"
        "bytes, or vantor-log's CSV or JSON Lines; the last argument is the new run, the others the references, a\n"
        "folder standing for the runs in it (one per file name stem, the capture read where there is one). Per\n"
        "phase it compares the duration, the temperature at start, maximum and end, the temperature curve, the\n"
        "heater's on-time, each relay and LED flag's switchings and their order, the door openings, and minutes\n"
        "and loops at start and end. With several references a figure is judged against their range widened by the\n"
        "tolerance (a tolerance in % is of their median), and a phase only some of them have is optional.\n"
        "Exit status: 0 the runs agree within the tolerances, 1 they differ, 2 bad input (or the picture could not\n"
        "be written)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("reference"),
                                 QStringLiteral("A reference run, or a folder of them (- for standard input)."),
                                 QStringLiteral("reference..."));
    parser.addPositionalArgument(QStringLiteral("run"), QStringLiteral("The new run (- for standard input)."));
    // The defaults in the help text are taken from a default Tolerances, so the text follows when
    // a default changes there.
    const vantor::Tolerances defaults;
    QStringList defaultList;
    for (int f = 0; f < vantor::kFigureCount; ++f)
        defaultList << QStringLiteral("%1=%2").arg(vantor::figureName(vantor::Figure(f)),
                                                   vantor::toleranceText(defaults.of[std::size_t(f)]));
    const QCommandLineOption tolerance(
        QStringLiteral("tolerance"),
        QStringLiteral("How far a figure may differ, absolute or in percent of the reference's, e.g. duration=10% or "
                       "temperature=3 (may be repeated). Defaults: %1.")
            .arg(defaultList.join(QStringLiteral(", "))),
        QStringLiteral("name=value[%]"));
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("The report as text (the default), json, or junit: JUnit XML, a test case per "
                       "phase, for Jenkins, GitLab and GitHub."),
        QStringLiteral("format"));
    const QCommandLineOption output(
        QStringLiteral("output"),
        QStringLiteral("Also draw both runs on one phase-aligned axis, the findings marked, to this .svg or .png."),
        QStringLiteral("file"));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("Pixels of the picture, WIDTHxHEIGHT (default 1600x1000)."),
                                  QStringLiteral("size"));
    const QCommandLineOption dpi(QStringLiteral("dpi"),
                                 QStringLiteral("Dots per inch (default 96); more draws the same page sharper."),
                                 QStringLiteral("n"));
    parser.addOptions({tolerance, format, output, size, dpi});

    const auto usage = [&](const QString& message) { usageError(parser, message); };
    const QStringList files = parseFilesOrExit(parser, arguments);
    // Has to come before the split below: files.back() needs at least one name, and the references
    // must not be empty.
    if (files.size() < 2)
        usage(QStringLiteral("give two runs or more: the references, then the new run"));

    Options o;
    // Of the arguments a b c, a and b are references and c is the new run.
    o.references = files.mid(0, files.size() - 1);
    o.run = files.back();
    for (const QString& file : files)
        if (file.isEmpty())
            usage(QStringLiteral("a run needs a file name"));
    // Standard input can be read through only once, so a second "-" would find nothing left.
    if (files.count(QStringLiteral("-")) > 1)
        usage(QStringLiteral("only one of the runs can be standard input"));
    // Each assignment changes o.tolerances in place, starting from the defaults, in the order
    // given on the command line.
    for (const QString& t : parser.values(tolerance)) {
        QString error;
        if (!o.tolerances.set(t, error))
            usage(error);
    }
    if (parser.isSet(format)) {
        // Compared in lower case, so JSON works as well as json; the message below quotes the
        // value as it was typed.
        const QString f = parser.value(format).toLower();
        if (f == QLatin1String("json"))
            o.format = Options::Format::Json;
        else if (f == QLatin1String("junit"))
            o.format = Options::Format::Junit;
        else if (f != QLatin1String("text"))
            usage(QStringLiteral("--format takes text, json or junit, not \"%1\"").arg(parser.value(format)));
    }
    // Empty without the option, which is how main knows that no picture is wanted.
    o.output = parser.value(output);
    // An option that was not given is passed as nullopt, which keeps it apart from one given with
    // an empty value. The text returned is the problem, empty when there is none.
    if (const QString problem = vantor::readExportArguments(
            parser.isSet(output) ? std::optional<QString>(parser.value(output)) : std::nullopt,
            parser.isSet(size) ? std::optional<QString>(parser.value(size)) : std::nullopt,
            parser.isSet(dpi) ? std::optional<QString>(parser.value(dpi)) : std::nullopt, o.image);
        !problem.isEmpty())
        usage(problem);
    return o;
}

// A run, or the end of the program with status 2 and the reason.
vantor::PlotData load(const QString& path) {
    vantor::PlotData data;
    QString error;
    QStringList warnings;
    const bool ok = vantor::loadCapture(path, data, error, warnings);
    // Printed before the result is looked at, so that warnings also appear when loading failed.
    // They go to stderr because stdout carries the report, which may be JSON or XML for another
    // program.
    for (const QString& w : warnings)
        std::fprintf(stderr, "vantor-compare: %s: %s\n", qPrintable(vantor::shown(path)), qPrintable(w));
    if (!ok)
        fail(error, kTrouble);
    // phasesOf would return no phases for such a run, and there would be nothing to line up.
    if (data.washMode().empty())
        fail(QStringLiteral("%1 holds no wash mode (B6): it cannot be cut into phases").arg(vantor::shown(path)), kTrouble);
    return data;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Comes before anything here opens a file: on POSIX systems the next file opened takes the
    // lowest free descriptor, so with stdout closed the report could end up in an unrelated file.
    vantor::core::openClosedStandardStreams();
    // The picture is drawn without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen while this object is constructed, so the variable has to be set
    // before; a value already in the environment is kept.
    QGuiApplication app(argc, argv);
    // The name and version must be set before parse, because --version prints them.
    QCoreApplication::setApplicationName(QStringLiteral("vantor-compare"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMARET_VERSION));
    const Options o = parse(vantor::core::decodedArguments(argc, argv));

    // A folder stands for the runs in it, less the new run where it is one of them (its log
    // or its capture).
    QStringList references;
    const QFileInfo runFile(o.run);
    for (const QString& r : o.references) {
        if (r != QLatin1String("-") && QFileInfo(r).isDir()) {
            QStringList runs = vantor::runsInFolder(r);
            // Compared by folder and stem rather than by full path, since runsInFolder may have
            // chosen another file of the same run: for the new run logs/b.csv it can return
            // logs/b.pcapng. Left in, the new run would be judged against a range that it helped
            // to set.
            if (o.run != QLatin1String("-"))
                runs.removeIf([&](const QString& path) {
                    const QFileInfo f(path);
                    return f.absolutePath() == runFile.absolutePath() && f.completeBaseName() == runFile.completeBaseName();
                });
            // Also reached when the folder's only run was the new one, taken out just above.
            if (runs.isEmpty())
                fail(QStringLiteral("%1 holds no run (a capture, CSV or JSON Lines)").arg(vantor::shown(r)), kTrouble);
            // The runs take the folder's place in the list, so the references keep the order of
            // the command line. The order matters: where several references have a step, the
            // comparison's reference phase comes from the first of them.
            references << runs;
        } else {
            references << r;
        }
    }
    // Only a notice, and the comparison goes on: a reference named outright is kept, unlike one
    // found through a folder.
    if (references.contains(o.run) && o.run != QLatin1String("-"))
        std::fprintf(stderr, "vantor-compare: %s is among the references too\n", qPrintable(vantor::shown(o.run)));

    // Kept until the end, as the picture is given its packets as well as the comparison.
    const vantor::PlotData run = load(o.run);
    std::vector<vantor::Phase> runPhases = vantor::phasesOf(run);
    double spacing = vantor::packetSpacing(run);
    // Each reference read, cut into its phases and let go: the phases keep every figure the
    // comparison needs, so memory holds one reference's packets at a time. The picture of a
    // single reference draws its packets, so that one is kept.
    std::vector<std::vector<vantor::Phase>> referencePhases;
    // Stays empty when there are several references or no picture is asked for.
    vantor::PlotData reference;
    for (const QString& path : references) {
        vantor::PlotData data = load(path);
        referencePhases.push_back(vantor::phasesOf(data));
        // The coarsest run decides: with packets every 0.25 seconds in the new run and every
        // second in one reference, spacing ends at 1.
        spacing = std::max(spacing, vantor::packetSpacing(data));
        // Checked as soon as each reference is read, so that an input with far too many phases
        // stops the program before the remaining files are loaded.
        if (vantor::alignmentCells(referencePhases.back().size(), runPhases.size()) > vantor::kMaxAlignmentCells)
            fail(QStringLiteral("%1 and %2 phases are too many to line up: is one of the inputs the log of a programme?")
                     .arg(referencePhases.back().size())
                     .arg(runPhases.size()),
                 kTrouble);
        // Counts the references after folders were replaced, so a folder with a single run is a
        // single reference too. The move has to be the last use of data in the loop.
        if (references.size() == 1 && !o.output.isEmpty())
            reference = std::move(data);
    }
    // The references are lined up with each other into one sequence of at most all their
    // phases, and that with the new run: each of those alignments must fit as well.
    std::size_t allPhases = 0;
    // The sum is the longest the common sequence can get, reached when no phase is shared.
    // References of 20, 22 and 21 phases give 63, and the check below takes 63 against the new run
    // and against each reference.
    for (const auto& phases : referencePhases)
        allPhases += phases.size();
    // With one reference the check in the loop above has already covered the only alignment.
    if (referencePhases.size() > 1) {
        bool fits = vantor::alignmentCells(allPhases, runPhases.size()) <= vantor::kMaxAlignmentCells;
        for (const auto& phases : referencePhases)
            fits = fits && vantor::alignmentCells(allPhases, phases.size()) <= vantor::kMaxAlignmentCells;
        if (!fits)
            fail(QStringLiteral("the references' %1 phases are too many to line up with each other: is one of the "
                                "inputs the log of a programme?")
                     .arg(allPhases),
                 kTrouble);
    }
    // The phases are moved into the call, so referencePhases and runPhases must not be used after
    // it; the reports and the picture read them from the comparison.
    const vantor::RunComparison comparison = vantor::compareRuns(std::move(referencePhases), std::move(runPhases), o.tolerances,
                                                                 spacing);
    // The first name stands for the reference side as a whole: the path of a single reference, or
    // a text such as "3 references". The full list follows for when each is needed.
    vantor::RunNames names{references.size() == 1 ? references.front() : QStringLiteral("%1 references").arg(references.size()),
                           o.run, references};
    const QByteArray report = o.format == Options::Format::Json ? vantor::jsonReport(comparison, names, o.tolerances)
                              : o.format == Options::Format::Junit
                                  ? vantor::junitReport(comparison, names)
                                  : vantor::textReport(comparison, names, o.tolerances).toUtf8();
    QString error;
    // The picture is written before the report is printed, so when it fails the program ends with
    // status 2 and no report on stdout that could pass for a finished comparison.
    if (!o.output.isEmpty() && !vantor::exportComparison(o.output, reference, run, comparison, names, o.image,
                                                         o.tolerances[vantor::Figure::Temperature], error))
        fail(error, kTrouble);
    // The flush belongs to the check: fwrite may only fill the buffer, and a full disk or a closed
    // pipe then shows first when the buffer is written out.
    if (std::fwrite(report.constData(), 1, std::size_t(report.size()), stdout) != std::size_t(report.size()) ||
        std::fflush(stdout) != 0)
        fail(QStringLiteral("cannot write the report"), kTrouble);
    // A single finding of whatever kind makes the status 1, so a script can tell a run that
    // differs from one that could not be compared, which ended above with 2.
    return comparison.agree() ? kAgree : kDiffer;
}
