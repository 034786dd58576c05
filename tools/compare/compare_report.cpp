/*
 * Turns a finished RunComparison into output for people (textReport) or programs (jsonReport).
 * Both walk the aligned steps in order, look each side's phase up by its index in the step, then
 * list the findings; nothing is judged again here, since the marks and verdicts come from the
 * figure rows and findings. The helpers format single values so that an absent reading stays
 * visible, as a dash in the text and as null in the JSON. Both formats number steps from 1, so a
 * phase number means the same in either.
 */
#include "compare_report.h"

#include "plot_lanes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace vantor {

namespace {

// Formats one table cell. Seconds go through durationText; other values within 1e-9 of a whole
// number lose their decimals, so 40.0 prints as "40" and 41.5 as "41.5".
QString value(const std::optional<double>& v, const QString& unit) {
    if (!v)
        return QStringLiteral("-");
    if (unit == QLatin1String("s"))
        return durationText(*v, true);
    return std::abs(*v - std::round(*v)) < 1e-9 ? QString::number(std::llround(*v)) : QString::number(*v, 'f', 1);
}

// These strings are the "kind" values of the JSON report, so rewording one changes what its
// readers have to match. The empty return after the switch is reached only by a value outside the
// enumerators.
QString kindName(FindingKind kind) {
    switch (kind) {
    case FindingKind::Figure:
        return QStringLiteral("figure");
    case FindingKind::Missing:
        return QStringLiteral("missing");
    case FindingKind::Extra:
        return QStringLiteral("extra");
    case FindingKind::Repeated:
        return QStringLiteral("repeated");
    case FindingKind::CutOff:
        return QStringLiteral("cut off");
    case FindingKind::GoesOn:
        return QStringLiteral("goes on");
    }
    return {};
}

// An absent reading becomes an explicit null rather than 0, which would look like a real
// measurement.
QJsonValue jsonNumber(const std::optional<double>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

QJsonObject phaseObject(const Phase& p) {
    return {{QStringLiteral("name"), phaseName(p)},
            {QStringLiteral("wash mode"), p.washMode},
            {QStringLiteral("sub-mode"), p.subMode},
            {QStringLiteral("start s"), p.start},
            {QStringLiteral("end s"), p.end}};
}

}  // namespace

// Builds the report in one pass: inputs and tolerances, a two-column table with one block per
// aligned step, then the numbered findings.
QString textReport(const RunComparison& c, const RunNames& names, const Tolerances& tolerances) {
    QString out;
    out += QStringLiteral("Reference: %1 (%2 phases)\nNew run:   %3 (%4 phases)\nTolerances:")
               .arg(names.reference)
               .arg(c.reference.size())
               .arg(names.run)
               .arg(c.run.size());
    for (int f = 0; f < kFigureCount; ++f)
        out += QStringLiteral(" %1=%2").arg(figureName(Figure(f)), toleranceText(tolerances.of[std::size_t(f)]));
    out += QStringLiteral("\n\n");
    // A figure line puts one mark and three spaces before its label, so the heading pads
    // kNameWidth + 4 = 28 columns to stand over the values. The negative width aligns to the left.
    constexpr int kNameWidth = 24, kValueWidth = 12;
    out += QStringLiteral("%1%2%3\n")
               .arg(QString(), -kNameWidth - 4)
               .arg(QStringLiteral("reference"), kValueWidth)
               .arg(QStringLiteral("new run"), kValueWidth);
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
        const ComparedStep& s = c.steps[k];
        // A finding covers count steps from its own step on: one with step 3 and count 2 marks k =
        // 3 and 4, printed as phases 4 and 5. The scan does not stop at the first hit because
        // several findings can fall on one step.
        bool marked = false;
        for (const Finding& f : c.findings)
            marked |= f.step <= int(k) && int(k) < f.step + f.count;
        // An index of -1 means that run lacks the phase. alignPhases gives each step at least one
        // side, so when a is null, b can be dereferenced for the name.
        const Phase* a = s.phases.reference >= 0 ? &c.reference[std::size_t(s.phases.reference)] : nullptr;
        const Phase* b = s.phases.run >= 0 ? &c.run[std::size_t(s.phases.run)] : nullptr;
        const QString name = phaseName(a ? *a : *b);
        QString where;
        if (!b)
            where = QStringLiteral("  (not in the new run)");
        else if (!a)
            where = QStringLiteral("  (only in the new run)");
        out +=
            QStringLiteral("%1 %2. %3%4\n").arg(marked ? QStringLiteral("!") : QStringLiteral(" ")).arg(k + 1).arg(name, where);
        // Steps that only one run has carry no figure rows, so just their heading line is printed.
        for (const FigureRow& r : s.figures) {
            // Flags that never switched in either run would only bury the ones that did.
            if (r.figure == Figure::Switchings && r.reference.value_or(0) == 0 && r.run.value_or(0) == 0)
                continue;
            // Seconds get no unit in the label because value() hands them to durationText; °C and
            // min are printed as bare numbers and need it here.
            const QString label = r.unit.isEmpty() || r.unit == QLatin1String("s")
                                      ? r.name
                                      : QStringLiteral("%1 (%2)").arg(r.name, r.unit);
            // The closing remark follows judged, which is false only for figures that a cut-off
            // makes incomplete. Clock readings left unjudged in later phases keep judged true and
            // so print without it.
            out += QStringLiteral("%1   %2%3%4%5\n")
                       .arg(r.beyond ? QStringLiteral("!") : QStringLiteral(" "))
                       .arg(label, -kNameWidth)
                       .arg(value(r.reference, r.unit), kValueWidth)
                       .arg(value(r.run, r.unit), kValueWidth)
                       .arg(r.judged ? QString() : QStringLiteral("  (cut short, not judged)"));
        }
    }
    out += QLatin1Char('\n');
    if (c.findings.empty()) {
        out += QStringLiteral("The runs agree within the tolerances.\n");
    } else {
        out += QStringLiteral("%1 finding%2:\n").arg(c.findings.size()).arg(c.findings.size() == 1 ? "" : "s");
        // The numbers follow the order of c.findings, which compareRuns sorts by step.
        for (std::size_t k = 0; k < c.findings.size(); ++k)
            out += QStringLiteral("!%1 %2\n").arg(k + 1).arg(c.findings[k].text);
    }
    return out;
}

// Carries the same data as the text report without its filtering: switchings that are zero in both
// runs are kept here.
QByteArray jsonReport(const RunComparison& c, const RunNames& names, const Tolerances& tolerances) {
    QJsonObject tolerance;
    for (int f = 0; f < kFigureCount; ++f) {
        const Tolerance& t = tolerances.of[std::size_t(f)];
        tolerance.insert(figureName(Figure(f)),
                         QJsonObject{{QStringLiteral("value"), t.value}, {QStringLiteral("percent"), t.percent}});
    }
    QJsonArray steps;
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
        const ComparedStep& s = c.steps[k];
        QJsonObject step;
        // Both keys are written for each step, with null for the run that lacks the phase, so a
        // reader can test the value instead of the key.
        step.insert(QStringLiteral("reference"), s.phases.reference >= 0
                                                     ? QJsonValue(phaseObject(c.reference[std::size_t(s.phases.reference)]))
                                                     : QJsonValue(QJsonValue::Null));
        step.insert(QStringLiteral("new run"), s.phases.run >= 0 ? QJsonValue(phaseObject(c.run[std::size_t(s.phases.run)]))
                                                                 : QJsonValue(QJsonValue::Null));
        QJsonArray figures;
        for (const FigureRow& r : s.figures)
            figures.append(QJsonObject{{QStringLiteral("figure"), r.name},
                                       {QStringLiteral("unit"), r.unit},
                                       {QStringLiteral("reference"), jsonNumber(r.reference)},
                                       {QStringLiteral("new run"), jsonNumber(r.run)},
                                       {QStringLiteral("judged"), r.judged},
                                       {QStringLiteral("beyond tolerance"), r.beyond}});
        step.insert(QStringLiteral("figures"), figures);
        steps.append(step);
    }
    QJsonArray findings;
    // "phase" counts aligned steps from 1, not phases of either run: the value 4 refers to element
    // 3 of the "phases" array. Inside a finding, "phases" is how many steps it covers.
    for (const Finding& f : c.findings)
        findings.append(QJsonObject{{QStringLiteral("kind"), kindName(f.kind)},
                                    {QStringLiteral("phase"), f.step + 1},
                                    {QStringLiteral("phases"), f.count},
                                    {QStringLiteral("text"), f.text}});
    const QJsonObject root{{QStringLiteral("reference"), names.reference},
                           {QStringLiteral("new run"), names.run},
                           {QStringLiteral("agree"), c.agree()},
                           {QStringLiteral("tolerances"), tolerance},
                           {QStringLiteral("phases"), steps},
                           {QStringLiteral("findings"), findings}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

}  // namespace vantor
