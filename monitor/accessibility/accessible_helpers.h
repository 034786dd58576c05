// Small pieces the register view's accessible interfaces share: the window they report and
// where on the screen a place in the view lies.
#pragma once

#include <QRect>

class QWidget;
class QWindow;

namespace lumaret {

class RegisterView;

// The window handle of the widget's top-level window; null before it has one.
QWindow* windowOf(const QWidget* widget);

// A rectangle in the view's coordinates, in the screen's.
QRect onScreen(const RegisterView* view, const QRect& r);

}  // namespace lumaret
