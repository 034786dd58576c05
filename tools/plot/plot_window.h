// The interactive timeline: zoom and pan on the time axis by wheel, drag and keys, a cursor
// that reads every lane, and export of what is shown to SVG or PNG.
#pragma once

#include "plot_render.h"

#include <QLabel>
#include <QMainWindow>
#include <QWidget>

#include <optional>
#include <vector>

class QAction;

namespace vantor {

// The drawing area. Keys: Left/Right move the cursor a pixel (with Shift, 20), Ctrl+Left/
// Ctrl+Right pan, + and - zoom around the cursor, Home shows the whole run.
class PlotView : public QWidget {
    Q_OBJECT
public:
    explicit PlotView(QWidget* parent = nullptr);

    void setContent(const PlotData* data, const std::vector<Lane>* lanes, const PlotText& text);
    // After the data grew or the lanes changed.
    void contentChanged();

    TimeRange range() const { return range_; }
    void setRange(const TimeRange& range);
    std::optional<double> cursor() const { return cursor_; }
    void setCursor(double t);
    PlotLayout layout() const;

public slots:
    void zoomIn();
    void zoomOut();
    void panLeft();
    void panRight();
    void showWholeRun();
    void moveCursor(int pixels);

signals:
    void cursorMoved(double t);
    void rangeChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void zoomAround(double t, double factor);
    void panBy(double seconds);
    TimeRange clamped(TimeRange r) const;

    const PlotData* data_ = nullptr;
    const std::vector<Lane>* lanes_ = nullptr;
    PlotText text_;
    TimeRange range_;
    bool wholeRun_ = true;  // follows the data as it grows
    std::optional<double> cursor_;
    std::optional<QPointF> pressAt_;
    TimeRange pressRange_;
    bool dragged_ = false;
};

class PlotWindow : public QMainWindow {
    Q_OBJECT
public:
    PlotWindow(PlotData data, const LaneOptions& options, const QString& title, QWidget* parent = nullptr);

    PlotData& data() { return data_; }
    PlotView* view() const { return view_; }
    QLabel* readout() const { return readout_; }
    const std::vector<Lane>& lanes() const { return lanes_; }

    // Writes what is shown; false with the reason shown to the user.
    bool exportTo(const QString& path);

public slots:
    // After data() grew.
    void dataChanged();
    void showStatus(const QString& message);

private:
    void buildMenus();
    void rebuildLanes();
    void updateReadout();
    void exportWithDialog(const QString& suffix);

    PlotData data_;
    LaneOptions options_;
    std::vector<Lane> lanes_;
    QString title_;
    PlotView* view_ = nullptr;
    QLabel* readout_ = nullptr;
    QAction* unnamedFlags_ = nullptr;
};

}  // namespace vantor
