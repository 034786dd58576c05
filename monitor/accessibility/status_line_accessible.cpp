/*
 * Names the status bar by the text it shows at the time of asking and marks it read-only; other
 * texts and state bits come from Qt's widget interface.
 */
#include "accessibility/status_line_accessible.h"

#include "status_line.h"

namespace lumaret {

StatusLineAccessible::StatusLineAccessible(StatusLine* line) : QAccessibleWidget(line, QAccessible::StatusBar) {}

StatusLine* StatusLineAccessible::line() const { return static_cast<StatusLine*>(widget()); }

QString StatusLineAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name)
        return line()->text();
    return QAccessibleWidget::text(t);
}

QAccessible::State StatusLineAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    return s;
}

}  // namespace lumaret
