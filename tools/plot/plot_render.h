// Draws the timeline with QPainter: the same drawing for the window, SVG and PNG.
#pragma once

#include "plot_lanes.h"

#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>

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

// Where everything goes on a canvas of this size (logical pixels).
class PlotLayout {
public:
    PlotLayout(const std::vector<Lane>& lanes, QSizeF size);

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

struct PlotText {
    QString title;  // first line of the header: what was drawn
};

// Draws everything; cursor, when given, as a line with each lane's value beside it.
void drawPlot(QPainter& painter, const PlotData& data, const std::vector<Lane>& lanes, const PlotLayout& layout,
              const TimeRange& range, const PlotText& text, std::optional<double> cursor = std::nullopt);

struct ExportOptions {
    QSize size{1600, 1000};  // pixels of the PNG, and the SVG's view box
    int dpi = 96;            // the drawing is scaled by dpi / 96, so more dots give sharper print
};

// Image sizes and resolutions drawn: a PNG of the largest holds 400 MB while it is drawn.
inline constexpr int kMinSide = 200, kMaxSide = 10000, kMinDpi = 24, kMaxDpi = 2400;
// Why these options cannot be drawn, or empty.
QString exportOptionsProblem(const ExportOptions& options);

// Writes an .svg or a .png, chosen by the file's suffix. False with a message in error.
bool exportPlot(const QString& path, const PlotData& data, const std::vector<Lane>& lanes, const TimeRange& range,
                const PlotText& text, const ExportOptions& options, QString& error);

}  // namespace vantor
