/*
 * Gives assistive technology one list of children for the register view, joined from two sources:
 * the child widgets that QAccessibleWidget finds, then the view's groups. With one widget and
 * three groups, index 0 is the widget and 1 to 3 are the groups. child() and indexOfChild() must
 * use the same offset, or an index would not lead back to its child.
 */
#include "accessibility/view_accessible.h"

#include "register_view/caption_group.h"
#include "register_view/register_view.h"

#include <algorithm>

namespace lumaret {

ViewAccessible::ViewAccessible(RegisterView* view) : QAccessibleWidget(view, QAccessible::Grouping) {}

RegisterView* ViewAccessible::view() const { return static_cast<RegisterView*>(widget()); }

int ViewAccessible::childCount() const { return QAccessibleWidget::childCount() + int(view()->groups().size()); }

QAccessibleInterface* ViewAccessible::child(int index) const {
    const int widgets = QAccessibleWidget::childCount();
    if (index < widgets)
        return QAccessibleWidget::child(index);
    const auto i = std::size_t(index - widgets);
    return i < view()->groups().size() ? QAccessible::queryAccessibleInterface(view()->groups()[i]) : nullptr;
}

int ViewAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child)
        return -1;
    const auto& groups = view()->groups();
    const auto at = std::find(groups.begin(), groups.end(), child->object());
    if (at != groups.end())
        return QAccessibleWidget::childCount() + int(at - groups.begin());
    return QAccessibleWidget::indexOfChild(child);
}

QAccessibleInterface* ViewAccessible::childAt(int x, int y) const {
    if (QAccessibleInterface* w = QAccessibleWidget::childAt(x, y))
        return w;
    const QPoint local = view()->mapFromGlobal(QPoint(x, y));
    const auto& groups = view()->groups();
    // Backwards, so that where two groups overlap the later one answers; a group with no caption
    // at the point lets the search go on.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        QAccessibleInterface* group = QAccessible::queryAccessibleInterface(*it);
        if ((*it)->geometry().contains(local) && group)
            if (QAccessibleInterface* caption = group->childAt(x, y))
                return caption;
    }
    return nullptr;
}

}  // namespace lumaret
