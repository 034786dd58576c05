// A push button whose caption wraps onto further lines when it is wider than
// the button, as "Process Bits + Mins" is.
#pragma once

#include <QPushButton>

class WrapButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};
