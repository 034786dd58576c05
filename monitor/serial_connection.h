// The port dialog and the small pieces of window furniture it is made of.
#pragma once

#include "window_metrics.h"

#include <QDialog>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class frmDebugView;

namespace lumaret {

// A pair of stacked arrow buttons that steps a whole value between a lowest and a highest
// value. The up arrow steps up; holding an arrow repeats; Up and Down keys step while it
// has the focus. It never goes past either end.
class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent = nullptr);

    int Value() const { return value_; }
    // Clamped into the range; Change follows only when the value actually changes.
    void setValue(int value);
    void setRange(int min, int max);
    int Min() const { return min_; }
    int Max() const { return max_; }

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

signals:
    void Change();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* up_;
    QToolButton* down_;
    int min_ = 0;
    int max_ = 100;
    int value_ = 0;
};

// A fixed-size dialog with neither a default nor a cancel button: Enter acts only on the
// button that has the focus, Esc does nothing, and the title bar's close just closes.
class FixedDialog : public QDialog {
    Q_OBJECT
public:
    FixedDialog(QWidget* owner, const QString& caption, int widthTwips, int heightTwips);

    // Esc and the other routes that would reject do nothing.
    void reject() override {}

protected:
    QPushButton* AddButton(const QString& name, const QString& caption, const QRect& geometry);
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Ends the showing (exec returns); the dialog is deleted by whoever showed it.
    void Unload();
};

}  // namespace lumaret

// The port dialog: a COM port number from 1 to 99, handed back through the main window's
// vantorPortNum and vantorOpen.
class frmCommSelect : public lumaret::FixedDialog {
    Q_OBJECT
public:
    // resolveDevice names the device a port number opens, empty when there is none.
    frmCommSelect(frmDebugView& owner, std::function<QString(int)> resolveDevice);


    lumaret::UpDown* updnComPort = nullptr;
    QLabel* lblComPort = nullptr;
    QLabel* lblDevice = nullptr;  // what the number resolves to on this system
    QPushButton* cmdOpen = nullptr;
    QPushButton* cmdCancel = nullptr;

    void Form_Load();
    void updnComPort_Change();
    void cmdOpen_Click();
    void cmdCancel_Click();

private:
    frmDebugView& owner_;
    std::function<QString(int)> resolveDevice_;
};
