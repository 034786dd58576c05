// A rules file read for vantor-check, vantor-log --rules and vantor-plot --rules.
#pragma once

#include "rule_set.h"

#include <QString>

namespace vantor {

// Reads and parses the rules at path. False with a message in error: why the file cannot be
// read, or FILE:LINE:COLUMN: what is wrong with the first bad rule.
bool readRulesFile(const QString& path, vantor::core::RuleSet& rules, QString& error);

}  // namespace vantor
