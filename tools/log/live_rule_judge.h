// Rules judged while a run is logged: each packet as it is decoded, each gap and the end
// handed to the rules' checker, and each violation, once it has ended, made into an event of
// the events file, a line for standard error and an alarm for the broker.
#pragma once

#include "rule_checker.h"
#include "rule_set.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantor {

struct RuleViolation {
    int line = 0;  // the rule's, in the rules file
    // {"event":"rule","time":...,"local time":...,"line time s":...,"rule":...,"line":...,
    // "start":...,"end":...,"start s":...,"end s":...,"first packet":...,"last packet":...,
    // "why":...,"values":...} and its line end; the time fields are the first packet's.
    std::string eventLine;
    // The same from "rule" on, as one JSON object without a line end: BASE/alarms's message
    // before the publisher numbers it.
    std::string alarm;
    // "rule broken, line 3: never temperature > 75: packets 120-134 (...): ...".
    QString message;
};

class LiveRuleJudge {
public:
    explicit LiveRuleJudge(const vantor::core::RuleSet& rules);
    ~LiveRuleJudge();
    LiveRuleJudge(const LiveRuleJudge&) = delete;
    LiveRuleJudge& operator=(const LiveRuleJudge&) = delete;

    // Packets that arrive with their time are counted in seconds from this one (the run's
    // start); without it, from the first such packet.
    void setClockOrigin(std::int64_t utcMicros) {
        clock_ = true;
        clockOrigin_ = utcMicros;
    }

    // A packet, in order. lineMillis: its `line time s` in milliseconds, -1 for none;
    // utcMicros: when it arrived, -1 for none (plain bytes carry no clock). Without either
    // a packet is timed by the line time of the packets before it.
    void packet(const vantor::core::RegisterImage& image, std::int64_t lineMillis, std::int64_t utcMicros);
    // The line went away: what a rule followed is cut off, and a violation ends at the last
    // packet before it.
    void gap();
    // The end of the run: a violation still open ends at the run's last packet.
    void end();

    // The violations ended since the caller last emptied this.
    std::vector<RuleViolation>& violations() { return violations_; }
    std::uint64_t violated() const { return violated_; }
    std::uint64_t packets() const { return packets_; }

private:
    void found(std::size_t rule, const vantor::core::RuleFinding& finding);
    // The time fields of a packet at seconds on the run's axis.
    void appendTime(std::string& out, const char* key, double seconds) const;
    QString timeText(double seconds) const;

    std::vector<vantor::core::Rule> rules_;
    std::unique_ptr<vantor::core::RuleChecker> checker_;
    std::vector<RuleViolation> violations_;
    std::uint64_t packets_ = 0;
    std::uint64_t violated_ = 0;
    double last_ = 0;
    bool clock_ = false;            // the packets carry their arrival
    std::int64_t clockOrigin_ = 0;  // the arrival at second 0
    bool ended_ = false;
};

}  // namespace vantor
