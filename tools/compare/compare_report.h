// A comparison as a person reads it, and as a machine does.
#pragma once

#include "run_comparison.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vantor {

struct RunNames {
    QString reference, run;  // the inputs, as given; with several references, reference says how many
    QStringList references;  // every reference run, as named
};

// The phases in order with both runs' figures, findings marked with "!", then the findings;
// with several references, each figure's envelope and margin beside the new run's.
QString textReport(const RunComparison& comparison, const RunNames& names, const Tolerances& tolerances);
// One JSON object: "agree", "tolerances", "phases" (each with both runs' figures) and "findings".
QByteArray jsonReport(const RunComparison& comparison, const RunNames& names, const Tolerances& tolerances);

}  // namespace vantor
