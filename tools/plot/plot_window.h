// The timeline window: the drawing area, its menus and status line, and export of what is
// shown to SVG or PNG.
#pragma once

#include "plot_render.h"
#include "plot_view.h"

#include <QLabel>
#include <QMainWindow>
#include <QWidget>

#include <optional>
#include <vector>

class QAction;

namespace vantor {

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
