/*
 * Reaches a widget's native window through its top-level widget, and places a view rectangle on
 * the screen by mapping its top-left corner and keeping its size.
 */
#include "accessibility/accessible_helpers.h"

#include "register_view/register_view.h"

#include <QWidget>
#include <QWindow>

namespace lumaret {

QWindow* windowOf(const QWidget* widget) {
    const QWidget* top = widget->window();
    return top ? top->windowHandle() : nullptr;
}

QRect onScreen(const RegisterView* view, const QRect& r) { return QRect(view->mapToGlobal(r.topLeft()), r.size()); }

}  // namespace lumaret
