/*
 * Turns judged runs into a plain text report or a JUnit document. Both forms walk a run's outcomes
 * beside the rules, pairing them by index, so outcomes must stand in the order of the rules.
 * Titles, judged counts and findings come from shared helpers, which keeps the wording of the two
 * forms alike. A run that carries an error is reported as unreadable in either form. Nothing is
 * kept between calls.
 */
#include "check_report.h"

#include "junit_report.h"

namespace vantor {

namespace {

using vantor::core::Rule;
using vantor::core::RuleFinding;
using vantor::core::RuleOutcome;

QString valuesText(const Rule& rule, const RuleFinding& f) { return vantor::core::ruleValuesText(rule, f); }

// The unit follows from what the rule's kind counts, and a kind in neither group counts triggers.
// With checked at 1 a PhaseReaches rule reads "1 phase judged", with 0 an Always rule reads "0
// packets judged".
QString judgedText(const Rule& rule, const RuleOutcome& o) {
    const bool perPacket = rule.kind == Rule::Kind::Always || rule.kind == Rule::Kind::PhaseAlways;
    const bool perPhase = rule.kind == Rule::Kind::PhaseAtMost || rule.kind == Rule::Kind::PhaseAtLeast ||
                          rule.kind == Rule::Kind::PhaseReaches;
    const QString what = perPacket ? QStringLiteral("packet") : perPhase ? QStringLiteral("phase") : QStringLiteral("trigger");
    return QStringLiteral("%1 %2%3 judged").arg(o.checked).arg(what, o.checked == 1 ? QString() : QStringLiteral("s"));
}

// A violation outranks an undecided spot: broken 1 and undecided 2 give BROKEN. A rule that was
// never put to the test has both counts at 0 and reads "holds", so the judged count beside it
// matters.
QString verdict(const RuleOutcome& o) {
    return o.broken > 0 ? QStringLiteral("BROKEN") : o.undecided > 0 ? QStringLiteral("undecided") : QStringLiteral("holds");
}

QString ruleTitle(const Rule& rule) { return QStringLiteral("line %1: %2").arg(rule.line).arg(rule.text); }

QString unlistedText(const RuleOutcome& o) { return QStringLiteral("... and %1 more not listed").arg(o.unlisted); }

}  // namespace

QString findingText(const Rule& rule, const RuleFinding& f, const JudgedRun& run) {
    const QString where = f.first.packet == f.last.packet
                              ? QStringLiteral("packet %1 (%2)").arg(f.first.packet).arg(run.timeText(f.first.time))
                              : QStringLiteral("packets %1-%2 (%3 to %4)")
                                    .arg(f.first.packet)
                                    .arg(f.last.packet)
                                    .arg(run.timeText(f.first.time), run.timeText(f.last.time));
    const QString kind = f.broken ? QStringLiteral("broken") : QStringLiteral("undecided");
    // Packets of a run are numbered from 1, so 0 is free to mark a finding with no place in the
    // run; its position and values are left out.
    if (f.first.packet == 0)  // about the run as a whole
        return QStringLiteral("%1: %2").arg(kind, f.why);
    const QString values = valuesText(rule, f);
    // The texts go in through one arg call, which fills the places in a single pass, so a percent
    // sign inside the reason or the values is not taken for a place.
    return QStringLiteral("%1: %2: %3%4").arg(kind, where, f.why, values.isEmpty() ? QString() : QStringLiteral("; ") + values);
}

QString checkTextReport(const vantor::core::RuleSet& rules, const std::vector<JudgedRun>& runs) {
    QString out;
    int brokenRuns = 0;
    for (const JudgedRun& run : runs) {
        if (!run.error.isEmpty()) {
            out += QStringLiteral("%1: not judged: %2\n").arg(run.path, run.error);
            continue;
        }
        // These count rules, not violations: a rule broken five times adds 1. One with both
        // violations and undecided spots counts as broken alone, so the two numbers never overlap.
        int broken = 0, undecided = 0;
        for (const RuleOutcome& o : run.outcomes) {
            broken += o.broken > 0 ? 1 : 0;
            undecided += o.broken == 0 && o.undecided > 0 ? 1 : 0;
        }
        brokenRuns += broken > 0 ? 1 : 0;
        out += QStringLiteral("%1: %2 of %3 rules broken, %4 undecided (%5 packets, %6 gaps)\n")
                   .arg(run.path)
                   .arg(broken)
                   .arg(rules.rules().size())
                   .arg(undecided)
                   .arg(run.packets)
                   .arg(run.gaps);
        // Bounded by both lists, so a run with fewer outcomes than rules ends early instead of
        // reading past its end.
        for (std::size_t i = 0; i < rules.rules().size() && i < run.outcomes.size(); ++i) {
            const Rule& rule = rules.rules()[i];
            const RuleOutcome& o = run.outcomes[i];
            // The width -9 pads on the right to the length of "undecided", the longest verdict, so
            // the titles line up.
            out += QStringLiteral("  %1 %2 (%3)\n").arg(verdict(o), -9).arg(ruleTitle(rule), judgedText(rule, o));
            for (const RuleFinding& f : o.findings)
                out += QStringLiteral("      %1\n").arg(findingText(rule, f, run));
            if (o.unlisted > 0)
                out += QStringLiteral("      %1\n").arg(unlistedText(o));
        }
    }
    if (runs.size() > 1)
        out += QStringLiteral("%1 runs judged: %2 with a broken rule\n").arg(runs.size()).arg(brokenRuns);
    return out;
}

QByteArray checkJunitReport(const vantor::core::RuleSet& rules, const std::vector<JudgedRun>& runs) {
    std::vector<JunitSuite> suites;
    for (const JudgedRun& run : runs) {
        JunitSuite suite;
        suite.name = run.path;
        // An unreadable run becomes one failed case, so its suite cannot pass for want of cases.
        // judgeRun leaves such a run without outcomes, and the loop below then adds nothing.
        if (!run.error.isEmpty()) {
            JunitCase c;
            c.name = QStringLiteral("the run can be read");
            c.className = run.path;
            c.failed = true;
            c.failureMessage = c.failureText = run.error;
            suite.cases.push_back(std::move(c));
        }
        for (std::size_t i = 0; i < rules.rules().size() && i < run.outcomes.size(); ++i) {
            const Rule& rule = rules.rules()[i];
            const RuleOutcome& o = run.outcomes[i];
            JunitCase c;
            c.name = ruleTitle(rule);
            c.className = run.path;
            // Violations make up the failure text, undecided findings only the case's output: an
            // undecided rule alone does not fail.
            QStringList broken, notes;
            for (const RuleFinding& f : o.findings)
                (f.broken ? broken : notes) << findingText(rule, f, run);
            // The unlisted remainder is one number for the rule, and goes with the violations as
            // soon as there is one.
            if (o.unlisted > 0)
                (o.broken > 0 ? broken : notes) << unlistedText(o);
            c.failed = o.broken > 0;
            if (c.failed) {
                // The count is of all violations, listed or not, followed by the first line of the
                // failure text. value(0) gives an empty string where the list is empty, where an
                // index would be out of range.
                c.failureMessage = QStringLiteral("%1 violation%2; %3")
                                       .arg(o.broken)
                                       .arg(o.broken == 1 ? QString() : QStringLiteral("s"))
                                       .arg(broken.value(0));
                c.failureText = broken.join(QLatin1Char('\n'));
            }
            // The judged count heads the output of passing cases too, so a rule that held over 0
            // triggers can be told from one that was tested.
            notes.prepend(judgedText(rule, o));
            c.output = notes.join(QLatin1Char('\n'));
            suite.cases.push_back(std::move(c));
        }
        suites.push_back(std::move(suite));
    }
    return junitXml(QStringLiteral("vantor-check"), suites);
}

}  // namespace vantor
