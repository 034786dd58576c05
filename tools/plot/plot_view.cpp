/*
 * Turns wheel, drag and key input into a visible time range and a cursor time, and paints the
 * lanes for them. Zooming, panning and dragging all end in setRange, which clamps, stores,
 * repaints and emits rangeChanged. Only showWholeRun and contentChanged write range_ directly,
 * since they take the whole range of the data as it is. The data and lanes are borrowed pointers,
 * so they must outlive their use here or be replaced through setContent.
 */
#include "plot_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vantor {

namespace {

constexpr double kZoomStep = 1.5;
constexpr double kPanFraction = 0.25;
constexpr double kMinSpan = 10 * kPacketSeconds;  // about a second: ten packets across
constexpr int kDragThreshold = 3;                 // pixels a click may wander

}  // namespace

PlotView::PlotView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("timeline"));
    setAccessibleName(QStringLiteral("Timeline"));
    setAccessibleDescription(
        QStringLiteral("Arrow keys move the cursor, Ctrl+arrows pan, plus and minus zoom, Home shows the whole run"));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(640, 480);
    setMouseTracking(false);
}

void PlotView::setContent(const PlotData* data, const std::vector<Lane>* lanes, const PlotText& text) {
    data_ = data;
    lanes_ = lanes;
    text_ = text;
    showWholeRun();
}

// Growth moves the shown range only while wholeRun_ is set; once the user has zoomed or panned,
// the range stays where it is. rangeChanged is emitted either way.
void PlotView::contentChanged() {
    if (wholeRun_ && data_)
        range_ = wholeRange(*data_);
    update();
    emit rangeChanged();
}

PlotLayout PlotView::layout() const {
    static const std::vector<Lane> none;
    return PlotLayout(lanes_ ? *lanes_ : none, QSizeF(size()));
}

TimeRange PlotView::clamped(TimeRange r) const {
    const TimeRange whole = data_ ? wholeRange(*data_) : TimeRange{};
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // forbids, when the run is shorter than kMinSpan.
    double span = std::clamp(r.span(), kMinSpan, std::max(kMinSpan, whole.span()));
    double t0 = r.t0;
    // Shifts the range instead of cutting it: in a run from 0 to 100, a request for 90 to 130
    // keeps its span of 40 and becomes 60 to 100. The start is corrected last, so it wins when the
    // span is longer than the run.
    if (t0 + span > whole.t1)
        t0 = whole.t1 - span;
    t0 = std::max(t0, whole.t0);
    return {t0, t0 + span};
}

void PlotView::setRange(const TimeRange& range) {
    range_ = clamped(range);
    wholeRun_ = false;
    update();
    emit rangeChanged();
}

void PlotView::setCursor(double t) {
    if (data_)
        t = std::clamp(t, data_->start(), std::max(data_->start(), data_->end()));
    cursor_ = t;
    // Keeps the cursor on screen when keys walk it off an edge.
    if (t < range_.t0 || t > range_.t1) {
        // The span is kept and the cursor lands in the middle, unless clamping near an end of the
        // run shifts the range.
        const double span = range_.span();
        setRange({t - span / 2, t + span / 2});
    }
    update();
    emit cursorMoved(t);
}

// Keeps t at the same share of the width. Zooming in on 0 to 90 around 30 gives a span of 60 with
// a third of it before t, so 10 to 70.
void PlotView::zoomAround(double t, double factor) {
    const TimeRange before = range_;
    const double span = before.span() * factor;
    const double share = before.span() > 0 ? (t - before.t0) / before.span() : 0.5;
    setRange({t - share * span, t - share * span + span});
}

void PlotView::zoomIn() {
    // A cursor outside the shown range is passed over for the middle, so that zooming does not
    // jump away from what is on screen.
    zoomAround(cursor_ && *cursor_ >= range_.t0 && *cursor_ <= range_.t1 ? *cursor_ : (range_.t0 + range_.t1) / 2,
               1 / kZoomStep);
}

void PlotView::zoomOut() {
    zoomAround(cursor_ && *cursor_ >= range_.t0 && *cursor_ <= range_.t1 ? *cursor_ : (range_.t0 + range_.t1) / 2, kZoomStep);
}

void PlotView::panBy(double seconds) { setRange({range_.t0 + seconds, range_.t1 + seconds}); }
void PlotView::panLeft() { panBy(-range_.span() * kPanFraction); }
void PlotView::panRight() { panBy(range_.span() * kPanFraction); }

void PlotView::showWholeRun() {
    range_ = data_ ? wholeRange(*data_) : TimeRange{};
    wholeRun_ = true;
    update();
    emit rangeChanged();
}

// Steps are pixels, so a key press covers less time the further the view is zoomed in: 90 seconds
// across 900 pixels make 0.1 seconds a step.
void PlotView::moveCursor(int pixels) {
    const PlotLayout l = layout();
    const double perPixel = range_.span() / std::max(1.0, l.plotArea.width());
    const double from = cursor_ ? *cursor_ : (range_.t0 + range_.t1) / 2;
    setCursor(from + pixels * perPixel);
}

void PlotView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!data_ || !lanes_) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    drawPlot(painter, *data_, *lanes_, layout(), range_, text_, cursor_);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void PlotView::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Left:
        ctrl ? panLeft() : moveCursor(shift ? -20 : -1);
        break;
    case Qt::Key_Right:
        ctrl ? panRight() : moveCursor(shift ? 20 : 1);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomIn();
        break;
    case Qt::Key_Minus:
        zoomOut();
        break;
    case Qt::Key_Home:
        showWholeRun();
        break;
    case Qt::Key_PageUp:
        panLeft();
        break;
    case Qt::Key_PageDown:
        panRight();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PlotView::wheelEvent(QWheelEvent* event) {
    // Qt counts the wheel in eighths of a degree, so a usual notch of 15 degrees is 120; finer
    // wheels give fractions of a step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) {
        event->ignore();
        return;
    }
    const double t = layout().xToTime(event->position().x(), range_);
    zoomAround(t, std::pow(kZoomStep, -steps));
    event->accept();
}

void PlotView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressAt_ = event->position();
    pressRange_ = range_;
    dragged_ = false;
}

void PlotView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressAt_)
        return;
    const double dx = event->position().x() - pressAt_->x();
    // Once dragged_ is set the threshold no longer counts, so a drag that returns to its start is
    // not taken for a click on release.
    if (!dragged_ && std::abs(dx) < kDragThreshold)
        return;
    dragged_ = true;
    const double perPixel = pressRange_.span() / std::max(1.0, layout().plotArea.width());
    // Both ends are worked out from the range at the press, not from the last move, so clamping at
    // an end of the run leaves no offset when the pointer comes back.
    setRange({pressRange_.t0 - dx * perPixel, pressRange_.t1 - dx * perPixel});
}

void PlotView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressAt_)
        return QWidget::mouseReleaseEvent(event);
    if (!dragged_)
        setCursor(layout().xToTime(event->position().x(), range_));
    pressAt_.reset();
}

}  // namespace vantor
