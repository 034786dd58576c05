/*
 * Turns a finished comparison into the XML of one JUnit suite. The steps are walked in order, and
 * each becomes a test case whose failure text is made of the findings that cover it and whose
 * output lists its figures. Findings that no step claimed are gathered afterwards into one extra
 * failing case, so that none is lost. junitXml then writes the suite out.
 */
#include "compare_junit.h"

#include "junit_report.h"
#include "plot_lanes.h"

#include <cmath>

namespace vantor {

namespace {

QString figureValue(const std::optional<double>& v, const QString& unit) {
    if (!v)
        return QStringLiteral("-");
    if (unit == QLatin1String("s"))
        return durationText(*v, true);
    // A value within 1e-9 of a whole number is shown without decimals: 12.0 becomes "12", 12.34
    // becomes "12.3".
    return std::abs(*v - std::round(*v)) < 1e-9 ? QString::number(std::llround(*v)) : QString::number(*v, 'f', 1);
}

}  // namespace

QByteArray junitReport(const RunComparison& c, const RunNames& names) {
    JunitSuite suite;
    suite.name = QStringLiteral("%1 against %2").arg(names.run, names.reference);
    // One flag per finding, set in the loop over the steps and read after it to see what is left
    // over.
    std::vector<bool> placed(c.findings.size(), false);
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
        const ComparedStep& s = c.steps[k];
        // A negative index means that side lacks the phase. The name below falls back to b when a
        // is null, so a step needs at least one of the two.
        const Phase* a = s.phases.reference >= 0 ? &c.reference[std::size_t(s.phases.reference)] : nullptr;
        const Phase* b = s.phases.run >= 0 ? &c.run[std::size_t(s.phases.run)] : nullptr;
        JunitCase t;
        t.name = QStringLiteral("%1. %2%3")
                     .arg(k + 1)
                     .arg(phaseName(a ? *a : *b))
                     .arg(!b           ? QStringLiteral(" (not in the new run)")
                          : !a         ? QStringLiteral(" (only in the new run)")
                          : s.optional ? QStringLiteral(" (optional)")
                                       : QString());
        t.className = names.run;
        QStringList findings;
        // A finding spans count steps from its own step on and fails each of them: step 2 with
        // count 3 covers k = 2, 3 and 4.
        for (std::size_t f = 0; f < c.findings.size(); ++f)
            if (c.findings[f].step <= int(k) && int(k) < c.findings[f].step + c.findings[f].count) {
                findings << c.findings[f].text;
                placed[f] = true;
            }
        t.failed = !findings.isEmpty();
        // value(0) gives an empty string for an empty list, so a passing case needs no branch
        // here.
        t.failureMessage = findings.value(0);
        t.failureText = findings.join(QLatin1Char('\n'));
        QStringList figures;
        for (const FigureRow& r : s.figures) {
            const QString cut = r.judged ? QString() : QStringLiteral(" (cut short, not judged)");
            // A row with text on either side is shown by its texts, whatever numbers it also
            // holds.
            if (!r.referenceText.isEmpty() || !r.runText.isEmpty()) {
                figures << QStringLiteral("%1: at the %2 switching, reference %3, new run %4%5")
                               .arg(r.name, r.note, r.referenceText, r.runText, cut);
            } else if (c.manyReferences()) {
                // The references' range, the envelope and the margin, as the text report has them.
                figures << QStringLiteral("%1: references %2 to %3, envelope %4 to %5, new run %6, margin %7%8")
                               .arg(r.name, figureValue(r.low, r.unit), figureValue(r.high, r.unit),
                                    figureValue(r.envelopeLow, r.unit), figureValue(r.envelopeHigh, r.unit),
                                    figureValue(r.run, r.unit),
                                    r.margin ? QString::number(*r.margin, 'f', 2) : QStringLiteral("-"), cut);
            } else {
                figures << QStringLiteral("%1: reference %2, new run %3%4")
                               .arg(r.name, figureValue(r.reference, r.unit), figureValue(r.run, r.unit), cut);
            }
        }
        t.output = figures.join(QLatin1Char('\n'));
        suite.cases.push_back(std::move(t));
    }
    // A finding about no phase of the lined-up runs: the runs as a whole.
    QStringList rest;
    for (std::size_t f = 0; f < c.findings.size(); ++f)
        if (!placed[f])
            rest << c.findings[f].text;
    // The extra case is added just when something is left over; otherwise there are as many cases
    // as steps.
    if (!rest.isEmpty()) {
        JunitCase t;
        t.name = QStringLiteral("the run as a whole");
        t.className = names.run;
        t.failed = true;
        t.failureMessage = rest.value(0);
        t.failureText = rest.join(QLatin1Char('\n'));
        suite.cases.push_back(std::move(t));
    }
    return junitXml(QStringLiteral("vantor-compare"), {suite});
}

}  // namespace vantor
