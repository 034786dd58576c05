// vantor-compare: did a new run of the wash programme behave like the reference run? The
// two runs lined up by their phases, compared figure by figure, as a report and a picture.
#include "command_line.h"
#include "compare_junit.h"
#include "compare_picture.h"
#include "compare_report.h"
#include "path_bytes.h"
#include "plot_load.h"
#include "standard_streams.h"

#include <QGuiApplication>

#include <cstdio>

namespace {

using vantor::fail;
using vantor::usageError;

// Exit statuses: the runs agree, they differ, or they could not be compared.
constexpr int kAgree = 0, kDiffer = 1, kTrouble = 2;

struct Options {
    QString reference, run;
    vantor::Tolerances tolerances;
    enum class Format { Text, Json, Junit } format = Format::Text;
    QString output;
    vantor::ExportOptions image;
};

Options parse(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Compares a new run of the wash programme with a reference run, phase by phase: a phase is a stretch of\n"
        "constant wash mode and sub-mode (B6, B7), and the two runs' phases are lined up as sequences, so a missing,\n"
        "extra or repeated phase shows as such. Each run is a timed capture (vantor-log --raw), plain raw bytes, or\n"
        "vantor-log's CSV or JSON Lines. Per phase it compares the duration, the temperature at start, maximum and\n"
        "end, the heater's on-time, each relay and LED flag's switchings, the door openings, and minutes and loops\n"
        "at start and end.\n"
        "Exit status: 0 the runs agree within the tolerances, 1 they differ, 2 bad input (or the picture could not\n"
        "be written)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("reference"), QStringLiteral("The reference run (- for standard input)."));
    parser.addPositionalArgument(QStringLiteral("run"), QStringLiteral("The new run (- for standard input)."));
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
    if (!parser.parse(arguments))
        usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    const QStringList files = parser.positionalArguments();
    if (files.size() != 2)
        usage(QStringLiteral("give two runs: the reference, then the new run"));

    Options o;
    o.reference = files[0];
    o.run = files[1];
    for (const QString& file : files)
        if (file.isEmpty())
            usage(QStringLiteral("a run needs a file name"));
    if (o.reference == QLatin1String("-") && o.run == QLatin1String("-"))
        usage(QStringLiteral("only one of the runs can be standard input"));
    for (const QString& t : parser.values(tolerance)) {
        QString error;
        if (!o.tolerances.set(t, error))
            usage(error);
    }
    if (parser.isSet(format)) {
        const QString f = parser.value(format).toLower();
        if (f == QLatin1String("json"))
            o.format = Options::Format::Json;
        else if (f == QLatin1String("junit"))
            o.format = Options::Format::Junit;
        else if (f != QLatin1String("text"))
            usage(QStringLiteral("--format takes text, json or junit, not \"%1\"").arg(parser.value(format)));
    }
    o.output = parser.value(output);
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
    for (const QString& w : warnings)
        std::fprintf(stderr, "vantor-compare: %s: %s\n", qPrintable(vantor::shown(path)), qPrintable(w));
    if (!ok)
        fail(error, kTrouble);
    if (data.washMode().empty())
        fail(QStringLiteral("%1 holds no wash mode (B6): it cannot be cut into phases").arg(vantor::shown(path)), kTrouble);
    return data;
}

}  // namespace

int main(int argc, char* argv[]) {
    vantor::core::openClosedStandardStreams();
    // The picture is drawn without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantor-compare"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMARET_VERSION));
    const Options o = parse(vantor::core::decodedArguments(argc, argv));

    const vantor::PlotData reference = load(o.reference);
    const vantor::PlotData run = load(o.run);
    std::vector<vantor::Phase> referencePhases = vantor::phasesOf(reference), runPhases = vantor::phasesOf(run);
    if (vantor::alignmentCells(referencePhases.size(), runPhases.size()) > vantor::kMaxAlignmentCells)
        fail(QStringLiteral("%1 and %2 phases are too many to line up: is one of the inputs the log of a programme?")
                 .arg(referencePhases.size())
                 .arg(runPhases.size()),
             kTrouble);
    const vantor::RunComparison comparison = vantor::compareRuns(
        std::move(referencePhases), std::move(runPhases), o.tolerances,
        std::max(vantor::packetSpacing(reference), vantor::packetSpacing(run)));
    const vantor::RunNames names{o.reference, o.run};
    const QByteArray report = o.format == Options::Format::Json ? vantor::jsonReport(comparison, names, o.tolerances)
                              : o.format == Options::Format::Junit
                                  ? vantor::junitReport(comparison, names)
                                  : vantor::textReport(comparison, names, o.tolerances).toUtf8();
    QString error;
    if (!o.output.isEmpty() && !vantor::exportComparison(o.output, reference, run, comparison, names, o.image, error))
        fail(error, kTrouble);
    if (std::fwrite(report.constData(), 1, std::size_t(report.size()), stdout) != std::size_t(report.size()) ||
        std::fflush(stdout) != 0)
        fail(QStringLiteral("cannot write the report"), kTrouble);
    return comparison.agree() ? kAgree : kDiffer;
}
