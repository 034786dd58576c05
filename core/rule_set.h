// Rules a run of the controller program must keep, read from a text a firmware developer
// writes: invariants over one packet, rules for a phase and responses in time, over the
// names of the log's columns. Parsing only; RuleChecker judges packets by them.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace vantor::core {

// What a name in a rule reads from a packet.
struct RuleValue {
    enum class Kind : std::uint8_t { Register, Bit, Heater, Door, SubMode };
    Kind kind = Kind::Register;
    std::int8_t reg = 0;  // DIRS, PINS-out, PINS-in, B0..B13, W0..W6 (0..23), for Register and Bit
    std::int8_t bit = 0;  // for Bit
    QString name;         // as the rule wrote it, for the report
    bool operator==(const RuleValue& o) const { return kind == o.kind && reg == o.reg && bit == o.bit; }
};

// The registers a packet may carry, in the order RuleValue::reg counts them, then the
// heater and the door where a log gives them as columns of their own.
namespace rule_known {
inline constexpr int kDirs = 0, kPinsOut = 1, kPinsIn = 2, kB0 = 3, kW0 = 17, kRegisters = 24;
inline constexpr std::uint32_t kHeater = 1u << 24, kDoor = 1u << 25;
inline constexpr std::uint32_t kEverything = (1u << 26) - 1;
}  // namespace rule_known

// A condition as a tree in one array.
struct RuleNode {
    enum class Kind : std::uint8_t { Constant, Value, Not, And, Or, Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };
    Kind kind = Kind::Constant;
    std::int32_t constant = 0;  // Constant
    std::int16_t value = -1;    // Value: index into Condition::values
    std::int16_t left = -1, right = -1;
};

struct Condition {
    std::vector<RuleNode> nodes;
    std::vector<RuleValue> values;  // every name the condition reads, each once
    std::uint32_t needs = 0;        // rule_known bits the packet must carry to decide it
    std::int16_t root = -1;
    bool empty() const { return nodes.empty(); }
};

struct Rule {
    enum class Kind : std::uint8_t {
        Always,          // condition holds in every packet (never X is always not X)
        PhaseAlways,     // condition holds in every packet of the phase
        PhaseReaches,    // condition holds in at least one packet of the phase
        PhaseAtMost,     // the phase lasts at most seconds
        PhaseAtLeast,    // the phase lasts at least seconds
        RespondHolds,    // within seconds of trigger becoming true, condition holds
        RespondChanges,  // within seconds of trigger becoming true, value moves by change
    };
    Kind kind = Kind::Always;
    int line = 0;  // 1-based, in the rules file
    QString text;  // the rule as written, trimmed
    Condition condition;
    Condition trigger;
    // Phase: the wash mode (B6) and sub-mode (B7) it is, -1 for any; washMode -1 means
    // every phase, each stretch of constant wash mode and sub-mode.
    int washMode = -1;
    int subMode = -1;
    double seconds = 0;
    RuleValue changing;  // RespondChanges
    int change = 0;      // RespondChanges: at least this much up (positive) or down (negative)
    // Every name the rule reads, for the report's values.
    std::vector<RuleValue> values;
};

struct RuleError {
    int line = 0, column = 0;  // 1-based
    QString message;
};

class RuleSet {
public:
    // Reads rules, one a line; # starts a comment. False with the first error.
    static bool parse(const QString& text, RuleSet& rules, RuleError& error);

    const std::vector<Rule>& rules() const { return rules_; }
    bool empty() const { return rules_.empty(); }

private:
    std::vector<Rule> rules_;
};

// The value a name reads in a packet; words W0..W6 from their bytes.
struct RegisterImage;
std::int32_t ruleValueOf(const RuleValue& value, const RegisterImage& image);
// The rule_known bits a value needs.
std::uint32_t ruleValueNeeds(const RuleValue& value);

}  // namespace vantor::core
