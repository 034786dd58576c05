// Judges a run packet by packet against a RuleSet: what broke, where, and what a gap or the
// run's end left undecided. Streams, so a logger can judge a live port as a file is judged.
#pragma once

#include "decoder.h"
#include "rule_set.h"

#include <QString>

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vantor::core {

struct RulePacket {
    std::uint64_t number = 0;  // 1-based in the run
    double time = 0;           // seconds, never decreasing
    // The heater and the door as the log read them, already in PINS-out bit 4 and PINS-in bit 3.
    RegisterImage image;
    std::uint32_t known = rule_known::kEverything;  // what the input supplied
};

// A packet of a finding with the rule's values in it (Rule::values, kUnknownValue where the
// input did not carry one).
inline constexpr std::int32_t kUnknownValue = INT32_MIN;
struct RuleSnapshot {
    std::uint64_t packet = 0;
    double time = 0;
    std::vector<std::int32_t> values;
};

struct RuleFinding {
    bool broken = true;  // else undecided
    RuleSnapshot first, last;
    QString why;  // what was seen: "lasted 41 min", "cut off by a gap"
};

struct RuleOutcome {
    std::uint64_t broken = 0;
    std::uint64_t undecided = 0;
    std::uint64_t checked = 0;  // packets, phases or triggers that were decided
    // The first findings in the run's order; broken and undecided count them all.
    std::vector<RuleFinding> findings;
    std::uint64_t unlisted = 0;
};

class RuleChecker {
public:
    static constexpr std::size_t kKeptFindings = 200;  // per rule; more are counted

    explicit RuleChecker(const RuleSet& rules);

    void packet(const RulePacket& p);
    // The port was away: what a rule was following is cut off, and the next packet starts afresh.
    void gap();
    // The end of the run.
    void finish();

    const std::vector<RuleOutcome>& outcomes() const { return outcomes_; }
    bool anyBroken() const;

    // Told of every finding as it is made, the rule's index with it, kept or only counted:
    // a live judge reports each violation once it has ended.
    std::function<void(std::size_t rule, const RuleFinding& finding)> found;

private:
    struct Stretch {
        bool active = false;
        bool cleanStart = false;
        QString startWhy;
        RuleSnapshot first;
        RulePacket last;
        int washMode = 0, subMode = 0;  // what it is a stretch of, for "any phase"
        bool reached = false;
        // For a phase that must reach a condition: how low and high each of the rule's
        // values went, for the report.
        std::vector<std::int32_t> lowest, highest;
    };
    struct Obligation {
        RuleSnapshot trigger;
        double deadline = 0;
        std::optional<std::int32_t> baseline;
        std::int32_t best = 0;  // the furthest the value went its way
        bool judged = false;    // a packet in time carried what the response reads
    };
    struct State {
        bool violating = false;
        RuleSnapshot violationFirst;
        RulePacket violationLast;
        Stretch stretch;
        bool segmentSawOther = false;  // a packet outside the phase since the run's start or the last gap
        QString segmentStartWhy = QStringLiteral("began before the run's first packet");
        std::optional<bool> previousTrigger;
        std::vector<Obligation> pending;
    };

    void invariant(std::size_t i, const Condition& c, const RulePacket& p);
    void closeViolation(std::size_t i);
    void phase(std::size_t i, const RulePacket& p);
    void endStretch(std::size_t i, const RulePacket* next, const QString& cutWhy);
    QString phaseText(std::size_t i, const Stretch& st) const;
    QString spanText(std::size_t i, const Stretch& st) const;
    void response(std::size_t i, const RulePacket& p);
    void cutPending(std::size_t i, const QString& why);
    RuleSnapshot snapshot(std::size_t i, const RulePacket& p) const;
    void add(std::size_t i, bool broken, RuleSnapshot first, RuleSnapshot last, const QString& why);

    static std::uint32_t needs(const Rule& r);

    std::vector<Rule> rules_;
    std::vector<RuleOutcome> outcomes_;
    std::vector<State> states_;
    RulePacket previous_;
    bool havePrevious_ = false;
    std::uint32_t knownAnywhere_ = 0;  // what any packet so far carried
};

// A condition's truth in an image; the caller has checked that the packet carries what it needs.
bool ruleHolds(const Condition& c, const RegisterImage& image);

// The rule's values at a finding's first and last packet, as the reports write them:
// "temperature 76 to 77, door 1".
QString ruleValuesText(const Rule& rule, const RuleFinding& finding);

// "41 min 3 s", "1.2 s", "2 h 5 min": a time span as the reports write it.
QString ruleDurationText(double seconds);

}  // namespace vantor::core
