// The style's focus frame for a control whose children cover it whole.
#pragma once

#include <QWidget>

namespace lumaret {

// Drawn above the arrow buttons, which cover the whole control; it takes no input.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* control);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lumaret
