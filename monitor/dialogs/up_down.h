// A pair of stacked arrow buttons that steps a whole value between a lowest and a highest
// value. The up arrow steps up; holding an arrow repeats; Up and Down keys step while it
// has the focus, and with Ctrl (or Shift) they step to the next value that the skip test
// does not pass over. Digits typed while it has the focus set the value; a pause of a second
// starts a new number. It never goes past either end. To assistive technology it is a spin
// box.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <functional>

class QToolButton;

namespace lumaret {

class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent = nullptr);

    int value() const { return value_; }
    // Clamped into the range; Change follows only when the value actually changes.
    void setValue(int value);
    void setRange(int min, int max);
    int minimum() const { return min_; }
    int maximum() const { return max_; }

    // Values that Ctrl+Up and Ctrl+Down pass over; none without a test.
    void setSkipTest(std::function<bool(int)> skip) { skip_ = std::move(skip); }
    // One typed digit, as the key would give it.
    void typeDigit(int digit);
    // To the next value in direction (+1 or -1) that is not skipped; stays when there is none.
    void stepOverSkipped(int direction);

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

signals:
    void valueChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QToolButton* up_;
    QToolButton* down_;
    QWidget* focusRing_;  // the style's focus frame, drawn over the arrows
    int min_ = 0;
    int max_ = 100;
    int value_ = 0;
    std::function<bool(int)> skip_;
    QString typed_;  // the digits typed since the last pause
    QElapsedTimer lastTyped_;
};

}  // namespace lumaret
