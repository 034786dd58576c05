#include "window_keys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace lumaret {

WindowKeys::WindowKeys(QWidget* window, QList<QAction*> actions)
    : QObject(window), window_(window), actions_(std::move(actions)) {
    // The key goes first to the focused widget's ShortcutOverride, which only the
    // application sees before the widget does.
    qApp->installEventFilter(this);
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event) {
    const bool offered = event->type() == QEvent::ShortcutOverride;
    if ((!offered && event->type() != QEvent::KeyPress) || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    // Only for the window's own widgets, and not while a menu or a dialog is up over it.
    if (widget->window() != window_ || QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    for (QAction* action : actions_) {
        if (action->isEnabled() && action->shortcut() == pressed) {
            // Offered as a shortcut (perhaps more than once), the key is claimed so that it
            // comes as a key press, which happens once: the action runs then.
            event->accept();
            if (!offered)
                action->trigger();
            return true;
        }
    }
    return false;
}

}  // namespace lumaret
