// A comparison as JUnit XML: one test case per phase of the lined-up runs, failing with the
// report's findings, so a CI server shows a night's runs as test results.
#pragma once

#include "compare_report.h"

#include <QByteArray>

namespace vantor {

QByteArray junitReport(const RunComparison& comparison, const RunNames& names);

}  // namespace vantor
