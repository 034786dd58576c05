/*
 * Writes a comparison out as aligned text for people and as JSON for programs. Both walk the steps
 * in order with the figures under each, and close with the findings. The text has two forms,
 * chosen by whether there are several references: reference and new run side by side, or range,
 * envelope, new run and margin. The small helpers decide what a cell shows when a figure has no
 * number or is described by text. No verdict is reached here; what is marked comes from the
 * comparison's own flags and findings.
 */
#include "compare_report.h"

#include "plot_lanes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace vantor {

namespace {

// The text of one number for a table cell, or "-" when there is none. Durations go through
// durationText, which is why label leaves their unit out.
QString value(const std::optional<double>& v, const QString& unit) {
    if (!v)
        return QStringLiteral("-");
    if (unit == QLatin1String("s"))
        return durationText(*v, true);
    // Tolerates rounding noise of up to 1e-9: 40.0 is shown as "40" and 40.26 as "40.3".
    return std::abs(*v - std::round(*v)) < 1e-9 ? QString::number(std::llround(*v)) : QString::number(*v, 'f', 1);
}

// These words go into the JSON as the finding's kind, so programs reading it depend on them. There
// is no default case; a value outside the enumerators falls through to the empty string at the
// end.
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

// An absent number becomes an explicit null, so the key is still there for a reader to find.
QJsonValue jsonNumber(const std::optional<double>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

QJsonObject phaseObject(const Phase& p) {
    return {{QStringLiteral("name"), phaseName(p)},
            {QStringLiteral("wash mode"), p.washMode},
            {QStringLiteral("sub-mode"), p.subMode},
            {QStringLiteral("start s"), p.start},
            {QStringLiteral("end s"), p.end}};
}

// Needs both ends; with one absent the cell is "-". 3 and 5.5 give "3..5.5".
QString rangeText(const std::optional<double>& low, const std::optional<double>& high, const QString& unit) {
    if (!low || !high)
        return QStringLiteral("-");
    // When the ends coincide, as when the references agree exactly, a single value is shown in
    // place of "3..3".
    if (std::abs(*low - *high) < 1e-9)
        return value(low, unit);
    return QStringLiteral("%1..%2").arg(value(low, unit), value(high, unit));
}

QString marginText(const FigureRow& r) {
    // Without a margin, a row whose apart is set was compared but has no distance in tolerances to
    // show, hence "exact". With neither, there is nothing to tell.
    if (!r.margin)
        return r.apart ? QStringLiteral("exact") : QStringLiteral("-");
    return QString::number(*r.margin, 'f', 2);
}

// Used by the text reports only; the JSON keeps these rows.
bool hidden(const FigureRow& r) {
    // Flags that never switched in either run would only bury the ones that did.
    if (r.figure == Figure::Switchings)
        return r.high.value_or(0) == 0 && r.run.value_or(0) == 0;
    return false;
}

QString label(const FigureRow& r) {
    QString name = r.name == QLatin1String("temperature curve") ? QStringLiteral("curve, most apart") : r.name;
    // The note is added only where the new run is described by text. On other rows it does not
    // appear in the text report, though the JSON carries it under "where".
    if (!r.note.isEmpty() && !r.runText.isEmpty())
        name += QStringLiteral(", ") + r.note;
    // A row named "x" with the unit "l" becomes "x (l)"; seconds and rows without a unit keep the
    // bare name.
    return r.unit.isEmpty() || r.unit == QLatin1String("s") ? name : QStringLiteral("%1 (%2)").arg(name, r.unit);
}

QString shownReference(const FigureRow& r) {
    // Text takes precedence over the number. The switching order has no number to fall back on, so
    // without a text it gets a dash.
    if (!r.referenceText.isEmpty())
        return r.referenceText;
    if (r.name == QLatin1String("switching order"))
        return QStringLiteral("-");
    return value(r.reference, r.unit);
}
QString shownRun(const FigureRow& r) {
    if (!r.runText.isEmpty())
        return r.runText;
    // With no text for the new run, apart decides: set, the order was compared and is the same;
    // not set, it was not judged. This has to come before the number, which would show as "-".
    if (r.name == QLatin1String("switching order"))
        return r.apart ? QStringLiteral("same") : QStringLiteral("not judged");
    return value(r.run, r.unit);
}

// Whether step k lies in one of the findings' spans, marked with ! in the reports.
bool inAFinding(const RunComparison& c, std::size_t k) {
    // The span is half open: step 2 with count 2 marks k = 2 and 3, but not 4. The cast keeps the
    // comparison signed.
    return std::any_of(c.findings.begin(), c.findings.end(),
                       [&](const Finding& f) { return f.step <= int(k) && int(k) < f.step + f.count; });
}

// The report's closing list: the findings numbered as the pictures mark them, or agreed
// when there are none.
QString findingsText(const RunComparison& c, const QString& agreed) {
    if (c.findings.empty())
        return agreed;
    QString out = QStringLiteral("%1 finding%2:\n").arg(c.findings.size()).arg(c.findings.size() == 1 ? "" : "s");
    // The numbers start at 1 and follow the order of c.findings, as the tags in the picture do.
    // Sorting or filtering here alone would make the two disagree.
    for (std::size_t k = 0; k < c.findings.size(); ++k)
        out += QStringLiteral("!%1 %2\n").arg(k + 1).arg(c.findings[k].text);
    return out;
}

// The report against several references: the references' range, the envelope, the new run
// and the margin per figure.
QString manyReport(const RunComparison& c, const RunNames& names, const Tolerances& tolerances) {
    QString out;
    out += QStringLiteral("References: %1 runs\n").arg(c.references.size());
    for (std::size_t i = 0; i < c.references.size(); ++i)
        out += QStringLiteral("  %1 (%2 phases)\n").arg(names.references.value(qsizetype(i))).arg(c.references[i].size());
    out += QStringLiteral("New run:   %1 (%2 phases)\nTolerances:").arg(names.run).arg(c.run.size());
    // tolerances.of is indexed by the figure's enumerator, so names and values are picked with the
    // same f.
    for (int f = 0; f < kFigureCount; ++f)
        out += QStringLiteral(" %1=%2").arg(figureName(Figure(f)), toleranceText(tolerances.of[std::size_t(f)]));
    out += QStringLiteral("\nThe envelope is the references' range widened by the tolerance; the margin is how far "
                          "inside it\nthe new run lies, in tolerances: 0 at its edge, 1 at the references' range, "
                          "below 0 outside.\n\n");
    constexpr int kNameWidth = 30, kRangeWidth = 24, kValueWidth = 12, kMarginWidth = 8;
    // A negative width pads on the right and a positive one on the left, so names line up on the
    // left and numbers on the right. The extra 4 in the first column stand for the mark and the
    // three spaces that begin each row below. A longer text is not cut; it pushes its row to the
    // right.
    out += QStringLiteral("%1%2%3%4%5\n")
               .arg(QString(), -kNameWidth - 4)
               .arg(QStringLiteral("references"), kRangeWidth)
               .arg(QStringLiteral("envelope"), kRangeWidth)
               .arg(QStringLiteral("new run"), kValueWidth)
               .arg(QStringLiteral("margin"), kMarginWidth);
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
        const ComparedStep& s = c.steps[k];
        const bool marked = inAFinding(c, k);
        const Phase* a = s.phases.reference >= 0 ? &c.reference[std::size_t(s.phases.reference)] : nullptr;
        const Phase* b = s.phases.run >= 0 ? &c.run[std::size_t(s.phases.run)] : nullptr;
        // Counts the references that have this phase, a negative entry meaning one without it: 0,
        // -1 and 3 count as 2.
        int having = 0;
        for (const int r : s.references)
            having += r >= 0;
        // The first case that fits wins, so an optional phase missing from the new run is reported
        // as missing, with the same count of references.
        QString where;
        if (!b)
            where = QStringLiteral("  (not in the new run; in %1 of %2 references)").arg(having).arg(c.references.size());
        else if (!a)
            where = QStringLiteral("  (only in the new run)");
        else if (s.optional)
            where = QStringLiteral("  (optional: in %1 of %2 references)").arg(having).arg(c.references.size());
        out += QStringLiteral("%1 %2. %3%4\n")
                   .arg(marked ? QStringLiteral("!") : QStringLiteral(" "))
                   .arg(k + 1)
                   .arg(phaseName(a ? *a : *b), where);
        for (const FigureRow& r : s.figures) {
            if (hidden(r))
                continue;
            const bool curve = r.name == QLatin1String("temperature curve");
            const bool order = r.name == QLatin1String("switching order");
            // The order is shown as text and the curve gets a dash, its row being about a distance
            // from the references rather than a value they have. Other figures show the range.
            const QString references = order   ? shownReference(r)
                                       : curve ? QStringLiteral("-")
                                               : rangeText(r.low, r.high, r.unit);
            // For the curve only the upper limit means something, as a distance has no lower edge
            // to cross, so it reads "up to". A row that was not compared has no envelope to show.
            const QString envelope = !r.apart || order ? QStringLiteral("-")
                                     : curve           ? QStringLiteral("up to %1").arg(value(r.envelopeHigh, r.unit))
                                                       : rangeText(r.envelopeLow, r.envelopeHigh, r.unit);
            // The mark here belongs to the single figure, while the one on the phase's line comes
            // from the findings' spans.
            out += QStringLiteral("%1   %2%3%4%5%6%7\n")
                       .arg(r.beyond ? QStringLiteral("!") : QStringLiteral(" "))
                       .arg(label(r), -kNameWidth)
                       .arg(references, kRangeWidth)
                       .arg(envelope, kRangeWidth)
                       .arg(shownRun(r), kValueWidth)
                       .arg(order ? QString() : marginText(r), kMarginWidth)
                       .arg(r.judged ? QString() : QStringLiteral("  (cut short, not judged)"));
        }
    }
    out += QLatin1Char('\n');
    out += findingsText(c, QStringLiteral("The new run lies within the references' envelope.\n"));
    return out;
}

}  // namespace

// Several references get a report of their own, with wider names and two more columns; the rest of
// this function handles a single one.
QString textReport(const RunComparison& c, const RunNames& names, const Tolerances& tolerances) {
    if (c.manyReferences())
        return manyReport(c, names, tolerances);
    QString out;
    out += QStringLiteral("Reference: %1 (%2 phases)\nNew run:   %3 (%4 phases)\nTolerances:")
               .arg(names.reference)
               .arg(c.reference.size())
               .arg(names.run)
               .arg(c.run.size());
    for (int f = 0; f < kFigureCount; ++f)
        out += QStringLiteral(" %1=%2").arg(figureName(Figure(f)), toleranceText(tolerances.of[std::size_t(f)]));
    out += QStringLiteral("\n\n");
    constexpr int kNameWidth = 24, kValueWidth = 12;
    // The same trick as in the other report: 24 + 4 covers the name column together with the mark
    // and spaces in front of it.
    out += QStringLiteral("%1%2%3\n")
               .arg(QString(), -kNameWidth - 4)
               .arg(QStringLiteral("reference"), kValueWidth)
               .arg(QStringLiteral("new run"), kValueWidth);
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
        const ComparedStep& s = c.steps[k];
        const bool marked = inAFinding(c, k);
        const Phase* a = s.phases.reference >= 0 ? &c.reference[std::size_t(s.phases.reference)] : nullptr;
        const Phase* b = s.phases.run >= 0 ? &c.run[std::size_t(s.phases.run)] : nullptr;
        // The reference's name is preferred and the new run's is the fallback, so a step must hold
        // at least one phase.
        const QString name = phaseName(a ? *a : *b);
        QString where;
        if (!b)
            where = QStringLiteral("  (not in the new run)");
        else if (!a)
            where = QStringLiteral("  (only in the new run)");
        out +=
            QStringLiteral("%1 %2. %3%4\n").arg(marked ? QStringLiteral("!") : QStringLiteral(" ")).arg(k + 1).arg(name, where);
        for (const FigureRow& r : s.figures) {
            if (hidden(r))
                continue;
            out += QStringLiteral("%1   %2%3%4%5\n")
                       .arg(r.beyond ? QStringLiteral("!") : QStringLiteral(" "))
                       .arg(label(r), -kNameWidth)
                       .arg(shownReference(r), kValueWidth)
                       .arg(shownRun(r), kValueWidth)
                       .arg(r.judged ? QString() : QStringLiteral("  (cut short, not judged)"));
        }
    }
    out += QLatin1Char('\n');
    out += findingsText(c, QStringLiteral("The runs agree within the tolerances.\n"));
    return out;
}

// Nothing is rounded or hidden here: numbers go out as they are stored, and flags that never
// switched stay in.
QByteArray jsonReport(const RunComparison& c, const RunNames& names, const Tolerances& tolerances) {
    QJsonObject tolerance;
    for (int f = 0; f < kFigureCount; ++f) {
        const Tolerance& t = tolerances.of[std::size_t(f)];
        // Keyed by the figure's name, with the unit of the value told by percent: 5 and true is
        // five percent, 5 and false is five in the figure's own unit.
        tolerance.insert(figureName(Figure(f)),
                         QJsonObject{{QStringLiteral("value"), t.value}, {QStringLiteral("percent"), t.percent}});
    }
    QJsonArray steps;
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
        const ComparedStep& s = c.steps[k];
        QJsonObject step;
        // The key is written even when this side lacks the phase, with null as its value.
        step.insert(QStringLiteral("reference"), s.phases.reference >= 0
                                                     ? QJsonValue(phaseObject(c.reference[std::size_t(s.phases.reference)]))
                                                     : QJsonValue(QJsonValue::Null));
        step.insert(QStringLiteral("new run"), s.phases.run >= 0 ? QJsonValue(phaseObject(c.run[std::size_t(s.phases.run)]))
                                                                 : QJsonValue(QJsonValue::Null));
        QJsonArray figures;
        for (const FigureRow& r : s.figures) {
            QJsonObject figure{{QStringLiteral("figure"), r.name},
                               {QStringLiteral("unit"), r.unit},
                               {QStringLiteral("reference"), jsonNumber(r.reference)},
                               {QStringLiteral("new run"), jsonNumber(r.run)},
                               {QStringLiteral("judged"), r.judged},
                               {QStringLiteral("beyond tolerance"), r.beyond}};
            if (!r.note.isEmpty())
                figure.insert(QStringLiteral("where"), r.note);
            // Inserting a key again replaces its value, so the numbers set above give way to the
            // texts. A reader must expect a number, null or a string under these two keys. If just
            // one side has a text, the other becomes an empty string.
            if (!r.referenceText.isEmpty() || !r.runText.isEmpty()) {
                figure.insert(QStringLiteral("reference"), r.referenceText);
                figure.insert(QStringLiteral("new run"), r.runText);
            }
            // The range is left out with a single reference, while the envelope and the margin
            // below are written either way and are null when absent.
            if (c.manyReferences()) {
                figure.insert(QStringLiteral("references low"), jsonNumber(r.low));
                figure.insert(QStringLiteral("references high"), jsonNumber(r.high));
            }
            figure.insert(QStringLiteral("envelope low"), jsonNumber(r.envelopeLow));
            figure.insert(QStringLiteral("envelope high"), jsonNumber(r.envelopeHigh));
            figure.insert(QStringLiteral("margin"), jsonNumber(r.margin));
            figures.append(figure);
        }
        step.insert(QStringLiteral("figures"), figures);
        if (c.manyReferences()) {
            // One entry per reference, in their order, with null for one that lacks the phase. The
            // entries are passed on as stored, counted from 0.
            QJsonArray at;
            for (const int r : s.references)
                at.append(r >= 0 ? QJsonValue(r) : QJsonValue(QJsonValue::Null));
            step.insert(QStringLiteral("references' phases"), at);
            step.insert(QStringLiteral("optional"), s.optional);
        }
        steps.append(step);
    }
    QJsonArray findings;
    // The phase is counted from 1 here, as in the text report: step 2 with count 2 is written as
    // phase 3 and phases 2.
    for (const Finding& f : c.findings)
        findings.append(QJsonObject{{QStringLiteral("kind"), kindName(f.kind)},
                                    {QStringLiteral("phase"), f.step + 1},
                                    {QStringLiteral("phases"), f.count},
                                    {QStringLiteral("text"), f.text}});
    QJsonObject root{{QStringLiteral("reference"), names.reference},
                     {QStringLiteral("new run"), names.run},
                     {QStringLiteral("agree"), c.agree()},
                     {QStringLiteral("tolerances"), tolerance},
                     {QStringLiteral("phases"), steps},
                     {QStringLiteral("findings"), findings}};
    // The list of names goes in as an extra key; "reference" stays in place, so a reader can tell
    // the two forms apart by whether "references" is there.
    if (c.manyReferences())
        root.insert(QStringLiteral("references"), QJsonArray::fromStringList(names.references));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

}  // namespace vantor
