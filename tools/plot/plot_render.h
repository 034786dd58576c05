// Draws the timeline with QPainter: the same drawing for the window, SVG and PNG.
#pragma once

#include "plot_lanes.h"
#include "plot_metrics.h"

#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vantor {

// The part of the time axis on show.
struct TimeRange {
    double t0 = 0;
    double t1 = 1;
    double span() const { return t1 - t0; }
};

// The whole capture, with a little room so a single packet still has a width.
TimeRange wholeRange(const PlotData& data);

// Where everything goes on a canvas of this size (logical pixels); a taller header holds a
// second row of the legend.
class PlotLayout {
public:
    PlotLayout(const std::vector<Lane>& lanes, QSizeF size, double headerHeight = kHeaderHeight);

    QSizeF size;
    QRectF header;              // title and legend
    QRectF plotArea;            // the lanes' common time extent, all lanes high
    std::vector<QRectF> lanes;  // one per lane, inside plotArea
    QRectF axis;                // time labels and axis title

    double timeToX(double t, const TimeRange& range) const;
    double xToTime(double x, const TimeRange& range) const;
    // Index of the lane at y, -1 outside them.
    int laneAt(double y) const;
};

// A label under the axis at time t, for an axis that is not of clock or line time.
struct AxisMark {
    double t = 0;
    QString label;
};

struct PlotText {
    PlotText(QString heading = {}) : title(std::move(heading)) {}  // a title alone, as most drawings have

    QString title;                    // first line of the header: what was drawn
    QString summary;                  // right of the title; empty: the packets and the times shown
    std::vector<AxisMark> axisMarks;  // when given, the axis's grid and labels instead of times
    QString axisTitle;                // empty: what the time axis counts
    QString overlayName;              // a run drawn with drawOverlay, named in the legend's second row
};

// Draws everything; cursor, when given, as a line with each lane's value beside it.
void drawPlot(QPainter& painter, const PlotData& data, const std::vector<Lane>& lanes, const PlotLayout& layout,
              const TimeRange& range, const PlotText& text, std::optional<double> cursor = std::nullopt);

// Draws a second run's traces over a plot drawn with drawPlot on the same layout and range,
// told apart without colour: dashed black lines and steps, hatched bars in the lower half of
// each bar lane, the heater's spans as a hatched strip along the temperature lane's foot.
void drawOverlay(QPainter& painter, const PlotData& data, const std::vector<Lane>& lanes, const PlotLayout& layout,
                 const TimeRange& range);

struct ExportOptions {
    QSize size{1600, 1000};  // pixels of the PNG, and the SVG's view box
    int dpi = 96;            // the drawing is scaled by dpi / 96, so more dots give sharper print
};

// Image sizes and resolutions drawn: a PNG of the largest holds 400 MB while it is drawn.
inline constexpr int kMinSide = 200, kMaxSide = 10000, kMinDpi = 24, kMaxDpi = 2400;
// Why these options cannot be drawn, or empty.
QString exportOptionsProblem(const ExportOptions& options);
// The words of --output, --size and --dpi as a drawing program takes them (nullopt: not
// given) into options: why they cannot be drawn, or empty.
QString readExportArguments(const std::optional<QString>& output, const std::optional<QString>& size,
                            const std::optional<QString>& dpi, ExportOptions& options);

// Writes an .svg or a .png, chosen by the file's suffix. False with a message in error.
// Writes whatever draw paints on a canvas of the logical size it is given to an .svg or a
// .png, as exportPlot does. False with a message in error.
bool exportDrawing(const QString& path, const QString& title, const ExportOptions& options,
                   const std::function<void(QPainter&, QSizeF)>& draw, QString& error);

bool exportPlot(const QString& path, const PlotData& data, const std::vector<Lane>& lanes, const TimeRange& range,
                const PlotText& text, const ExportOptions& options, QString& error);

}  // namespace vantor
