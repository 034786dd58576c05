// The runs drawn on one phase-aligned time axis with vantor-plot's drawing: each aligned
// phase stretched to one width, the reference as the timeline draws a run, the new run over
// it dashed and hatched (against several references, the new run over their band), the
// findings marked where they happen.
#pragma once

#include "compare_report.h"
#include "plot_render.h"

namespace vantor {

// Seconds of the drawn axis each aligned phase is stretched to.
inline constexpr double kPhaseSlotSeconds = 100;

// A run with its times moved onto the aligned axis: its phase k of the alignment's step s
// runs from s * kPhaseSlotSeconds to (s + 1) * kPhaseSlotSeconds. reference: which run of
// the comparison data is.
PlotData alignedRun(const PlotData& data, const RunComparison& comparison, bool reference);

// Where the picture's parts go on a canvas of this size: the timeline's layout, its header a
// legend row taller for the new run's marks.
PlotLayout comparisonLayout(const std::vector<Lane>& lanes, QSizeF size);

// Writes the picture to an .svg or .png. False with a message in error. With several
// references, reference is not drawn (it may be empty): the references' temperature curves
// are drawn as a band, their envelope temperatureTolerance wider, and the new run over it.
bool exportComparison(const QString& path, const PlotData& reference, const PlotData& run, const RunComparison& comparison,
                      const RunNames& names, const ExportOptions& options, const Tolerance& temperatureTolerance,
                      QString& error);

}  // namespace vantor
