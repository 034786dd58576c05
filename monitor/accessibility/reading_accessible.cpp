/*
 * Presents a register reading as a grouping whose children are its name, value and decimal
 * captions. Data comes from the reading on each call: the parts give the children and hit testing,
 * the spoken text gives the name, and the notes give the description. Notes are reached through
 * relations and not as children, because their parent is the caption group.
 */
#include "accessibility/reading_accessible.h"

#include "accessibility/accessible_helpers.h"
#include "accessibility/register_reading.h"
#include "register_view/caption.h"
#include "register_view/caption_group.h"
#include "register_view/register_view.h"

#include <QStringList>

#include <algorithm>

namespace lumaret {

ReadingAccessible::ReadingAccessible(RegisterReading* reading) : QAccessibleObject(reading) {}

RegisterReading* ReadingAccessible::reading() const { return static_cast<RegisterReading*>(object()); }

RegisterView* ReadingAccessible::view() const { return reading()->group()->view(); }

QAccessibleInterface* ReadingAccessible::parent() const { return QAccessible::queryAccessibleInterface(reading()->group()); }

// Two for a register without a decimal caption, otherwise three.
int ReadingAccessible::childCount() const { return int(reading()->parts().size()); }

QAccessibleInterface* ReadingAccessible::child(int index) const {
    const auto parts = reading()->parts();
    // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
    return index >= 0 && std::size_t(index) < parts.size() ? QAccessible::queryAccessibleInterface(parts[std::size_t(index)])
                                                           : nullptr;
}

int ReadingAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // parts() returns a new vector on each call, so it is kept in a local: the iterators compared
    // below must come from the same one.
    const auto parts = reading()->parts();
    const auto at = child ? std::find(parts.begin(), parts.end(), child->object()) : parts.end();
    return at == parts.end() ? -1 : int(at - parts.begin());
}

QAccessibleInterface* ReadingAccessible::childAt(int x, int y) const {
    const QPoint local = view()->mapFromGlobal(QPoint(x, y));
    // The first match wins, in the order name, value, decimal. A point between the captions lies
    // within the reading's rectangle but gives null.
    for (Caption* part : reading()->parts())
        if (part->viewRect().contains(local))
            return QAccessible::queryAccessibleInterface(part);
    return nullptr;
}

QList<QPair<QAccessibleInterface*, QAccessible::Relation>> ReadingAccessible::relations(QAccessible::Relation match) const {
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> found;
    // Only Label is answered, since the reading is labelled by others and labels nothing itself.
    // These pairs match what the value and decimal captions report for themselves.
    if (match & QAccessible::Label)
        for (Caption* label : {reading()->nameCaption()})
            found.append({QAccessible::queryAccessibleInterface(label), QAccessible::Label});
    if (match & QAccessible::Label)
        for (Caption* note : reading()->notes())
            found.append({QAccessible::queryAccessibleInterface(note), QAccessible::Label});
    return found;
}

QWindow* ReadingAccessible::window() const { return windowOf(view()); }

QString ReadingAccessible::text(QAccessible::Text t) const {
    switch (t) {
    case QAccessible::Name:
        return reading()->spoken();
    case QAccessible::Description: {
        QStringList notes;
        // Two notes "A" and "B" read as "A, B"; a register without notes has an empty description.
        for (const Caption* note : reading()->notes())
            notes << note->text();
        return notes.join(QStringLiteral(", "));
    }
    default:
        return QString();
    }
}

QAccessible::State ReadingAccessible::state() const {
    QAccessible::State s;
    // Only the view's visibility counts here, while a caption also reports itself invisible when
    // its area is empty.
    s.invisible = !view()->isVisible();
    s.readOnly = true;
    return s;
}

QRect ReadingAccessible::rect() const { return onScreen(view(), reading()->viewRect()); }

}  // namespace lumaret
