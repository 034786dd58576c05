/*
 * Turns rule text, one rule per line, into Rule objects and reads the values that rules name out
 * of a register image. RuleSet::parse() has tokenize() cut a line into tokens and a Parser build
 * the rule from them. A condition becomes a flat list of nodes that refer to each other by index,
 * with the values it reads and a mask of the columns it needs. Errors travel as a thrown
 * ParseFailure up to parse(), which adds the line. ruleValueOf() and ruleValueNeeds() rest on the
 * same register numbering and have to change together.
 */
#include "rule_set.h"

#include "appliance_status.h"
#include "decoder.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vantor::core {

namespace {

constexpr int kFirstWashingMode = 3;  // as the sub-mode column: Wash and above carry one

// A name of the log, as a rule may write it, and what it reads.
struct KnownName {
    QString text;
    // Its own name stays empty in the table. tokenize() fills it from text, so reports spell a
    // name as listed here, whatever its case in the rule.
    RuleValue value;
};

// Register numbers run through the port bytes, then the byte registers from kB0, then the words
// from kW0, as ruleValueOf() takes them apart.
RuleValue registerValue(int reg) { return {RuleValue::Kind::Register, std::int8_t(reg), 0, {}}; }
RuleValue bitValue(int reg, int bit) { return {RuleValue::Kind::Bit, std::int8_t(reg), std::int8_t(bit), {}}; }

// Every name, longest first, so that "door open" wins over "door" and "flag10" over "flag1".
const std::vector<KnownName>& knownNames() {
    // Built once, at the first call, and shared by later ones.
    static const std::vector<KnownName> names = [] {
        std::vector<KnownName> n;
        // In the order of the image's portBytes, because the position here becomes the register
        // number.
        const char* const ports[] = {"DIRS", "PINS-out", "PINS-in"};
        for (int r = 0; r < 3; ++r) {
            n.push_back({QString::fromLatin1(ports[r]), registerValue(r)});
            for (int b = 0; b < 8; ++b)
                n.push_back({QStringLiteral("%1 bit %2").arg(QLatin1String(ports[r])).arg(b), bitValue(r, b)});
        }
        for (int b = 0; b < 14; ++b)
            n.push_back({QStringLiteral("B%1").arg(b), registerValue(rule_known::kB0 + b)});
        for (int w = 0; w < 7; ++w)
            n.push_back({QStringLiteral("W%1").arg(w), registerValue(rule_known::kW0 + w)});
        for (int k = 0; k < 16; ++k) {
            const QString name = QString::fromLatin1(kFlagNames[std::size_t(k)]);
            const bool named = name != QLatin1String("n/a");
            // Bit k of W0 is bit k of B0 or bit k - 8 of B1: read where the log has it.
            const RuleValue flag = bitValue(rule_known::kB0 + k / 8, k % 8);
            n.push_back({QStringLiteral("flag%1").arg(k), flag});
            // A flag without a name can be written by number only; a named one also by its name,
            // with or without the number before it.
            if (named) {
                n.push_back({QStringLiteral("flag%1 %2").arg(k).arg(name), flag});
                n.push_back({name, flag});
            }
        }
        // A plain word for B4, so "temperature" and "B4" read the same register and need the same
        // column. "wash mode" stands for B6 in the same way.
        n.push_back({QStringLiteral("temperature"), registerValue(rule_known::kB0 + 4)});
        n.push_back({QStringLiteral("heating"), {RuleValue::Kind::Heater, 0, 0, {}}});
        n.push_back({QStringLiteral("heater"), {RuleValue::Kind::Heater, 0, 0, {}}});
        n.push_back({QStringLiteral("door open"), {RuleValue::Kind::Door, 0, 0, {}}});
        n.push_back({QStringLiteral("door"), {RuleValue::Kind::Door, 0, 0, {}}});
        n.push_back({QStringLiteral("wash mode"), registerValue(rule_known::kB0 + 6)});
        n.push_back({QStringLiteral("sub-mode"), {RuleValue::Kind::SubMode, 0, 0, {}}});
        // Stable, so names of equal length keep the order in which they were added; of two spelled
        // alike, tokenize() takes the earlier.
        std::stable_sort(n.begin(), n.end(),
                         [](const KnownName& a, const KnownName& b) { return a.text.size() > b.text.size(); });
        return n;
    }();
    return names;
}

// Words that only make a rule read as a sentence.
bool isFiller(const QString& word) {
    // tokenize() drops these, so "the heater is on" and "heater on" reach the parser as the same
    // tokens. A word the parser looks for must not be added here, or it would never arrive there.
    static const QStringList fillers = {QStringLiteral("the"),    QStringLiteral("is"),      QStringLiteral("are"),
                                        QStringLiteral("stays"),  QStringLiteral("stay"),    QStringLiteral("remains"),
                                        QStringLiteral("degree"), QStringLiteral("degrees"), QStringLiteral("every"),
                                        QStringLiteral("then")};
    return fillers.contains(word, Qt::CaseInsensitive);
}

// One piece of a line. Only a Name fills value and only a Number fills number; an End token closes
// each list.
struct Token {
    enum class Kind { Name, Number, Word, Symbol, End } kind = Kind::End;
    QString text;
    int column = 0;   // 1-based
    RuleValue value;  // Name
    double number = 0;
};

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// Thrown by the tokenizer and the parser, with the 1-based column the message is about.
struct ParseFailure {
    int column;
    QString message;
};

// At each place it tries a name of the log, a number, a word and a symbol, in this order. Names
// come first because some hold blanks, digits or a minus, such as "PINS-out bit 2", which the
// later steps would take apart.
std::vector<Token> tokenize(const QString& line) {
    std::vector<Token> tokens;
    int i = 0;
    const int n = int(line.size());
    while (i < n) {
        const QChar c = line[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.column = i + 1;
        // A name of the log, ending where a word ends.
        bool matched = false;
        for (const KnownName& known : knownNames()) {
            const int length = int(known.text.size());
            if (i + length > n || QStringView(line).mid(i, length).compare(known.text, Qt::CaseInsensitive) != 0)
                continue;
            // With word characters on both sides of its end, the name would stop inside a longer
            // word: "door" is refused in "doors", while "B4" is found in "B4>3".
            if (i + length < n && isWordChar(line[i + length]) && isWordChar(line[i + length - 1]))
                continue;
            t.kind = Token::Kind::Name;
            t.text = line.mid(i, length);
            t.value = known.value;
            t.value.name = known.text;
            i += length;
            matched = true;
            break;
        }
        if (matched) {
            tokens.push_back(t);
            continue;
        }
        // A minus right after a comparison is a negative number: "sub-mode = -1".
        const bool negative = c == QLatin1Char('-') && i + 1 < n && line[i + 1].isDigit() && !tokens.empty() &&
                              tokens.back().kind == Token::Kind::Symbol;
        if (c.isDigit() || negative) {
            const int sign = negative ? -1 : 1;
            if (negative)
                ++i;
            int end = i;
            bool ok = false;
            // "0x1F" gives 31. "0x" without digits leaves an empty text to convert, which fails
            // and ends in the error below.
            if (line.mid(i, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
                end = i + 2;
                while (end < n && (line[end].isDigit() || QStringLiteral("abcdefABCDEF").contains(line[end])))
                    ++end;
                t.number = double(line.mid(i + 2, end - i - 2).toLongLong(&ok, 16));
            } else {
                // Collects digits and points greedily, so "1.2.3" is taken whole, fails to convert
                // and appears whole in the message. In "40min" the number ends at the m and the
                // unit becomes a word of its own.
                while (end < n && (line[end].isDigit() || line[end] == QLatin1Char('.')))
                    ++end;
                t.number = line.mid(i, end - i).toDouble(&ok);
            }
            if (!ok || !std::isfinite(t.number))
                throw ParseFailure{t.column,
                                   QStringLiteral("\"%1\" is no number").arg(line.mid(t.column - 1, end - t.column + 1))};
            t.kind = Token::Kind::Number;
            t.number *= sign;
            // t.column still points at the minus of a negative number, so the text includes it.
            t.text = line.mid(t.column - 1, end - t.column + 1);
            i = end;
            tokens.push_back(t);
            continue;
        }
        if (isWordChar(c)) {
            int end = i;
            while (end < n && isWordChar(line[end]))
                ++end;
            t.kind = Token::Kind::Word;
            t.text = line.mid(i, end - i);
            i = end;
            // The position has already moved on, so a filler leaves no trace while later columns
            // still match the line.
            if (!isFiller(t.text))
                tokens.push_back(t);
            continue;
        }
        // The two-character signs have to stand first, or "<=" would be read as "<" followed by
        // "=".
        static const QStringList symbols = {QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("=="),
                                            QStringLiteral("!="), QStringLiteral("<"),  QStringLiteral(">"),
                                            QStringLiteral("="),  QStringLiteral("("),  QStringLiteral(")"),
                                            QStringLiteral(":"),  QStringLiteral(",")};
        t.kind = Token::Kind::Symbol;
        for (const QString& s : symbols)
            if (line.mid(i, s.size()) == s) {
                t.text = s;
                break;
            }
        if (t.text.isEmpty())
            throw ParseFailure{t.column, QStringLiteral("unexpected \"%1\"").arg(c)};
        i += int(t.text.size());
        tokens.push_back(t);
    }
    Token end;
    // One past the last character, so an error about something missing points behind the line.
    end.column = n + 1;
    tokens.push_back(end);
    return tokens;
}

// Gives the mode's number, which is its position in kWashModeNames, or -1 for another word.
int washModeByName(const QString& word) {
    for (std::size_t m = 0; m < kWashModeNames.size(); ++m)
        if (word.compare(QLatin1String(kWashModeNames[m]), Qt::CaseInsensitive) == 0)
            return int(m);
    return -1;
}

// Recursive descent over the tokens of one line, used for one rule and then dropped. c_ points to
// the condition being built; add(), constantNode() and valueNode() write through it, so they may
// run only while condition() or reachedCondition() has set it.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    Rule rule() {
        Rule r;
        // The first word picks the form of the rule. A line that starts with none of these words
        // is tried as a phase rule, which is why the message in phase() lists the other forms as
        // well.
        if (word("never") || word("always")) {
            // "never" is kept as Always with the condition negated, so the checker needs no case
            // of its own for it.
            const bool never = previous().text.compare(QLatin1String("never"), Qt::CaseInsensitive) == 0;
            r.kind = Rule::Kind::Always;
            r.condition = condition(never);
        } else if (word("within")) {
            r.seconds = duration();
            expectWord("of", "\"of\" after the time, as in \"within 1 s of door open\"");
            r.trigger = condition(false);
            separator();
            reaction(r);
        } else if (word("once") || word("when") || word("after")) {
            // The reaction stops at the first word it cannot use, which leaves "within" and the
            // time for the lines below.
            r.trigger = condition(false);
            separator();
            reaction(r);
            expectWord("within", "\"within\" and a time after the response, as in \"... within 2 min\"");
            r.seconds = duration();
        } else {
            phaseRule(r);
        }
        // Words left over are an error: in "always heater on off" the condition ends after "on",
        // and "off" is reported.
        if (peek().kind != Token::Kind::End)
            fail(peek().column, QStringLiteral("unexpected \"%1\" after the rule").arg(peek().text));
        return r;
    }

private:
    // Past the last token this gives End again, so looking ahead needs no bounds check by the
    // caller.
    const Token& peek(int ahead = 0) const { return tokens_[std::min(std::size_t(at_ + ahead), tokens_.size() - 1)]; }
    // Valid only after a token has been taken, as at_ must be above 0.
    const Token& previous() const { return tokens_[at_ - 1]; }
    const Token& next() {
        const Token& t = peek();
        if (t.kind != Token::Kind::End)
            ++at_;
        return t;
    }
    bool isWord(const Token& t, const char* w) const {
        return t.kind == Token::Kind::Word && t.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    // Takes the token only when it is this word, so callers can try alternatives one after the
    // other. symbol() works the same way.
    bool word(const char* w) {
        if (!isWord(peek(), w))
            return false;
        ++at_;
        return true;
    }
    bool symbol(const char* s) {
        if (peek().kind != Token::Kind::Symbol || peek().text != QLatin1String(s))
            return false;
        ++at_;
        return true;
    }
    [[noreturn]] void fail(int column, const QString& message) const { throw ParseFailure{column, message}; }
    QString found() const {
        return peek().kind == Token::Kind::End ? QStringLiteral("the end of the line")
                                               : QStringLiteral("\"%1\"").arg(peek().text);
    }
    void expectWord(const char* w, const char* what) {
        if (!word(w))
            fail(peek().column, QStringLiteral("expected %1, found %2").arg(QLatin1String(what), found()));
    }
    // A colon, a comma or nothing at all may stand between the parts of a rule; no error comes
    // from here.
    void separator() {
        if (!symbol(":"))
            symbol(",");
    }

    // Returns seconds: "40 min" gives 40 * 60 = 2400. The references to number and unit stay valid
    // across next(), because the token list does not change while parsing.
    double duration() {
        const Token& number = peek();
        if (number.kind != Token::Kind::Number)
            fail(number.column, QStringLiteral("expected a time such as 40 min or 1 s, found %1").arg(found()));
        next();
        const Token& unit = peek();
        static const struct {
            const char* name;
            double seconds;
        } units[] = {{"ms", 0.001}, {"s", 1},       {"sec", 1},      {"second", 1}, {"seconds", 1}, {"min", 60},
                     {"mins", 60},  {"minute", 60}, {"minutes", 60}, {"h", 3600},   {"hour", 3600}, {"hours", 3600}};
        // Units are compared as whole words, so "m" is not taken for "min" and the order of the
        // table does not matter.
        for (const auto& u : units)
            if (isWord(unit, u.name)) {
                next();
                return number.number * u.seconds;
            }
        fail(unit.column,
             QStringLiteral("expected a unit of time (ms, s, min, h) after %1, found %2").arg(number.text, found()));
    }

    // A phase: "any phase", or a wash mode by name with an optional sub-mode.
    void phase(Rule& r) {
        if (word("any")) {
            expectWord("phase", "\"phase\" after \"any\"");
            // The checker reads a negative mode as any phase and starts a new stretch at each
            // change of mode or sub-mode.
            r.washMode = -1;
            return;
        }
        const Token& mode = peek();
        const int m = mode.kind == Token::Kind::Word ? washModeByName(mode.text) : -1;
        if (m < 0)
            fail(mode.column, QStringLiteral("expected a rule: \"never\", \"always\", \"within\", \"once\", \"in\", a wash "
                                             "mode (Off, Drain, Rinse, Wash, HvyWash) or \"any phase\", found %1")
                                  .arg(found()));
        next();
        r.washMode = m;
        if (peek().kind == Token::Kind::Number) {
            const Token& sub = next();
            // The parser accepts fractions as numbers, so "Wash 2.5" has to be refused here,
            // before the cast would turn it into 2.
            if (sub.number != std::floor(sub.number) || sub.number < 0 || sub.number > 255)
                fail(sub.column, QStringLiteral("a sub-mode is a whole number from 0 to 255, not %1").arg(sub.text));
            r.subMode = int(sub.number);
        }
    }

    void phaseRule(Rule& r) {
        // Optional: "in Wash 3: heater on" and "Wash 3 heater on" give the same rule.
        word("in");
        phase(r);
        separator();
        if (word("lasts") || word("last")) {
            if (atLeastOrMost(r.kind, Rule::Kind::PhaseAtLeast, Rule::Kind::PhaseAtMost) == false)
                fail(peek().column,
                     QStringLiteral("expected \"at most\" or \"at least\" after \"lasts\", found %1").arg(found()));
            r.seconds = duration();
        } else if (word("reaches") || word("reach")) {
            r.kind = Rule::Kind::PhaseReaches;
            r.condition = reachedCondition();
        } else {
            r.kind = Rule::Kind::PhaseAlways;
            // "never" negates the condition; "always" may be written or left out without a
            // difference.
            const bool never = word("never");
            if (!never)
                word("always");
            r.condition = condition(never);
        }
    }

    // Takes both words or neither, and leaves kind as it was when it returns false, so the
    // caller's message points at the place where "at" was expected.
    bool atLeastOrMost(Rule::Kind& kind, Rule::Kind least, Rule::Kind most) {
        if (!isWord(peek(), "at"))
            return false;
        if (isWord(peek(1), "least"))
            kind = least;
        else if (isWord(peek(1), "most"))
            kind = most;
        else
            return false;
        at_ += 2;
        return true;
    }

    // "reaches temperature >= 60", or "reaches at least 60" for the temperature.
    Condition reachedCondition() {
        if (isWord(peek(), "at") && (isWord(peek(1), "least") || isWord(peek(1), "most"))) {
            const bool least = isWord(peek(1), "least");
            at_ += 2;
            const Token& number = peek();
            if (number.kind != Token::Kind::Number)
                fail(number.column, QStringLiteral("expected a temperature, found %1").arg(found()));
            next();
            // Builds by hand the three nodes that "temperature >= 60" would give, with "at most"
            // turning into <=.
            Condition c;
            c_ = &c;
            RuleValue t = registerValue(rule_known::kB0 + 4);
            t.name = QStringLiteral("temperature");
            const int left = valueNode(t);
            const int right = constantNode(number.number, number.column);
            c.root = std::int16_t(add({least ? RuleNode::Kind::GreaterEqual : RuleNode::Kind::LessEqual, 0, -1,
                                       std::int16_t(left), std::int16_t(right)}));
            c_ = nullptr;
            return c;
        }
        return condition(false);
    }

    // The two tokens are only looked at first. If no rise or fall follows the name, nothing has
    // been taken and the same tokens are read as a condition.
    void reaction(Rule& r) {
        // "temperature rises by 1" or a condition.
        if (peek().kind == Token::Kind::Name &&
            (isWord(peek(1), "rises") || isWord(peek(1), "falls") || isWord(peek(1), "rise") || isWord(peek(1), "fall"))) {
            r.kind = Rule::Kind::RespondChanges;
            r.changing = next().value;
            const bool falls = next().text.startsWith(QLatin1Char('f'), Qt::CaseInsensitive);
            expectWord("by", "\"by\" and an amount");
            const Token& amount = peek();
            if (amount.kind != Token::Kind::Number || amount.number <= 0 || amount.number != std::floor(amount.number) ||
                amount.number > 65535)
                fail(amount.column, QStringLiteral("expected a whole amount above 0, found %1").arg(found()));
            next();
            // The sign carries the direction: "falls by 3" is stored as -3 and "rises by 3" as 3.
            // Zero is refused above, so the checker can go by the sign alone.
            r.change = falls ? -int(amount.number) : int(amount.number);
            return;
        }
        r.kind = Rule::Kind::RespondHolds;
        r.condition = condition(false);
    }

    // Nodes are added children first, so a child's index is below its parent's and the tree cannot
    // loop. With negate a Not node goes on top and becomes the root.
    Condition condition(bool negate) {
        Condition c;
        c_ = &c;
        if (peek().kind == Token::Kind::End)
            fail(peek().column, QStringLiteral("expected a condition, found the end of the line"));
        const int body = orExpression();
        c.root = std::int16_t(negate ? add({RuleNode::Kind::Not, 0, -1, std::int16_t(body), -1}) : body);
        c_ = nullptr;
        return c;
    }

    int add(RuleNode node) {
        // Nodes refer to each other by std::int16_t, and this limit keeps the indexes in its
        // range. It also bounds how deep the checker's evaluation can go, since a long chain of
        // "or" nests to the left.
        if (c_->nodes.size() >= 4000)
            fail(peek().column, QStringLiteral("the condition is too long"));
        c_->nodes.push_back(node);
        return int(c_->nodes.size()) - 1;
    }
    int constantNode(double number, int column) {
        // Checked before the cast to std::int32_t, so that the cast is exact: 2.5 and 2147483648
        // are both refused.
        if (number != std::floor(number) || std::abs(number) > 2147483647.0)
            fail(column, QStringLiteral("the registers hold whole numbers; %1 is none").arg(number));
        RuleNode n;
        n.kind = RuleNode::Kind::Constant;
        n.constant = std::int32_t(number);
        return add(n);
    }
    int valueNode(const RuleValue& value) {
        auto& values = c_->values;
        auto found = std::find(values.begin(), values.end(), value);
        // A value read twice is listed once: "temperature > 20 and temperature < 60" has one entry
        // that two nodes share. found is set anew after push_back, which may move the elements.
        if (found == values.end()) {
            values.push_back(value);
            found = values.end() - 1;
        }
        c_->needs |= ruleValueNeeds(value);
        RuleNode n;
        n.kind = RuleNode::Kind::Value;
        n.value = std::int16_t(found - values.begin());
        return add(n);
    }

    // "or" binds weakest, then "and", then "not": "A or B and C" means A or (B and C). The loops
    // join from the left, so "A or B or C" becomes (A or B) or C.
    int orExpression() {
        int left = andExpression();
        while (word("or"))
            left = add({RuleNode::Kind::Or, 0, -1, std::int16_t(left), std::int16_t(andExpression())});
        return left;
    }
    int andExpression() {
        int left = notExpression();
        while (word("and"))
            left = add({RuleNode::Kind::And, 0, -1, std::int16_t(left), std::int16_t(notExpression())});
        return left;
    }
    int notExpression() {
        // Covers the comparison after it but stops at "and": "not temperature > 75 and heater on"
        // means (not temperature > 75) and heater on. depth_ counts the "not"s and brackets open
        // at this point, to limit the recursion.
        if (word("not")) {
            if (++depth_ > kMaxDepth)
                fail(previous().column, QStringLiteral("the condition nests too deep"));
            const int inner = notExpression();
            --depth_;
            return add({RuleNode::Kind::Not, 0, -1, std::int16_t(inner), -1});
        }
        if (symbol("(")) {
            if (++depth_ > kMaxDepth)
                fail(previous().column, QStringLiteral("the condition nests too deep"));
            // Brackets leave no node of their own; they only decide which expression becomes the
            // child.
            const int inner = orExpression();
            --depth_;
            if (!symbol(")"))
                fail(peek().column, QStringLiteral("expected \")\", found %1").arg(found()));
            return inner;
        }
        const int column = peek().column;
        const int left = operand();
        if (const auto op = comparison()) {
            const int right = operand();
            return add({*op, 0, -1, std::int16_t(left), std::int16_t(right)});
        }
        // A name alone, or with a state: "heater on", "door closed", "Wrly off".
        if (c_->nodes[std::size_t(left)].kind != RuleNode::Kind::Value)
            fail(column, QStringLiteral("a number alone is no condition: compare it with a name, as in \"temperature > 75\""));
        // These words go with whatever name stands before them and add no node: the value itself
        // counts as true when it is not 0. The words in the next list wrap it in a Not.
        for (const char* on : {"on", "lit", "high", "set", "open", "true"})
            if (word(on))
                return left;
        for (const char* off : {"off", "low", "clear", "closed", "false", "unlit"})
            if (word(off))
                return add({RuleNode::Kind::Not, 0, -1, std::int16_t(left), -1});
        return left;
    }
    // Takes nothing when no comparison follows, which lets notExpression() go on to the state
    // words.
    std::optional<RuleNode::Kind> comparison() {
        using K = RuleNode::Kind;
        if (symbol("<="))
            return K::LessEqual;
        if (symbol(">="))
            return K::GreaterEqual;
        if (symbol("==") || symbol("="))
            return K::Equal;
        if (symbol("!="))
            return K::NotEqual;
        if (symbol("<") || word("below"))
            return K::Less;
        if (symbol(">") || word("above"))
            return K::Greater;
        if (isWord(peek(), "at") && isWord(peek(1), "least")) {
            at_ += 2;
            return K::GreaterEqual;
        }
        if (isWord(peek(), "at") && isWord(peek(1), "most")) {
            at_ += 2;
            return K::LessEqual;
        }
        return std::nullopt;
    }
    int operand() {
        const Token& t = peek();
        if (t.kind == Token::Kind::Name) {
            next();
            return valueNode(t.value);
        }
        if (t.kind == Token::Kind::Number) {
            next();
            return constantNode(t.number, t.column);
        }
        if (t.kind == Token::Kind::Word) {
            // The name of a wash mode stands for its number, so "wash mode = Wash" compares B6
            // with a constant.
            if (const int m = washModeByName(t.text); m >= 0) {
                next();
                return constantNode(m, t.column);
            }
            fail(t.column, QStringLiteral("unknown name \"%1\": a column of the log (B4, W0, heating, door open, flag7 "
                                          "Hrly, wash mode, sub-mode, PINS-out bit 2) or a flag's name (Hrly)")
                               .arg(t.text));
        }
        fail(t.column, QStringLiteral("expected a name or a number, found %1").arg(found()));
    }

    static constexpr int kMaxDepth = 50;  // brackets and "not"s inside each other
    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    Condition* c_ = nullptr;
    int depth_ = 0;
};

// Adds what is not listed yet, in order of first appearance, so a value in both the trigger and
// the condition is reported once.
void collectValues(std::vector<RuleValue>& into, const Condition& c) {
    for (const RuleValue& v : c.values)
        if (std::find(into.begin(), into.end(), v) == into.end())
            into.push_back(v);
}

}  // namespace

std::int32_t ruleValueOf(const RuleValue& value, const RegisterImage& image) {
    const auto reg = [&image](int r) -> std::int32_t {
        return r < rule_known::kB0   ? image.portBytes[std::size_t(r)]
               : r < rule_known::kW0 ? image.regBytes[std::size_t(r - rule_known::kB0)]
                                     : image.regWords[std::size_t(r - rule_known::kW0)];
    };
    switch (value.kind) {
    case RuleValue::Kind::Register:
        return reg(value.reg);
    case RuleValue::Kind::Bit:
        // With B4 = 20, binary 10100, bit 2 gives 20 >> 2 = 5 and 5 & 1 = 1.
        return (reg(value.reg) >> value.bit) & 1;
    case RuleValue::Kind::Heater:
        return heaterOn(image) ? 1 : 0;
    case RuleValue::Kind::Door:
        return doorOpen(image) ? 1 : 0;
    case RuleValue::Kind::SubMode:
        // In a mode below Wash the result is -1, so "sub-mode = 0" does not hold there even when
        // B7 is 0.
        return image.regBytes[6] >= kFirstWashingMode ? image.regBytes[7] : -1;
    }
    return 0;
}

std::uint32_t ruleValueNeeds(const RuleValue& value) {
    switch (value.kind) {
    case RuleValue::Kind::Register:
    case RuleValue::Kind::Bit:
        // One bit per register number. A single bit of a register needs the whole column.
        return 1u << value.reg;
    case RuleValue::Kind::Heater:
        return rule_known::kHeater;
    case RuleValue::Kind::Door:
        return rule_known::kDoor;
    case RuleValue::Kind::SubMode:
        // B6 is needed too, because the mode decides whether B7 counts.
        return 1u << (rule_known::kB0 + 6) | 1u << (rule_known::kB0 + 7);
    }
    return 0;
}

bool RuleSet::parse(const QString& text, RuleSet& rules, RuleError& error) {
    // Earlier rules are dropped first. After a failure the set holds those parsed before the
    // failing line, so only a return of true means it is complete.
    rules.rules_.clear();
    // An editor's byte order mark is no part of the first rule.
    const QStringList lines = (text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Only the end of the line is cut, here and above. Leading blanks stay until the tokens
        // are made, so that error columns match the text as written.
        if (const qsizetype hash = line.indexOf(QLatin1Char('#')); hash >= 0)
            line.truncate(hash);
        if (line.trimmed().isEmpty())
            continue;
        try {
            Parser parser(tokenize(line));
            Rule r = parser.rule();
            r.line = i + 1;
            r.text = line.trimmed();
            // Trigger, changing value, condition: this order fixes the index of each value in the
            // checker's snapshots and in the reports.
            collectValues(r.values, r.trigger);
            if (r.kind == Rule::Kind::RespondChanges &&
                std::find(r.values.begin(), r.values.end(), r.changing) == r.values.end())
                r.values.push_back(r.changing);
            collectValues(r.values, r.condition);
            rules.rules_.push_back(std::move(r));
        } catch (const ParseFailure& failure) {
            // The first error ends the parse; later lines are not looked at.
            error = {i + 1, failure.column, failure.message};
            return false;
        }
    }
    // An empty set is an error, as it would otherwise pass a run without judging anything.
    if (rules.rules_.empty()) {
        error = {1, 1, QStringLiteral("no rules: every line is blank or a comment")};
        return false;
    }
    return true;
}

}  // namespace vantor::core
