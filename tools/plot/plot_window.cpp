/*
 * Builds the timeline window around one drawing view and keeps its lanes, readout and menus in
 * step with the data the window owns. The view is given pointers to data_ and lanes_, so those
 * members must outlive its use of them and are changed in place. When the data grows or the flag
 * option flips, the lanes are rebuilt first, then the view is told, then the readout is refreshed.
 * A moved cursor refreshes the readout alone. Exports use the same data and lanes, cut to the time
 * range on show.
 */
#include "plot_window.h"

#include <QAction>
#include <QFileDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vantor {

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
    // Strong focus together with the selectable text lets the values be reached, selected and
    // copied by keyboard as well as by mouse.
    readout_->setFocusPolicy(Qt::StrongFocus);
    readout_->setContentsMargins(8, 4, 8, 4);
    readout_->setText(QStringLiteral("Click the timeline or press an arrow key to place the cursor."));
    column->addWidget(view_, 1);
    column->addWidget(readout_);
    setCentralWidget(central);
    // The menu actions connect to view_, so the view must exist by now. The lanes are built before
    // setContent() so that the view finds them filled.
    buildMenus();
    rebuildLanes();
    view_->setContent(&data_, &lanes_, PlotText{title});
    connect(view_, &PlotView::cursorMoved, this, &PlotWindow::updateReadout);
    resize(1280, 900);
    // The view starts with the focus, so the arrow keys place the cursor at once, as the readout's
    // first text promises.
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
    // Set before toggled is connected: the starting state must not set off a rebuild and a redraw
    // while the constructor is still running.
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

// Assigns into the same vector, so the view's pointer to lanes_ stays good, but references to
// single lanes do not survive the call.
void PlotWindow::rebuildLanes() { lanes_ = buildLanes(data_, options_); }

void PlotWindow::dataChanged() {
    rebuildLanes();
    view_->contentChanged();
    updateReadout();
}

void PlotWindow::showStatus(const QString& message) { statusBar()->showMessage(message); }

void PlotWindow::updateReadout() {
    const auto t = view_->cursor();
    // Until a cursor is placed the readout keeps its opening hint.
    if (!t)
        return;
    // A cursor inside a gap has no lane values to show, so the gap's limits and length take their
    // place.
    if (const PortGap* gap = data_.gapAt(*t)) {
        const QString text = QStringLiteral("At %1 - the port was away from %2 to %3 (%4): no data")
                                 .arg(timeText(data_, *t, 0.1), timeText(data_, gap->from, 0.1), timeText(data_, gap->to, 0.1),
                                      durationText(gap->to - gap->from, true));
        readout_->setText(text);
        view_->setAccessibleDescription(text);
        return;
    }
    QStringList parts;
    for (const auto& value : cursorValues(lanes_, *t))
        parts << QStringLiteral("%1: %2").arg(value.lane, value.value);
    // The accessible description repeats the readout, so a screen reader on the view gets the same
    // values.
    const QString text = QStringLiteral("At %1 - %2").arg(timeText(data_, *t, 0.1), parts.join(QStringLiteral("; ")));
    readout_->setText(text);
    view_->setAccessibleDescription(text);
}

// Writes with the default image options, 1600x1000 at 96 dpi, and only the zoomed range, not the
// whole run. The cursor line is not passed on and so is not drawn.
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
    // Added only to a name typed without a suffix. A suffix the user types is kept, and it is that
    // one which decides the format in exportPlot().
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    exportTo(dialog.selectedFiles().first());
}

}  // namespace vantor
