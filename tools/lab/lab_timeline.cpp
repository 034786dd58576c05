/*
 * Draws a records file as an SVG document held in memory. The file is loaded into plot data,
 * arranged in lanes and laid out for a fixed size, then painted over its whole range through a
 * generator that writes into the caller's byte array.
 */
#include "lab_timeline.h"

#include "plot_lanes.h"
#include "plot_load.h"
#include "plot_render.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>

namespace vantor {

bool LabTimeline::svg(const QString& path, const QString& title, QByteArray& out, QString& error) {
    PlotData data;
    QStringList warnings;
    if (!loadCapture(path, data, error, warnings))
        return false;
    const std::vector<Lane> lanes = buildLanes(data, LaneOptions{});
    const QSize size(kWidth, kHeight);
    const PlotLayout layout(lanes, QSizeF(size));
    // Cleared only once the capture has loaded, so a failed load leaves out as it was.
    out.clear();
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(title);
    generator.setDescription(QStringLiteral("Timeline drawn by vantor-log"));
    QPainter painter;
    if (!painter.begin(&generator)) {
        error = QStringLiteral("cannot draw the timeline");
        return false;
    }
    drawPlot(painter, data, lanes, layout, wholeRange(data), PlotText{title});
    // Ending the painter completes the SVG in the buffer, so it has to come before the return.
    painter.end();
    return true;
}

}  // namespace vantor
