/*
 * Describes a PlotData as a list of lanes to draw, and words the values and times shown with them.
 * buildLanes fixes the order: temperature, wash mode and its companions, the flags, the door, then
 * the extra registers asked for. Each lane points at a trace inside the PlotData instead of
 * copying it, so the data must outlive the lanes and stay where it is. cursorValues and valueText
 * read those traces at one moment; timeText and durationText turn axis positions into text.
 */
#include "plot_lanes.h"

#include "appliance_status.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace vantor {

namespace {

constexpr double kLineWeight = 4.0, kStepWeight = 1.7, kBarWeight = 0.75;

void setRange(Lane& lane) {
    if (!lane.trace || lane.trace->empty())
        return;
    // The range is only ever widened: what the lane already holds in lo and hi stays inside it,
    // and an empty trace leaves both as they were.
    const auto [lo, hi] = std::minmax_element(lane.trace->v.begin(), lane.trace->v.end());
    lane.lo = std::min(*lo, lane.lo);
    lane.hi = std::max(*hi, lane.hi);
}

Lane stepLane(QString title, QString unit, const Trace& trace) {
    Lane lane;
    lane.title = std::move(title);
    lane.unit = std::move(unit);
    lane.kind = LaneKind::Steps;
    // Keeps the address, so trace must be a member of the data and not a temporary.
    lane.trace = &trace;
    lane.weight = kStepWeight;
    setRange(lane);
    return lane;
}

}  // namespace

std::vector<Lane> buildLanes(const PlotData& data, const LaneOptions& options) {
    std::vector<Lane> lanes;

    Lane temperature;
    temperature.title = QStringLiteral("Temperature");
    temperature.unit = QStringLiteral("°C");
    temperature.kind = LaneKind::Line;
    temperature.trace = &data.temperature();
    temperature.shade = &data.heating();
    temperature.shadeText = QStringLiteral("heater on");
    temperature.weight = kLineWeight;
    // Starts reversed so that the first reading replaces both ends, and no default value stretches
    // the axis. If there are no readings the ends stay reversed, which the check after setRange
    // turns into 0 to 100.
    temperature.lo = std::numeric_limits<std::int32_t>::max();
    temperature.hi = std::numeric_limits<std::int32_t>::min();
    setRange(temperature);
    if (temperature.lo > temperature.hi)
        temperature.lo = 0, temperature.hi = 100;
    // Whole tens, and at least ten degrees, so the axis has round labels.
    temperature.lo = static_cast<std::int32_t>(std::floor(temperature.lo / 10.0) * 10);
    // Readings from 23 to 47 give 20 to 50. A steady 40 would give 40 to 40, so the minimum span
    // makes it 40 to 50.
    temperature.hi = std::max(temperature.lo + 10, static_cast<std::int32_t>(std::ceil(temperature.hi / 10.0) * 10));
    lanes.push_back(temperature);

    Lane mode = stepLane(QStringLiteral("Wash mode"), {}, data.washMode());
    // The position in the list is the mode number, which valueText uses as its index.
    for (const char* name : vantor::core::kWashModeNames)
        mode.valueNames << QString::fromLatin1(name);
    // Leaves room for every named mode, so the scale does not depend on which ones the capture
    // reached.
    mode.hi = std::max<std::int32_t>(mode.hi, static_cast<std::int32_t>(vantor::core::kWashModeNames.size()) - 1);
    mode.weight = kStepWeight * 1.3;
    lanes.push_back(mode);
    lanes.push_back(stepLane(QStringLiteral("Sub-mode"), {}, data.registerTrace(reg::kB0 + 7)));
    lanes.push_back(stepLane(QStringLiteral("Minutes"), QStringLiteral("min"), data.registerTrace(reg::kB0 + 8)));
    lanes.push_back(stepLane(QStringLiteral("Loops"), {}, data.registerTrace(reg::kB0 + 9)));

    for (int k = 0; k < 16; ++k) {
        const QString name = QString::fromLatin1(vantor::core::kFlagNames[k]);
        const bool unnamed = name == QLatin1String("n/a");
        if (unnamed && !options.unnamedFlags)
            continue;
        // Skipped flags make a lane's place in the list differ from its flag number; k still picks
        // the trace, and in the title it tells unnamed flags apart.
        Lane flag;
        flag.title = unnamed ? QStringLiteral("n/a (flag %1)").arg(k) : name;
        flag.kind = LaneKind::Bar;
        flag.trace = &data.flag(k);
        flag.barColour = kFlagLitCyan;
        flag.weight = kBarWeight;
        lanes.push_back(flag);
    }

    Lane door;
    door.title = QStringLiteral("Door");
    door.kind = LaneKind::Bar;
    door.trace = &data.door();
    door.onText = QStringLiteral("open");
    door.offText = QStringLiteral("closed");
    door.barColour = QColor(0x99, 0x99, 0x99);
    door.weight = kBarWeight * 1.3;
    lanes.push_back(door);

    // registerTrace indexes without a check, so these must be register numbers from 0 to 23.
    for (const int r : options.registers)
        lanes.push_back(stepLane(registerName(r), {}, data.registerTrace(r)));
    return lanes;
}

QString valueText(const Lane& lane, double t) {
    // There is no value before the trace's first point, nor in a trace whose column was never
    // supplied.
    const auto value = lane.trace ? lane.trace->valueAt(t) : std::nullopt;
    if (!value)
        return QStringLiteral("no data");
    QString text;
    if (lane.kind == LaneKind::Bar) {
        text = *value ? lane.onText : lane.offText;
    } else if (*value >= 0 && *value < lane.valueNames.size()) {
        text = lane.valueNames[*value];
    } else {
        // Also reached by a value beyond the list of names, which then shows as its plain number.
        text = QString::number(*value);
        if (!lane.unit.isEmpty())
            text += QLatin1Char(' ') + lane.unit;
    }
    // For the temperature this gives a text such as "45 °C, heater on".
    if (lane.shade)
        if (const auto shaded = lane.shade->valueAt(t); shaded && *shaded)
            text += QStringLiteral(", ") + lane.shadeText;
    return text;
}

std::vector<CursorValue> cursorValues(const std::vector<Lane>& lanes, double t) {
    std::vector<CursorValue> values;
    values.reserve(lanes.size());
    for (const auto& lane : lanes)
        values.push_back({lane.title, valueText(lane, t)});
    return values;
}

QString timeText(const PlotData& data, double t, double step) {
    // step is in seconds: tenths appear once it is below one.
    const bool tenths = step < 1.0;
    if (data.timeKind == TimeKind::Clock) {
        // Rounded to what is shown first, so 09:59:59.96 reads 10:00:00.0, not 09:59:59.10.
        const qint64 unit = tenths ? 100 : 1000;
        const qint64 ms = data.clockOriginMs + std::llround(t * 1000.0);
        // Adding half a unit before the division rounds. For 09:59:59.96 that is 35999960 + 50,
        // divided by 100: 360000 tenths, or 10:00:00.0. In tenths, the last digit of units is the
        // one after the point.
        const qint64 units = (ms + unit / 2) / unit;
        // The origin holds the wall time as written, so it is read back without a zone.
        const QString text = QDateTime::fromMSecsSinceEpoch(units * unit, Qt::UTC).toString(QStringLiteral("HH:mm:ss"));
        return tenths ? text + QStringLiteral(".%1").arg(units % 10) : text;
    }
    return durationText(t, tenths);
}

QString durationText(double seconds, bool tenths) {
    const bool negative = seconds < 0;
    // Rounds once, to tenths, and takes every part from that total, so a carry reaches the
    // minutes: 59.96 becomes 600 tenths and reads 0:01:00. The sign is set aside first, so the
    // divisions see no negative number.
    const qint64 tenthsTotal = std::llround(std::abs(seconds) * 10.0);
    const qint64 whole = tenthsTotal / 10;
    // Hours are not wrapped at a day: 90000 seconds read 25:00:00.
    QString text = QStringLiteral("%1%2:%3:%4")
                       .arg(negative ? QStringLiteral("-") : QString())
                       .arg(whole / 3600)
                       .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(whole % 60, 2, 10, QLatin1Char('0'));
    if (tenths)
        text += QStringLiteral(".%1").arg(tenthsTotal % 10);
    return text;
}

QString timeAxisTitle(const PlotData& data) {
    switch (data.timeKind) {
    case TimeKind::Clock:
        return QStringLiteral("Clock time (hh:mm:ss)");
    case TimeKind::Estimated:
        return QStringLiteral("Time estimated from the packet count at 4800 baud (h:mm:ss)");
    case TimeKind::Line:
        // Leaves the switch for the return below, which also gives the function a result on every
        // path.
        break;
    }
    return QStringLiteral("Line time since the capture began, 4800 baud (h:mm:ss)");
}

}  // namespace vantor
