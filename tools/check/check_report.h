// Judged runs as a person reads them, and as JUnit XML for a CI server.
#pragma once

#include "run_judgement.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace vantor {

// Per run, each rule: holds, BROKEN or undecided, and under it each violation with its first
// and last packet, their times and the values of the rule's names.
QString checkTextReport(const vantor::core::RuleSet& rules, const std::vector<JudgedRun>& runs);
// One suite per run, one test case per rule; a broken rule fails with the report's words.
QByteArray checkJunitReport(const vantor::core::RuleSet& rules, const std::vector<JudgedRun>& runs);

// One finding in the report's words: "packets 120-134 (... to ...): 15 packets; temperature 76 to 77".
QString findingText(const vantor::core::Rule& rule, const vantor::core::RuleFinding& finding, const JudgedRun& run);

}  // namespace vantor
