/*
 * Starts hidden and sets no geometry of its own, so the code that creates it must size and show
 * it.
 */
#include "dialogs/focus_ring.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace lumaret {

FocusRing::FocusRing(QWidget* control) : QWidget(control) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(parentWidget());
    option.rect = rect();
    // Forced on because some styles draw no frame without them, whatever state the control
    // reports.
    option.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, parentWidget());
}

}  // namespace lumaret
