// The wash-mode box: shows what the status panel selects; the user can
// change nothing, but Tab moves the focus through it as through any control.
#pragma once

#include <QComboBox>

namespace lumaret {

class LockedComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace lumaret
