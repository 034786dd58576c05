// A rules file with any contents, and, when it reads, packets with any bytes judged by it:
// a bad rule is an error inside its line, never a crash or a hang, and the checker's counts
// agree with its findings.
//
// The input up to the first NUL is the rules; after it, each 21 bytes are a packet: 3 port
// bytes, 14 registers, 1 step of time (tenths of a second, 255: a gap instead) and 3 bytes of
// what the packet carries.
#include "check.h"
#include "rule_checker.h"
#include "rule_set.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const QString text = QString::fromUtf8(input.data(), qsizetype(std::min(nul, input.size())));
    vantor::core::RuleSet rules;
    vantor::core::RuleError error;
    if (!vantor::core::RuleSet::parse(text, rules, error)) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        FUZZ_CHECK(error.line >= 1 && error.line <= lines.size());
        FUZZ_CHECK(error.column >= 1 && error.column <= lines[error.line - 1].size() + 1);
        FUZZ_CHECK(!error.message.isEmpty());
        return 0;
    }
    FUZZ_CHECK(!rules.empty());
    if (nul == std::string_view::npos)
        return 0;
    vantor::core::RuleChecker checker(rules);
    vantor::core::RulePacket p;
    constexpr std::size_t kPacket = 21;
    for (std::size_t at = nul + 1; at + kPacket <= size; at += kPacket) {
        const std::uint8_t* b = data + at;
        if (b[17] == 255) {
            checker.gap();
            continue;
        }
        std::memcpy(p.image.portBytes.data(), b, 3);
        std::memcpy(p.image.regBytes.data(), b + 3, 14);
        vantor::core::assembleWords(p.image);
        p.time += b[17] / 10.0;
        p.known = (std::uint32_t(b[18]) | std::uint32_t(b[19]) << 8 | std::uint32_t(b[20]) << 16 |
                   std::uint32_t(b[18] & 3) << 24) &
                  vantor::core::rule_known::kEverything;
        ++p.number;
        checker.packet(p);
    }
    checker.finish();
    FUZZ_CHECK(checker.outcomes().size() == rules.rules().size());
    for (const vantor::core::RuleOutcome& o : checker.outcomes()) {
        FUZZ_CHECK(o.findings.size() + o.unlisted == o.broken + o.undecided);
        for (const vantor::core::RuleFinding& f : o.findings)
            FUZZ_CHECK(f.first.packet <= f.last.packet || f.last.packet == 0);
    }
    return 0;
}
