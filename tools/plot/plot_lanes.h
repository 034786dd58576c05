// The timeline's lanes: which traces are drawn, how, and how their values read at a time.
#pragma once

#include "appliance_status.h"
#include "plot_data.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

namespace vantor {

// The monitor's flag bar: lit flags show cyan on the red bar.
inline const QColor kFlagLitCyan = QColor::fromRgb(vantor::core::kFlagLitRgb);
inline const QColor kFlagBarRed = QColor::fromRgb(vantor::core::kFlagBarRgb);

enum class LaneKind { Line, Steps, Bar };

struct Lane {
    QString title;  // "Temperature", "Wash mode", "Wrly", "B5"
    QString unit;   // shown beside the title and the values: "°C", "min"
    LaneKind kind = LaneKind::Steps;
    const Trace* trace = nullptr;
    const Trace* shade = nullptr;  // spans shaded under a line: the heater
    QString shadeText;             // what the shade means at the cursor: "heater on"
    QStringList valueNames;        // names of the values 0, 1, ...: the wash modes
    QString onText = QStringLiteral("on"), offText = QStringLiteral("off");
    QColor barColour;
    double weight = 1.0;          // share of the height
    std::int32_t lo = 0, hi = 1;  // value range of a line or step lane
};

struct LaneOptions {
    bool unnamedFlags = false;   // also the flags the monitor calls "n/a"
    std::vector<int> registers;  // extra lanes, by register index (see reg)
};

// Temperature, wash mode, sub-mode, minutes, loops, the flags, the door, then the
// registers asked for, in that order.
std::vector<Lane> buildLanes(const PlotData& data, const LaneOptions& options);

// A lane's value at time t as the cursor reads it, e.g. "45 °C, heater on", "Wash", "on";
// "no data" where the capture has none.
QString valueText(const Lane& lane, double t);

struct CursorValue {
    QString lane;
    QString value;
};
std::vector<CursorValue> cursorValues(const std::vector<Lane>& lanes, double t);

// Time on the axis: h:mm:ss from the start, or clock time of day, with tenths when step
// (the spacing of the labels) is below a second.
QString timeText(const PlotData& data, double t, double step = 1.0);
// A length of time as h:mm:ss, with tenths if asked.
QString durationText(double seconds, bool tenths = false);
// "Line time (h:mm:ss)" and the like.
QString timeAxisTitle(const PlotData& data);

}  // namespace vantor
