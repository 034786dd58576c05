/*
 * Presents a caption group as a list of children in which a register's captions are folded into
 * one reading and the others stand alone. The list is built afresh on each call, from the group's
 * captions in their order, and counting, indexing and reverse lookup all use it, so their indexes
 * agree as long as the captions stay the same. Hit testing goes to the captions directly, then
 * answers with the reading where there is one.
 */
#include "accessibility/group_accessible.h"

#include "accessibility/accessible_helpers.h"
#include "accessibility/register_reading.h"
#include "register_view/caption.h"
#include "register_view/caption_group.h"
#include "register_view/register_view.h"

#include <algorithm>
#include <vector>

namespace lumaret {
namespace {

// A group's children: its captions in painting order, each register's captions as one
// reading, at the place of the register's first caption.
std::vector<QObject*> childrenOf(CaptionGroup* group) {
    // For a name, a lamp and then the name's value, the result is the reading followed by the
    // lamp: the value finds its reading already listed and adds nothing.
    std::vector<QObject*> children;
    RegisterReading::of(group);
    for (Caption* caption : group->captions()) {
        RegisterReading* reading = RegisterReading::holding(caption);
        if (!reading)
            children.push_back(caption);
        else if (std::find(children.begin(), children.end(), reading) == children.end())
            children.push_back(reading);
    }
    return children;
}

}  // namespace

GroupAccessible::GroupAccessible(CaptionGroup* group) : QAccessibleObject(group) {}

CaptionGroup* GroupAccessible::group() const { return static_cast<CaptionGroup*>(object()); }

QAccessibleInterface* GroupAccessible::parent() const { return QAccessible::queryAccessibleInterface(group()->view()); }

int GroupAccessible::childCount() const { return int(childrenOf(group()).size()); }

QAccessibleInterface* GroupAccessible::child(int index) const {
    const auto children = childrenOf(group());
    // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
    return index >= 0 && std::size_t(index) < children.size()
               ? QAccessible::queryAccessibleInterface(children[std::size_t(index)])
               : nullptr;
}

int GroupAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const auto children = childrenOf(group());
    // Interfaces are matched by the object behind them. A null child gives -1, and so does a
    // caption inside a reading, because only the reading is listed.
    const auto at = child ? std::find(children.begin(), children.end(), child->object()) : children.end();
    return at == children.end() ? -1 : int(at - children.begin());
}

QAccessibleInterface* GroupAccessible::childAt(int x, int y) const {
    // Clients pass screen coordinates, while the captions' rectangles are in the view's.
    const QPoint local = group()->view()->mapFromGlobal(QPoint(x, y));
    const auto& captions = group()->captions();
    // The topmost caption: the one painted last; a register's caption within its reading.
    for (auto it = captions.rbegin(); it != captions.rend(); ++it)
        if ((*it)->viewRect().contains(local)) {
            // The answer must be a direct child of the group; a client finds the caption itself by
            // asking the reading's childAt next.
            if (RegisterReading* reading = RegisterReading::holding(*it))
                return QAccessible::queryAccessibleInterface(reading);
            return QAccessible::queryAccessibleInterface(*it);
        }
    return nullptr;
}

QWindow* GroupAccessible::window() const { return windowOf(group()->view()); }

QString GroupAccessible::text(QAccessible::Text t) const {
    // Other kinds of text, a description among them, come back empty.
    return t == QAccessible::Name ? group()->accessibleName() : QString();
}

QAccessible::State GroupAccessible::state() const {
    QAccessible::State s;
    s.invisible = !group()->view()->isVisible();
    return s;
}

QRect GroupAccessible::rect() const { return onScreen(group()->view(), group()->geometry()); }

}  // namespace lumaret
