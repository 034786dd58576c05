// The timeline's fixed measures, in logical pixels: shared by the layout and the painter.
#pragma once

namespace vantor {

inline constexpr double kLeftMargin = 150, kRightMargin = 18, kHeaderHeight = 56, kAxisHeight = 48, kLaneGap = 5;
inline constexpr double kLabelSpacing = 110;  // between time labels, at least
// The state's marks: a strip at the foot of the header, just above the lanes.
inline constexpr double kEventStripHeight = 10;
// A row of the legend.
inline constexpr double kLegendRowHeight = 18;

}  // namespace vantor
