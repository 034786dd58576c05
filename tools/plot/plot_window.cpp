#include "plot_window.h"

#include <QAction>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QVBoxLayout>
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
    double span = std::clamp(r.span(), kMinSpan, std::max(kMinSpan, whole.span()));
    double t0 = r.t0;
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
        const double span = range_.span();
        setRange({t - span / 2, t + span / 2});
    }
    update();
    emit cursorMoved(t);
}

void PlotView::zoomAround(double t, double factor) {
    const TimeRange before = range_;
    const double span = before.span() * factor;
    const double share = before.span() > 0 ? (t - before.t0) / before.span() : 0.5;
    setRange({t - share * span, t - share * span + span});
}

void PlotView::zoomIn() {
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
    if (!dragged_ && std::abs(dx) < kDragThreshold)
        return;
    dragged_ = true;
    const double perPixel = pressRange_.span() / std::max(1.0, layout().plotArea.width());
    setRange({pressRange_.t0 - dx * perPixel, pressRange_.t1 - dx * perPixel});
}

void PlotView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressAt_)
        return QWidget::mouseReleaseEvent(event);
    if (!dragged_)
        setCursor(layout().xToTime(event->position().x(), range_));
    pressAt_.reset();
}

PlotWindow::PlotWindow(PlotData data, const LaneOptions& options, const QString& title, QWidget* parent)
    : QMainWindow(parent), data_(std::move(data)), options_(options), title_(title) {
    setObjectName(QStringLiteral("plotWindow"));
    setWindowTitle(QStringLiteral("%1 - vantor-plot").arg(title));
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    view_ = new PlotView(central);
    readout_ = new QLabel(central);
    readout_->setObjectName(QStringLiteral("cursorValues"));
    readout_->setAccessibleName(QStringLiteral("Values at the cursor"));
    readout_->setWordWrap(true);
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    readout_->setFocusPolicy(Qt::StrongFocus);
    readout_->setContentsMargins(8, 4, 8, 4);
    readout_->setText(QStringLiteral("Click the timeline or press an arrow key to place the cursor."));
    column->addWidget(view_, 1);
    column->addWidget(readout_);
    setCentralWidget(central);
    buildMenus();
    rebuildLanes();
    view_->setContent(&data_, &lanes_, PlotText{title});
    connect(view_, &PlotView::cursorMoved, this, &PlotWindow::updateReadout);
    resize(1280, 900);
    view_->setFocus();
}

void PlotWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* svg = file->addAction(QStringLiteral("Export &SVG..."), this, [this] { exportWithDialog(QStringLiteral("svg")); });
    svg->setObjectName(QStringLiteral("exportSvg"));
    svg->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    QAction* png = file->addAction(QStringLiteral("Export &PNG..."), this, [this] { exportWithDialog(QStringLiteral("png")); });
    png->setObjectName(QStringLiteral("exportPng"));
    png->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    file->addSeparator();
    file->addAction(QStringLiteral("E&xit"), QKeySequence::Quit, this, &QWidget::close);

    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    viewMenu->addAction(QStringLiteral("Zoom &In"), QKeySequence::ZoomIn, view_, &PlotView::zoomIn);
    viewMenu->addAction(QStringLiteral("Zoom &Out"), QKeySequence::ZoomOut, view_, &PlotView::zoomOut);
    viewMenu->addAction(QStringLiteral("&Whole Run"), QKeySequence(Qt::CTRL | Qt::Key_0), view_, &PlotView::showWholeRun);
    viewMenu->addAction(QStringLiteral("Pan &Left"), QKeySequence(Qt::CTRL | Qt::Key_Left), view_, &PlotView::panLeft);
    viewMenu->addAction(QStringLiteral("Pan &Right"), QKeySequence(Qt::CTRL | Qt::Key_Right), view_, &PlotView::panRight);
    viewMenu->addSeparator();
    unnamedFlags_ = viewMenu->addAction(QStringLiteral("Show &Unnamed Flags"));
    unnamedFlags_->setObjectName(QStringLiteral("unnamedFlags"));
    unnamedFlags_->setCheckable(true);
    unnamedFlags_->setChecked(options_.unnamedFlags);
    connect(unnamedFlags_, &QAction::toggled, this, [this](bool on) {
        options_.unnamedFlags = on;
        rebuildLanes();
        view_->contentChanged();
        updateReadout();
    });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("&Keys..."), this, [this] {
        QMessageBox::information(this, QStringLiteral("Keys"),
                                 QStringLiteral("Left, Right: move the cursor (with Shift: faster)\n"
                                                "Ctrl+Left, Ctrl+Right, Page Up, Page Down: pan\n"
                                                "+ and -: zoom around the cursor; mouse wheel: zoom around the pointer\n"
                                                "Home: the whole run\nDrag: pan; click: place the cursor\n"
                                                "Ctrl+E: export SVG; Ctrl+Shift+E: export PNG"));
    });
}

void PlotWindow::rebuildLanes() { lanes_ = buildLanes(data_, options_); }

void PlotWindow::dataChanged() {
    rebuildLanes();
    view_->contentChanged();
    updateReadout();
}

void PlotWindow::showStatus(const QString& message) { statusBar()->showMessage(message); }

void PlotWindow::updateReadout() {
    const auto t = view_->cursor();
    if (!t)
        return;
    QStringList parts;
    for (const auto& value : cursorValues(lanes_, *t))
        parts << QStringLiteral("%1: %2").arg(value.lane, value.value);
    const QString text = QStringLiteral("At %1 - %2").arg(timeText(data_, *t, 0.1), parts.join(QStringLiteral("; ")));
    readout_->setText(text);
    view_->setAccessibleDescription(text);
}

bool PlotWindow::exportTo(const QString& path) {
    QString error;
    ExportOptions options;
    if (!exportPlot(path, data_, lanes_, view_->range(), PlotText{title_}, options, error)) {
        QMessageBox::warning(this, QStringLiteral("Export"), error);
        return false;
    }
    showStatus(QStringLiteral("Wrote %1").arg(path));
    return true;
}

void PlotWindow::exportWithDialog(const QString& suffix) {
    QFileDialog dialog(this, suffix == QLatin1String("svg") ? QStringLiteral("Export SVG") : QStringLiteral("Export PNG"));
    dialog.setObjectName(QStringLiteral("exportDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(suffix == QLatin1String("svg") ? QStringLiteral("SVG drawings (*.svg)")
                                                        : QStringLiteral("PNG images (*.png)"));
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    exportTo(dialog.selectedFiles().first());
}

}  // namespace vantor
