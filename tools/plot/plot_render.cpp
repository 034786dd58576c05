/*
 * Turns a run of samples into a picture: space is divided into lanes, times are mapped to x and
 * back, and the parts are painted in a fixed order. PlotLayout holds the geometry, and a
 * PlotPainter made for each call does the drawing from that layout and a TimeRange. The export
 * path checks the options, draws through a callback into memory as SVG or PNG, and only then
 * replaces the file on disk. Export sizes are in pixels while the callback works in logical units
 * of 1/96 inch, so the same drawing code serves any resolution.
 */
#include "plot_render.h"

#include "file_replace.h"
#include "plot_metrics.h"
#include "plot_painter.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

namespace vantor {

TimeRange wholeRange(const PlotData& data) {
    // An empty run still gets a span above zero, so the time axis can be drawn without data.
    if (data.samples() == 0)
        return {0, 60};
    // A lone packet still gets a width.
    return {data.start(), std::max(data.end(), data.start() + 10 * kPacketSeconds)};
}

// Lanes share the height left after one gap each, in proportion to weight: with 400 left, weights
// 1 and 3 get 100 and 300. The first lane starts half a gap down, which leaves the other half
// below the last one.
PlotLayout::PlotLayout(const std::vector<Lane>& laneList, QSizeF canvas, double headerHeight) : size(canvas) {
    header = QRectF(0, 0, size.width(), headerHeight);
    axis = QRectF(kLeftMargin, size.height() - kAxisHeight, std::max(1.0, size.width() - kLeftMargin - kRightMargin),
                  kAxisHeight);
    plotArea = QRectF(kLeftMargin, headerHeight, axis.width(), std::max(1.0, axis.top() - headerHeight));
    double weights = 0;
    for (const auto& lane : laneList)
        weights += lane.weight;
    const double gaps = kLaneGap * double(laneList.size());
    const double unit = weights > 0 ? std::max(0.0, plotArea.height() - gaps) / weights : 0;
    double y = plotArea.top() + kLaneGap / 2;
    for (const auto& lane : laneList) {
        // The floor keeps a lane from vanishing when the gaps use up the plot area and unit is 0.
        const double h = std::max(4.0, lane.weight * unit);
        lanes.emplace_back(plotArea.left(), y, plotArea.width(), h);
        y += h + kLaneGap;
    }
}

// Not clamped: a time outside the range lands outside plotArea. With plotArea from x 50, 500 wide,
// and a range of 100 to 200, t = 150 gives 50 + 0.5 * 500 = 300. An empty range counts as 1 second
// long to avoid dividing by zero.
double PlotLayout::timeToX(double t, const TimeRange& range) const {
    const double span = range.span() > 0 ? range.span() : 1;
    return plotArea.left() + (t - range.t0) / span * plotArea.width();
}

double PlotLayout::xToTime(double x, const TimeRange& range) const {
    return range.t0 + (x - plotArea.left()) / std::max(1.0, plotArea.width()) * range.span();
}

// Each lane also owns half the gap above and below it, so neighbouring zones meet. The lower bound
// is inclusive and the upper exclusive, so a shared edge belongs to one lane. Beyond the outer
// zones the result is -1.
int PlotLayout::laneAt(double y) const {
    for (std::size_t i = 0; i < lanes.size(); ++i)
        if (y >= lanes[i].top() - kLaneGap / 2 && y < lanes[i].bottom() + kLaneGap / 2)
            return static_cast<int>(i);
    return -1;
}

namespace {

// Each lane's trace, as its kind draws it.
void drawLanes(PlotPainter& p, const std::vector<Lane>& lanes, const PlotLayout& layout) {
    // Lanes and rectangles are paired by index, so the layout must have been built from this same
    // list.
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        switch (lanes[i].kind) {
        case LaneKind::Line:
            p.lineLane(lanes[i], layout.lanes[i]);
            break;
        case LaneKind::Steps:
            p.stepLane(lanes[i], layout.lanes[i]);
            break;
        case LaneKind::Bar:
            p.barLane(lanes[i], layout.lanes[i]);
            break;
        }
    }
}

}  // namespace

void drawPlot(QPainter& painter, const PlotData& data, const std::vector<Lane>& lanes, const PlotLayout& layout,
              const TimeRange& range, const PlotText& text, std::optional<double> cursor) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Covers whatever the canvas held before, which the PNG export relies on because its image
    // starts with undefined pixels.
    painter.fillRect(QRectF(QPointF(0, 0), layout.size), Qt::white);
    PlotPainter p(painter, data, layout, range);
    for (std::size_t i = 0; i < lanes.size(); ++i)
        p.laneFrame(lanes[i], layout.lanes[i], static_cast<int>(i));
    p.timeGrid(text);
    p.header(lanes, text);
    // Later calls paint over earlier ones: gap shading and state marks go under the traces, rule
    // marks and the cursor over them.
    p.portGaps();
    p.stateMarks();
    drawLanes(p, lanes, layout);
    p.ruleMarks();
    if (cursor)
        p.cursor(lanes, *cursor);
    painter.restore();
}

// Paints no background, frames or grid, so what is already on the canvas stays visible. Its times
// line up with an earlier drawPlot only if both get the same layout and range.
void drawOverlay(QPainter& painter, const PlotData& data, const std::vector<Lane>& lanes, const PlotLayout& layout,
                 const TimeRange& range) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    PlotPainter p(painter, data, layout, range, PlotPainter::Style::Overlay);
    drawLanes(p, lanes, layout);
    painter.restore();
}

// An empty result means the options are usable; both limits are inclusive.
QString exportOptionsProblem(const ExportOptions& options) {
    const QSize& size = options.size;
    if (size.width() < kMinSide || size.height() < kMinSide || size.width() > kMaxSide || size.height() > kMaxSide)
        return QStringLiteral("the size must be from %1x%1 to %2x%2 pixels").arg(kMinSide).arg(kMaxSide);
    if (options.dpi < kMinDpi || options.dpi > kMaxDpi)
        return QStringLiteral("the resolution must be from %1 to %2 dpi").arg(kMinDpi).arg(kMaxDpi);
    return {};
}

// Writes into options as it goes, so after a non-empty result they may be partly changed. The
// output name is only checked for its suffix, not stored.
QString readExportArguments(const std::optional<QString>& output, const std::optional<QString>& size,
                            const std::optional<QString>& dpi, ExportOptions& options) {
    if (output) {
        const QString suffix = QFileInfo(*output).suffix().toLower();
        if (suffix != QLatin1String("svg") && suffix != QLatin1String("png"))
            return QStringLiteral("--output must name an .svg or a .png file");
    }
    if (size) {
        // At most five digits, so toInt cannot overflow; the real limits are checked at the end.
        static const QRegularExpression form(QStringLiteral("^(\\d{3,5})[xX](\\d{3,5})$"));
        const auto m = form.match(*size);
        if (!m.hasMatch())
            return QStringLiteral("--size takes WIDTHxHEIGHT in pixels, e.g. 1600x1000");
        options.size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    }
    if (dpi) {
        bool ok = false;
        options.dpi = dpi->toInt(&ok);
        if (!ok)
            return QStringLiteral("--dpi takes a number");
    }
    // Runs even when no argument was given, so the values the caller passed in are checked too.
    return exportOptionsProblem(options);
}

bool exportDrawing(const QString& path, const QString& title, const ExportOptions& options,
                   const std::function<void(QPainter&, QSizeF)>& draw, QString& error) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("svg") && suffix != QLatin1String("png")) {
        error = QStringLiteral("%1: the file name must end in .svg or .png").arg(path);
        return false;
    }
    if (const QString problem = exportOptionsProblem(options); !problem.isEmpty()) {
        error = problem;
        return false;
    }
    // A higher dpi enlarges the drawing instead of adding pixels: 1600x1000 at 192 dpi gives scale
    // 2 and a logical canvas of 800x500.
    const double scale = options.dpi / 96.0;
    const QSizeF logical(options.size.width() / scale, options.size.height() / scale);

    // Drawn in memory and then written whole: a write that fails says why (a full disk), and
    // only a regular file is ever replaced.
    QByteArray bytes;
    QBuffer file(&bytes);
    file.open(QIODevice::WriteOnly);
    if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(options.size);
        svg.setViewBox(QRect(QPoint(0, 0), options.size));
        svg.setResolution(options.dpi);
        svg.setTitle(title);
        svg.setDescription(QStringLiteral("Timeline drawn by vantor-plot"));
        QPainter painter;
        if (!painter.begin(&svg)) {
            error = QStringLiteral("cannot draw %1").arg(path);
            return false;
        }
        painter.scale(scale, scale);
        draw(painter, logical);
        // The generator writes its document out when painting ends, so this must come before the
        // buffer is closed.
        painter.end();
    } else {
        QImage image(options.size, QImage::Format_RGB32);
        // An inch is 0.0254 m, so 96 dpi is stored as 3780 dots per metre.
        const int dotsPerMeter = static_cast<int>(std::lround(options.dpi / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        if (image.isNull()) {
            error = QStringLiteral("not enough memory for a %1x%2 image").arg(options.size.width()).arg(options.size.height());
            return false;
        }
        {
            // The inner scope ends the painter before the writer reads the image.
            QPainter painter(&image);
            painter.scale(scale, scale);
            draw(painter, logical);
        }
        QImageWriter writer(&file, "png");
        if (!writer.write(image)) {
            error = QStringLiteral("cannot write %1: %2").arg(path, writer.errorString());
            return false;
        }
    }
    file.close();
    QString why;
    if (!vantor::core::replaceRegularFile(path, bytes, why)) {
        error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    }
    return true;
}

bool exportPlot(const QString& path, const PlotData& data, const std::vector<Lane>& lanes, const TimeRange& range,
                const PlotText& text, const ExportOptions& options, QString& error) {
    const QString title = text.title.isEmpty() ? QStringLiteral("Wash programme") : text.title;
    // The fallback title goes only into the SVG's metadata; drawPlot still gets the text as given.
    // The temporary layout lives until drawPlot returns, which is as long as the painter's
    // reference to it is needed.
    return exportDrawing(
        path, title, options,
        [&](QPainter& painter, QSizeF logical) { drawPlot(painter, data, lanes, PlotLayout(lanes, logical), range, text); },
        error);
}

}  // namespace vantor
