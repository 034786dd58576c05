/*
 * Ignores wheel turns and all keys but Tab and Backtab, which leaves those events to the parent
 * widget.
 */
#include "register_view/locked_combo_box.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace lumaret {

void LockedComboBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        QComboBox::keyPressEvent(event);
    else
        event->ignore();
}

void LockedComboBox::wheelEvent(QWheelEvent* event) { event->ignore(); }

}  // namespace lumaret
