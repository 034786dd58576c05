// The timeline's drawing area: zoom and pan on the time axis by wheel, drag and keys, and a
// cursor that reads every lane.
#pragma once

#include "plot_render.h"

#include <QPointF>
#include <QWidget>

#include <optional>
#include <vector>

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

}  // namespace vantor
