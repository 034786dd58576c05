#include "plot_painter.h"

#include "plot_metrics.h"
#include "plot_reduce.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vantor {

namespace {

const QColor kInk(0x20, 0x20, 0x20);
const QColor kGrid(0xDD, 0xDD, 0xDD);
const QColor kLaneBorder(0xB0, 0xB0, 0xB0);
const QColor kLaneShade(0xF4, 0xF4, 0xF4);
const QColor kTemperatureBlue(0x1F, 0x3A, 0x93);
const QColor kHeaterFill(0xFF, 0xC8, 0x8A);
const QColor kHeaterHatch(0xC0, 0x5A, 0x00);
const QColor kStepInk(0x30, 0x30, 0x30);
const QColor kDoorGrey(0x99, 0x99, 0x99);
const QColor kGapFill(0xEC, 0xEC, 0xEC);
const QColor kGapHatch(0xA8, 0xA8, 0xA8);
const QColor kRuleInk(0x9B, 0x00, 0x00);
// A gap narrower than this on the screen is widened to it, so a short loss in a long run
// still shows.
constexpr double kMinGapPixels = 3;

// A stretch of time from x0 to x1 as drawn: at least kMinGapPixels wide, around its middle,
// and cut to the plot area. False when nothing of it is inside.
bool visibleSpan(double& x0, double& x1, const QRectF& area) {
    if (x1 - x0 < kMinGapPixels) {
        const double middle = (x0 + x1) / 2;
        x0 = middle - kMinGapPixels / 2;
        x1 = middle + kMinGapPixels / 2;
    }
    x0 = std::max(x0, area.left());
    x1 = std::min(x1, area.right());
    return x1 > x0;
}

// Sized in pixels, not points, so that text keeps to the pixel boxes laid out below at any device
// resolution. setPixelSize takes whole numbers, hence the rounding.
QFont font(double pixels, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(static_cast<int>(std::lround(pixels)));
    f.setBold(bold);
    return f;
}

// The smallest step of the form {1, 2, 5} x 10^n, or a clock-friendly one for times, that
// is at least `at least`.
double niceStep(double atLeast, bool time) {
    // Written as a negation so that NaN is caught too. Without this, zero would reach log10, and a
    // step that is not positive would keep the tick loops from ending.
    if (!(atLeast > 0))
        return 1;
    // Times below one second fall through to the decimal steps: 0.3 gives 0.5.
    if (time && atLeast >= 1) {
        static constexpr std::array<double, 17> steps = {1,   2,   5,    10,   15,   30,    60,    120,  300,
                                                         600, 900, 1800, 3600, 7200, 10800, 21600, 43200};
        for (const double s : steps)
            if (s >= atLeast)
                return s;
        // Past twelve hours the step is a whole number of days: 50000 s gives 86400, 100000 s
        // gives 172800.
        return std::ceil(atLeast / 86400) * 86400;
    }
    // The power of ten at or below atLeast: 37 gives 10, and the loop tries 10, 20 and then
    // returns 50; 0.03 gives 0.01 and returns 0.05.
    const double magnitude = std::pow(10.0, std::floor(std::log10(atLeast)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * magnitude >= atLeast)
            return m * magnitude;
    // Ten times the magnitude normally covers atLeast already; this line catches rounding in log10
    // and pow.
    return 10 * magnitude;
}

// Diagonal lines across r, each cut to r here: SVG output keeps no clipping, and pattern
// brushes come out solid black there. They rise to the right, or with falling, fall.
void hatch(QPainter& p, const QRectF& r, const QColor& ink, double spacing, bool falling = false) {
    const double h = r.height();
    if (r.width() <= 0 || h <= 0)
        return;
    // A line rises to the right from (x, bottom) to (x + h, top); u runs from 0 to 1 along it.
    QVector<QLineF> lines;
    for (double x = std::floor((r.left() - h) / spacing) * spacing; x <= r.right(); x += spacing) {
        const double u0 = std::max(0.0, (r.left() - x) / h), u1 = std::min(1.0, (r.right() - x) / h);
        if (u1 > u0) {
            // Falling: the same line mirrored top to bottom.
            const double y0 = falling ? r.top() + u0 * h : r.bottom() - u0 * h;
            const double y1 = falling ? r.top() + u1 * h : r.bottom() - u1 * h;
            lines << QLineF(x + u0 * h, y0, x + u1 * h, y1);
        }
    }
    p.save();
    p.setPen(QPen(ink, 1));
    p.drawLines(lines);
    p.restore();
}

// The part of a polyline, running left to right, between x = left and x = right.
QPolygonF clipToColumns(const QPolygonF& line, double left, double right) {
    QPolygonF out;
    out.reserve(line.size());
    // The point at x on the segment from a to b. A vertical segment, as steps have, would divide
    // by zero, so it takes b's height.
    const auto at = [](const QPointF& a, const QPointF& b, double x) {
        return b.x() > a.x() ? QPointF(x, a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x())) : QPointF(x, b.y());
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QPointF& b = line[i];
        if (i == 0) {
            // A first point left of the range is left out here; the segment that crosses the edge
            // supplies a point on it instead.
            if (b.x() >= left && b.x() <= right)
                out << b;
            continue;
        }
        const QPointF& a = line[i - 1];
        if (b.x() < left || a.x() > right)
            continue;
        // Entering from the left adds the crossing point first: with left = 100, the segment (80,
        // 0) to (120, 40) yields (100, 20) and then (120, 40).
        if (a.x() < left)
            out << at(a, b, left);
        out << (b.x() > right ? at(a, b, right) : b);
    }
    return out;
}

// The legend's swatch and the temperature lane both go through this, so a change here alters them
// together.
void heaterShade(QPainter& p, const QRectF& r) {
    p.fillRect(r, kHeaterFill);
    hatch(p, r, kHeaterHatch, 7);
}

// Where the port was away: pale grey, hatched one way and edged with dashes, unlike the
// heater's and the door's marks, so it reads as no data in greyscale too.
void gapShade(QPainter& p, const QRectF& r) {
    p.fillRect(r, kGapFill);
    hatch(p, r, kGapHatch, 9);
    p.save();
    p.setPen(QPen(kInk, 1, Qt::DashLine, Qt::FlatCap));
    p.drawLine(QPointF(r.left(), r.top()), QPointF(r.left(), r.bottom()));
    p.drawLine(QPointF(r.right(), r.top()), QPointF(r.right(), r.bottom()));
    p.restore();
}

// Black lines at a spacing of 4 against the heater's 7 keep the two shades apart without relying
// on colour.
void doorShade(QPainter& p, const QRectF& r) {
    p.fillRect(r, kDoorGrey);
    hatch(p, r, Qt::black, 4);
}

// A rule's violation: a bracket over its packets, cross-hatched (no other mark is hatched
// both ways), so it reads in greyscale as what it is.
void ruleShade(QPainter& p, const QRectF& r) {
    hatch(p, r, kRuleInk, 4);
    hatch(p, r, kRuleInk, 4, true);
    p.save();
    p.setPen(QPen(kRuleInk, 2, Qt::SolidLine, Qt::FlatCap));
    p.drawPolyline(QPolygonF({r.bottomLeft(), r.topLeft(), r.topRight(), r.bottomRight()}));
    p.restore();
}

// The second run's bars (flags, door): white boxes hatched black, edged.
void overlayBar(QPainter& p, const QRectF& r) {
    p.fillRect(r, Qt::white);
    hatch(p, r, Qt::black, 3);
    p.setPen(QPen(Qt::black, 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
}

// The second run's heater: cross-hatched in the heater's ink on white, edged, so it is
// told from its hatched bars and from the door, in greyscale too.
void overlayHeater(QPainter& p, const QRectF& r) {
    p.fillRect(r, Qt::white);
    hatch(p, r, kHeaterHatch, 5);
    hatch(p, r, kHeaterHatch, 5, true);
    p.setPen(QPen(Qt::black, 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
}

// A label's words on at most two lines of this width: whole words on the first as far as
// they go, the rest on the second, shortened with "..." only when it still does not fit.
QStringList wrapOnTwoLines(const QString& label, const QFontMetricsF& metrics, double width) {
    if (metrics.horizontalAdvance(label) <= width)
        return {label};
    const QStringList words = label.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString first;
    qsizetype used = 0;
    for (; used < words.size(); ++used) {
        const QString longer = first.isEmpty() ? words[used] : first + QLatin1Char(' ') + words[used];
        if (metrics.horizontalAdvance(longer) > width)
            break;
        first = longer;
    }
    if (first.isEmpty())
        return {metrics.elidedText(label, Qt::ElideRight, width)};
    const QString rest = words.mid(used).join(QLatin1Char(' '));
    return {first, metrics.elidedText(rest, Qt::ElideRight, width)};
}

}  // namespace

void PlotPainter::header(const std::vector<Lane>& lanes, const PlotText& text) {
    const QRectF h = layout_.header;
    const QRectF row(h.left() + 8, h.top() + 4, h.width() - 16, 20);
    p_.setPen(kInk);
    // The summary at the right, the title in the room left of it: on a narrow canvas both are
    // shortened rather than drawn over each other, the summary to half the row at most.
    p_.setFont(font(11));
    const QString summary = !text.summary.isEmpty() ? text.summary
                                                    : QStringLiteral("%1 packets over %2; showing %3 to %4")
                                                          .arg(data_.samples())
                                                          .arg(durationText(data_.end() - data_.start()))
                                                          .arg(timeText(data_, range_.t0), timeText(data_, range_.t1));
    const QFontMetricsF summaryMetrics(p_.font());
    const double summaryWidth = std::min(summaryMetrics.horizontalAdvance(summary), row.width() / 2);
    p_.drawText(row, Qt::AlignRight | Qt::AlignVCenter, summaryMetrics.elidedText(summary, Qt::ElideRight, summaryWidth));
    p_.setFont(font(15, true));
    const QString title = text.title.isEmpty() ? QStringLiteral("Wash programme") : text.title;
    const double titleWidth = std::max(0.0, row.width() - summaryWidth - 16);
    p_.drawText(QRectF(row.left(), row.top(), titleWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(p_.font()).elidedText(title, Qt::ElideRight, titleWidth));

    // The legend: each kind of mark drawn as it is in the lanes, with words, never by hue alone.
    double x = h.left() + 8;
    double y = h.top() + 30;
    legendItem(x, y, QStringLiteral("Temperature (°C)"), [&](const QRectF& r) {
        p_.setPen(QPen(kTemperatureBlue, 2.2));
        p_.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    });
    legendItem(x, y, QStringLiteral("Heater on"), [&](const QRectF& r) { heaterShade(p_, r); });
    legendItem(x, y, QStringLiteral("Value steps"), [&](const QRectF& r) {
        p_.setPen(QPen(kStepInk, 1.6));
        p_.drawPolyline(QPolygonF({QPointF(r.left(), r.bottom() - 2), QPointF(r.center().x(), r.bottom() - 2),
                                   QPointF(r.center().x(), r.top() + 2), QPointF(r.right(), r.top() + 2)}));
    });
    legendItem(x, y, QStringLiteral("Flag lit"), [&](const QRectF& r) {
        p_.setPen(QPen(Qt::black, 1));
        p_.setBrush(kFlagLitCyan);
        p_.drawRect(r.adjusted(0, 2, 0, -2));
        p_.setBrush(Qt::NoBrush);
    });
    legendItem(x, y, QStringLiteral("Flag dark"), [&](const QRectF& r) {
        p_.setPen(QPen(kFlagBarRed, 2));
        p_.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    });
    if (!data_.gaps().empty())
        legendItem(x, y, QStringLiteral("Port away"), [&](const QRectF& r) { gapShade(p_, r.adjusted(1, 0, -1, 0)); });
    bool hasDoor = false;
    for (const auto& lane : lanes)
        hasDoor |= lane.title == QLatin1String("Door");
    if (hasDoor)
        legendItem(x, y, QStringLiteral("Door open"), [&](const QRectF& r) {
            const QRectF box = r.adjusted(0, 2, 0, -2);
            doorShade(p_, box);
            p_.setPen(QPen(Qt::black, 1));
            p_.drawRect(box);
        });
    if (!data_.ruleMarks.empty())
        legendItem(x, y, QStringLiteral("Rule broken (its line)"),
                   [&](const QRectF& r) { ruleShade(p_, r.adjusted(1, 2, -1, -2)); });
    if (text.overlayName.isEmpty())
        return;
    // A second run drawn over this one: its marks as drawOverlay draws them, on a row of their
    // own where the header has room for one, so the legend stays inside narrow pictures.
    if (h.height() >= kHeaderHeight + kLegendRowHeight) {
        x = h.left() + 8;
        y += kLegendRowHeight;
    }
    legendItem(x, y, text.overlayName, [&](const QRectF& r) {
        p_.setPen(QPen(Qt::black, 1.6, Qt::DashLine, Qt::FlatCap));
        p_.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    });
    legendItem(x, y, QStringLiteral("%1: flag lit, door open").arg(text.overlayName),
               [&](const QRectF& r) { overlayBar(p_, r.adjusted(0, 3, 0, -3)); });
    legendItem(x, y, QStringLiteral("%1: heater on").arg(text.overlayName),
               [&](const QRectF& r) { overlayHeater(p_, r.adjusted(0, 3, 0, -3)); });
}

// Draws the swatch in a 26 by 14 box, the label 32 pixels from the box's left edge, and then
// advances x past both: a label 60 pixels wide moves it by 32 + 60 + 22 = 114.
void PlotPainter::legendItem(double& x, double y, const QString& label, const std::function<void(const QRectF&)>& swatch) {
    const QRectF box(x, y, 26, 14);
    // Keeps the pens and brushes a swatch sets out of its label and the next item.
    p_.save();
    swatch(box);
    p_.restore();
    p_.setPen(kInk);
    p_.setFont(font(11));
    // Measured with the font just set on the painter, so setFont has to come first. The text box
    // is 4 pixels wider than this to keep the last letter from being cut.
    const double width = QFontMetricsF(p_.font()).horizontalAdvance(label);
    p_.drawText(QRectF(x + 32, y - 3, width + 4, 20), Qt::AlignLeft | Qt::AlignVCenter, label);
    x += 32 + width + 22;
}

void PlotPainter::timeGrid(const PlotText& text) {
    const QRectF area = layout_.plotArea;
    if (!text.axisMarks.empty()) {
        p_.setFont(font(10));
        const QFontMetricsF metrics(p_.font());
        for (std::size_t k = 0; k < text.axisMarks.size(); ++k) {
            const AxisMark& mark = text.axisMarks[k];
            const double x = xOf(mark.t);
            const double next = k + 1 < text.axisMarks.size() ? xOf(text.axisMarks[k + 1].t) : area.right();
            p_.setPen(QPen(kGrid, 1));
            p_.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
            p_.setPen(QPen(kInk, 1));
            p_.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() + 5));
            // Each label starts at its mark and runs right, into the stretch it names; a long
            // one takes a second line before it is shortened.
            const double room = std::max(0.0, next - x - 4);
            const QStringList lines = wrapOnTwoLines(mark.label, metrics, room);
            for (qsizetype k = 0; k < lines.size(); ++k)
                p_.drawText(QRectF(x + 2, area.bottom() + 5 + double(k) * metrics.lineSpacing(), room, metrics.height()),
                            Qt::AlignLeft | Qt::AlignTop, lines[k]);
        }
        // At the foot, clear of the labels' second lines.
        p_.setFont(font(12, true));
        p_.drawText(QRectF(area.left(), layout_.axis.bottom() - 17, area.width(), 16), Qt::AlignHCenter | Qt::AlignVCenter,
                    text.axisTitle.isEmpty() ? timeAxisTitle(data_) : text.axisTitle);
        return;
    }
    const double step = niceStep(range_.span() / std::max(1.0, area.width() / kLabelSpacing), true);
    p_.setFont(font(11));
    const QFontMetricsF metrics(p_.font());
    const double first = std::ceil(range_.t0 / step) * step;
    for (double t = first; t <= range_.t1 + step * 1e-9; t += step) {
        const double x = xOf(t);
        p_.setPen(QPen(kGrid, 1));
        p_.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        p_.setPen(QPen(kInk, 1));
        p_.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() + 5));
        // Centred under its tick, but moved in where the picture's edge would cut it.
        const QString label = timeText(data_, t, step);
        const double width = std::ceil(metrics.horizontalAdvance(label)) + 2;
        const double left = std::clamp(x - width / 2, 0.0, std::max(0.0, layout_.size.width() - width));
        p_.drawText(QRectF(left, area.bottom() + 6, width, 16), Qt::AlignHCenter | Qt::AlignTop, label);
    }
    p_.setFont(font(12, true));
    p_.drawText(QRectF(area.left(), layout_.axis.bottom() - 20, area.width(), 18), Qt::AlignHCenter | Qt::AlignVCenter,
                text.axisTitle.isEmpty() ? timeAxisTitle(data_) : text.axisTitle);
}

void PlotPainter::laneFrame(const Lane& lane, const QRectF& rect, int index) {
    // Every second lane gets a background reaching half a gap beyond it above and below. The fill
    // is opaque and hides anything painted there earlier, grid lines included, so it has to
    // precede the lane's contents.
    if (index % 2 == 1)
        p_.fillRect(QRectF(layout_.header.left(), rect.top() - kLaneGap / 2, layout_.size.width(), rect.height() + kLaneGap),
                    kLaneShade);
    p_.setPen(QPen(kLaneBorder, 1));
    p_.setBrush(Qt::NoBrush);
    p_.drawRect(rect);
    p_.setPen(kInk);
    const bool tall = lane.kind != LaneKind::Bar;
    p_.setFont(font(tall ? 13 : 12, true));
    const QRectF titleBox(6, rect.top(), kLeftMargin - (tall ? 40 : 12), tall ? 18 : rect.height());
    p_.drawText(titleBox, (tall ? Qt::AlignTop : Qt::AlignVCenter) | Qt::AlignLeft, lane.title);
    // The unit on a line of its own under the title, clear of the value labels.
    if (!lane.unit.isEmpty() && rect.height() >= 34) {
        p_.setFont(font(11));
        p_.drawText(QRectF(6, rect.top() + 17, kLeftMargin - 40, 16), Qt::AlignTop | Qt::AlignLeft,
                    QStringLiteral("(%1)").arg(lane.unit));
    }
    // drawTrace and barLane return early on the same test, so a register that was not recorded
    // shows as a framed lane with this note.
    if (!lane.trace || lane.trace->empty()) {
        p_.setPen(QColor(0x70, 0x70, 0x70));
        QFont f = font(11);
        f.setItalic(true);
        p_.setFont(f);
        p_.drawText(rect, Qt::AlignCenter, QStringLiteral("not in this capture"));
    }
}

void PlotPainter::valueTicks(const Lane& lane, const ValueScale& scale) {
    p_.setFont(font(10));
    const double room = scale.rect.height();
    if (!lane.valueNames.isEmpty()) {
        // One tick per whole value from lo to hi, both included.
        const int count = static_cast<int>(scale.hi - scale.lo) + 1;
        // Allows 12 pixels per name and skips values when they would crowd: 14 names in 100 pixels
        // need 1.68, so every second one is drawn.
        const int every = std::max(1, static_cast<int>(std::ceil(count * 12.0 / std::max(1.0, room))));
        for (int v = static_cast<int>(scale.lo); v <= scale.hi; v += every) {
            const double y = scale.yOf(v);
            p_.setPen(QPen(kGrid, 1, Qt::DotLine));
            p_.drawLine(QPointF(scale.rect.left(), y), QPointF(scale.rect.right(), y));
            p_.setPen(kInk);
            // The value itself is the index into the names, so a lane with names needs lo at 0 or
            // above. Values past the last name appear as numbers.
            const QString name = v < lane.valueNames.size() ? lane.valueNames[v] : QString::number(v);
            p_.drawText(QRectF(kLeftMargin - 70, y - 7, 64, 14), Qt::AlignRight | Qt::AlignVCenter, name);
        }
        return;
    }
    // At least 18 pixels per tick, and no step below 1, so the labels stay whole numbers. A scale
    // from 20 to 95 over 90 pixels allows 5 ticks, needs a step of 15 and gets 20: ticks at 20,
    // 40, 60 and 80.
    const double maxTicks = std::max(1.0, room / 18);
    const double step = std::max(1.0, niceStep((scale.hi - scale.lo) / maxTicks, false));
    for (double v = std::ceil(scale.lo / step) * step; v <= scale.hi + 1e-9; v += step) {
        const double y = scale.yOf(v);
        p_.setPen(QPen(kGrid, 1, Qt::DotLine));
        p_.drawLine(QPointF(scale.rect.left(), y), QPointF(scale.rect.right(), y));
        p_.setPen(kInk);
        p_.drawText(QRectF(kLeftMargin - 46, y - 7, 40, 14), Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
    }
}

void PlotPainter::lineLane(const Lane& lane, const QRectF& rect) {
    const ValueScale scale{rect, double(lane.lo), double(lane.hi)};
    if (style_ == Style::Overlay) {
        // The heater's spans as a hatched strip along the lane's foot, clear of the first run's shade.
        if (lane.shade) {
            for (const auto& span : spansShown(*lane.shade)) {
                const double x0 = xOf(span.from), x1 = std::max(xOf(span.to), x0 + 1);
                overlayHeater(p_, QRectF(x0, rect.bottom() - rect.height() * 0.18, x1 - x0, rect.height() * 0.18 - 1));
            }
        }
        drawTrace(lane, scale, false, QPen(Qt::black, 1.6, Qt::DashLine, Qt::FlatCap, Qt::RoundJoin));
        return;
    }
    if (lane.shade) {
        for (const auto& span : spansShown(*lane.shade)) {
            const double x0 = xOf(span.from), x1 = std::max(xOf(span.to), x0 + 1);
            heaterShade(p_, QRectF(x0, rect.top() + 1, x1 - x0, rect.height() - 2));
        }
    }
    valueTicks(lane, scale);
    drawTrace(lane, scale, false, QPen(kTemperatureBlue, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void PlotPainter::stepLane(const Lane& lane, const QRectF& rect) {
    const ValueScale scale{rect, double(lane.lo), double(lane.hi)};
    if (style_ == Style::Overlay) {
        drawTrace(lane, scale, true, QPen(Qt::black, 1.4, Qt::DashLine, Qt::FlatCap, Qt::MiterJoin));
        return;
    }
    valueTicks(lane, scale);
    drawTrace(lane, scale, true, QPen(kStepInk, 1.6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
}

void PlotPainter::drawTrace(const Lane& lane, const ValueScale& scale, bool steps, const QPen& pen) {
    if (!lane.trace || lane.trace->empty())
        return;
    for (const Stretch& stretch : stretches())
        if (stretch.to >= range_.t0 && stretch.from <= range_.t1)
            drawStretch(lane, scale, steps, pen, stretch);
}

std::vector<PlotPainter::Stretch> PlotPainter::stretches() const {
    constexpr double kAll = std::numeric_limits<double>::infinity();
    std::vector<Stretch> out;
    double from = -kAll;
    for (const PortGap& gap : data_.gaps()) {
        out.push_back({from, gap.from});
        from = gap.to;
    }
    out.push_back({from, kAll});
    return out;
}

std::vector<OnSpan> PlotPainter::spansShown(const Trace& trace) const {
    std::vector<OnSpan> spans = onSpans(trace, range_.t0, range_.t1, data_.end(), pixelTime());
    if (data_.gaps().empty())
        return spans;
    std::vector<OnSpan> cut;
    cut.reserve(spans.size());
    for (OnSpan span : spans) {
        for (const PortGap& gap : data_.gaps()) {
            if (gap.to <= span.from || gap.from >= span.to)
                continue;
            if (gap.from > span.from)
                cut.push_back({span.from, gap.from});
            span.from = gap.to;
            if (span.from >= span.to)
                break;
        }
        if (span.to > span.from)
            cut.push_back(span);
    }
    return cut;
}

// One stretch of a trace: its points from the stretch's start to its end, so that nothing
// is drawn across a gap. A step holds its value into the stretch after a gap (it is what
// the module showed when the port came back) and until the gap begins.
void PlotPainter::drawStretch(const Lane& lane, const ValueScale& scale, bool steps, const QPen& pen, const Stretch& stretch) {
    const QRectF& rect = scale.rect;
    const double a = std::max(stretch.from, range_.t0), b = std::min(stretch.to, range_.t1);
    const double leftX = std::max(rect.left(), xOf(a)), rightX = std::min(rect.right(), xOf(b));
    if (rightX < leftX)
        return;
    const int columns = std::max(1, static_cast<int>(std::ceil(rightX - leftX)));
    std::vector<TracePoint> points = reduceToColumns(*lane.trace, a, b, columns);
    if (std::isfinite(stretch.from) || std::isfinite(stretch.to)) {
        std::vector<TracePoint> inside;
        inside.reserve(points.size());
        for (const TracePoint& point : points) {
            if (point.t > stretch.to)
                break;
            if (point.t < stretch.from) {
                if (steps)
                    inside.assign(1, TracePoint{stretch.from, point.v});
                continue;
            }
            inside.push_back(point);
        }
        points.swap(inside);
    }
    // The last value holds until the capture ends, or the port went away: a line's as a
    // step's, since that is what the module showed until then.
    const double holdEnd = std::min(data_.end(), stretch.to);
    const double endX = xOf(std::min(holdEnd, range_.t1 + pixelTime()));
    p_.save();
    p_.setClipRect(rect);
    if (points.size() <= static_cast<std::size_t>(columns) / 2) {
        QPolygonF line;
        line.reserve(static_cast<qsizetype>(points.size() * 2 + 1));
        for (std::size_t k = 0; k < points.size(); ++k) {
            const QPointF at(xOf(points[k].t), scale.yOf(points[k].v));
            if (steps && k > 0)
                line << QPointF(at.x(), line.back().y());
            line << at;
        }
        if (!points.empty() && points.back().t < holdEnd)
            line << QPointF(endX, line.back().y());
        p_.setPen(pen);
        p_.drawPolyline(clipToColumns(line, leftX, rightX));
    } else {
        // Denser than the pixels: each pixel column is one bar from its lowest to its highest
        // point, which is what a stroked line would cover, at a fraction of the cost.
        const double half = pen.widthF() / 2;
        const double left = std::floor(leftX);
        std::vector<std::pair<double, double>> spans(static_cast<std::size_t>(columns) + 1, {1e300, -1e300});
        const auto cover = [&](double x, double y0, double y1) {
            const auto c = static_cast<long long>(std::floor(x - left));
            if (c < 0 || c > columns)
                return;
            auto& s = spans[static_cast<std::size_t>(c)];
            s.first = std::min({s.first, y0, y1});
            s.second = std::max({s.second, y0, y1});
        };
        for (std::size_t k = 0; k < points.size(); ++k) {
            const double x0 = xOf(points[k].t), y0 = scale.yOf(points[k].v);
            const bool last = k + 1 == points.size();
            const double x1 = last ? std::max(x0, endX) : xOf(points[k + 1].t);
            const double y1 = last ? y0 : scale.yOf(points[k + 1].v);
            // Every column from this point to the next: held for steps, interpolated for lines.
            const double from = std::max(x0, left), to = std::min(x1, left + columns);
            for (double x = std::floor(from); x <= to; x += 1) {
                const double xa = std::max(x, x0), xb = std::min(x + 1, x1);
                if (steps) {
                    cover(x, y0, y0);
                } else {
                    const double slope = x1 > x0 ? (y1 - y0) / (x1 - x0) : 0;
                    cover(x, y0 + slope * (xa - x0), y0 + slope * (xb - x0));
                }
            }
            if (steps && !last)
                cover(x1, y0, y1);
        }
        p_.setRenderHint(QPainter::Antialiasing, false);
        const QColor ink = pen.color();
        // A dashed pen keeps its dashes as columns drawn and left out in turn.
        const bool dashed = pen.style() != Qt::SolidLine;
        for (std::size_t c = 0; c < spans.size(); ++c)
            if (spans[c].first <= spans[c].second && !(dashed && (c / 4) % 2 == 1))
                p_.fillRect(QRectF(left + double(c), spans[c].first - half, 1, spans[c].second - spans[c].first + 2 * half),
                            ink);
    }
    p_.restore();
}

void PlotPainter::barLane(const Lane& lane, const QRectF& rect) {
    if (!lane.trace || lane.trace->empty())
        return;
    const bool flag = lane.barColour == kFlagLitCyan;
    if (style_ == Style::Overlay) {
        // Hatched boxes in the lower half of the band, under the first run's bars.
        const QRectF band(rect.left(), rect.center().y(), rect.width(), rect.height() * 0.35);
        for (const auto& span : spansShown(*lane.trace)) {
            const double x0 = xOf(span.from), x1 = std::max(xOf(span.to), x0 + 1);
            overlayBar(p_, QRectF(x0, band.top(), x1 - x0, band.height()));
        }
        return;
    }
    // Off: a thin line in the flag bar's red (dark grey for the door), from the first sample.
    p_.setPen(QPen(flag ? kFlagBarRed : QColor(0x50, 0x50, 0x50), 2));
    for (const Stretch& stretch : stretches()) {
        const double from = std::max(xOf(std::max(lane.trace->t.front(), stretch.from)), rect.left());
        const double to = std::min(xOf(std::min(data_.end(), stretch.to)), rect.right());
        if (to > from)
            p_.drawLine(QPointF(from, rect.center().y()), QPointF(to, rect.center().y()));
    }
    const QRectF band = rect.adjusted(0, rect.height() * 0.15, 0, -rect.height() * 0.15);
    p_.setPen(QPen(Qt::black, 0.8));
    p_.setBrush(lane.barColour);
    for (const auto& span : spansShown(*lane.trace)) {
        const double x0 = xOf(span.from), x1 = std::max(xOf(span.to), x0 + 1);
        const QRectF r(x0, band.top(), x1 - x0, band.height());
        if (!flag)
            doorShade(p_, r);
        p_.drawRect(r);
    }
    p_.setBrush(Qt::NoBrush);
}

void PlotPainter::stateMarks() {
    const QRectF area = layout_.plotArea;
    const double strip = kEventStripHeight;
    const double bottom = area.top(), top = bottom - strip;
    const auto& events = data_.stateEvents();
    // Only what falls inside the range is drawn (SVG keeps no clipping), at most one mark of a
    // kind per pixel column, so a long run stays light.
    const auto visible = [&](double x) { return x >= area.left() && x <= area.right(); };
    std::vector<std::pair<double, int>> modeSteps;  // x, new mode
    double lastSub = -1e9, lastDoor = -1e9;
    for (const TimedStateEvent& e : events) {
        if (e.t < range_.t0 || e.t > range_.t1)
            continue;
        const double x = xOf(e.t);
        if (!visible(x))
            continue;
        switch (e.event.item) {
        case vantor::core::StateItem::WashMode:
            if (modeSteps.empty() || x - modeSteps.back().first >= 1)
                modeSteps.push_back({x, e.event.to});
            else
                modeSteps.back().second = e.event.to;
            break;
        case vantor::core::StateItem::SubMode:
            if (x - lastSub >= 1) {
                p_.setPen(QPen(kInk, 1));
                p_.drawLine(QPointF(x, bottom - strip * 0.45), QPointF(x, bottom));
                lastSub = x;
            }
            break;
        case vantor::core::StateItem::Door:
            if (e.event.to == 1 && x - lastDoor >= 1) {
                const QRectF box(x, top + 1, std::min(strip - 2, area.right() - x), strip - 2);
                doorShade(p_, box);
                p_.setPen(QPen(Qt::black, 0.8));
                p_.setBrush(Qt::NoBrush);
                p_.drawRect(box);
                lastDoor = x;
            }
            break;
        default:
            break;
        }
    }
    p_.setFont(font(9));
    const QFontMetricsF metrics(p_.font());
    for (std::size_t k = 0; k < modeSteps.size(); ++k) {
        const auto [x, mode] = modeSteps[k];
        p_.setPen(QPen(QColor(0x80, 0x80, 0x80), 1, Qt::DotLine));
        p_.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        const double half = strip * 0.4;
        p_.setPen(Qt::NoPen);
        p_.setBrush(Qt::black);
        p_.drawPolygon(QPolygonF({QPointF(x - half, top), QPointF(x + half, top), QPointF(x, bottom)}));
        p_.setBrush(Qt::NoBrush);
        // The new mode's name, in the room before the next step.
        const double next = k + 1 < modeSteps.size() ? modeSteps[k + 1].first - half : area.right();
        const double room = next - (x + half + 2);
        const QString name = mode >= 0 ? QString::fromLatin1(vantor::core::kWashModeNames[std::size_t(mode)])
                                       : QStringLiteral("?");
        if (room >= metrics.horizontalAdvance(name.left(1)) + 2) {
            p_.setPen(kInk);
            p_.drawText(QRectF(x + half + 2, top - 1, room, strip + 2), Qt::AlignLeft | Qt::AlignVCenter,
                        metrics.elidedText(name, Qt::ElideRight, room));
        }
    }
}

void PlotPainter::cursor(const std::vector<Lane>& lanes, double t) {
    const QRectF area = layout_.plotArea;
    const double x = xOf(t);
    if (x < area.left() - 0.5 || x > area.right() + 0.5)
        return;
    p_.setPen(QPen(Qt::white, 3));
    p_.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    p_.setPen(QPen(Qt::black, 1.2));
    p_.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));

    p_.setFont(font(11, true));
    const QFontMetricsF metrics(p_.font());
    const auto tag = [&](const QString& text, double y, const QColor& back, const QColor& ink) {
        const double w = metrics.horizontalAdvance(text) + 8;
        const double left = x + 4 + w > area.right() ? x - 4 - w : x + 4;
        const QRectF box(left, y, w, metrics.height() + 2);
        p_.fillRect(box, back);
        p_.setPen(QPen(ink == Qt::white ? Qt::black : ink, 1));
        p_.drawRect(box);
        p_.setPen(ink);
        p_.drawText(box, Qt::AlignCenter, text);
    };
    const bool away = data_.gapAt(t) != nullptr;  // nothing is known there
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        const QRectF& r = layout_.lanes[i];
        const double y = lanes[i].kind == LaneKind::Bar ? r.center().y() - (metrics.height() + 2) / 2 : r.top() + 2;
        tag(away ? QStringLiteral("port away") : valueText(lanes[i], t), y, QColor(255, 255, 255, 235), kInk);
    }
    tag(timeText(data_, t, 0.1), area.bottom() + 6, kInk, Qt::white);
}

void PlotPainter::ruleMarks() {
    if (data_.ruleMarks.empty())
        return;
    const QRectF area = layout_.plotArea;
    constexpr double kRowHeight = 13, kRowStep = 16;
    constexpr int kRows = 4;
    p_.setFont(font(10, true));
    const QFontMetricsF metrics(p_.font());
    std::vector<RuleMark> marks = data_.ruleMarks;
    std::sort(marks.begin(), marks.end(), [](const RuleMark& a, const RuleMark& b) { return a.from < b.from; });
    // Rows along the top of the lanes: a mark takes the first row where it meets no other,
    // its label included; more than the rows hold share the last.
    std::array<double, kRows> rowEnd;
    rowEnd.fill(-std::numeric_limits<double>::infinity());
    for (const RuleMark& mark : marks) {
        if (mark.to < range_.t0 || mark.from > range_.t1)
            continue;
        double x0 = xOf(mark.from), x1 = xOf(mark.to);
        if (!visibleSpan(x0, x1, area))
            continue;
        const QString label = QStringLiteral("line %1").arg(mark.line);
        const double labelWidth = metrics.horizontalAdvance(label) + 6;
        int row = 0;
        while (row < kRows - 1 && rowEnd[std::size_t(row)] >= x0)
            ++row;
        rowEnd[std::size_t(row)] = std::max(x1, x0 + labelWidth) + 2;
        const QRectF band(x0, area.top() + 2 + row * kRowStep, x1 - x0, kRowHeight);
        ruleShade(p_, band);
        // The rule's line on white at the bracket's start, inside the plot.
        const double left = std::min(x0, area.right() - labelWidth);
        const QRectF tag(left, band.top() + 1, labelWidth, kRowHeight - 2);
        p_.fillRect(tag, Qt::white);
        p_.setPen(QPen(kRuleInk, 1));
        p_.drawRect(tag);
        p_.setPen(Qt::black);
        p_.drawText(tag, Qt::AlignCenter, label);
    }
}

void PlotPainter::portGaps() {
    const QRectF area = layout_.plotArea;
    p_.setFont(font(10));
    const QFontMetricsF metrics(p_.font());
    for (const PortGap& gap : data_.gaps()) {
        if (gap.to < range_.t0 || gap.from > range_.t1)
            continue;
        double x0 = xOf(gap.from), x1 = xOf(gap.to);
        if (!visibleSpan(x0, x1, area))
            continue;
        gapShade(p_, QRectF(x0, area.top(), x1 - x0, area.height()));
        // Its length, turned to run up the gap, where the gap is wide enough for a line.
        if (x1 - x0 >= metrics.height() + 4) {
            const QString words = QStringLiteral("port away %1").arg(durationText(gap.to - gap.from, true));
            const double room = area.height() - 8;
            p_.save();
            p_.translate((x0 + x1) / 2 + metrics.ascent() / 2 - metrics.descent() / 2, area.top() + 4 + room);
            p_.rotate(-90);
            p_.fillRect(QRectF(0, -metrics.ascent(), std::min(room, metrics.horizontalAdvance(words)), metrics.height()),
                        kGapFill);
            p_.setPen(kInk);
            p_.drawText(QPointF(0, 0), metrics.elidedText(words, Qt::ElideRight, room));
            p_.restore();
        }
    }
}

}  // namespace vantor
