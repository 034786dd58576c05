/*
 * Places a caption in the accessible tree and relates it to its neighbours. Its parent is the
 * register reading that holds it, or else its group; this has to mirror how the group lists its
 * children, or a client walking up and then down would not come back to the same place. Position
 * and visibility both rest on area(), and a lamp's lit state on the caption's opacity.
 */
#include "accessibility/caption_accessible.h"

#include "accessibility/accessible_helpers.h"
#include "accessibility/register_reading.h"
#include "register_view/caption.h"
#include "register_view/caption_group.h"
#include "register_view/register_view.h"

namespace lumaret {
namespace {

QString litText(bool lit) { return lit ? QStringLiteral("lit") : QStringLiteral("not lit"); }

}  // namespace

CaptionAccessible::CaptionAccessible(Caption* caption) : QAccessibleObject(caption) {}

Caption* CaptionAccessible::caption() const { return static_cast<Caption*>(object()); }

RegisterView* CaptionAccessible::view() const { return caption()->group()->view(); }

QAccessibleInterface* CaptionAccessible::parent() const {
    // The lookup makes the group's readings if there are none yet, so the answer does not depend
    // on which object a client asks about first.
    if (RegisterReading* reading = RegisterReading::holding(caption()))
        return QAccessible::queryAccessibleInterface(reading);
    return QAccessible::queryAccessibleInterface(caption()->group());
}

QList<QPair<QAccessibleInterface*, QAccessible::Relation>> CaptionAccessible::relations(QAccessible::Relation match) const {
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> found;
    const auto add = [&](QObject* other, QAccessible::Relation relation) {
        // A register without a decimal caption passes null here, and match is a bit mask that may
        // ask for several relations at once.
        if (other && (match & relation))
            if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(other))
                found.append({iface, relation});
    };
    if (RegisterReading* reading = RegisterReading::holding(caption())) {
        // The direction matters: Labelled points from the name to what it labels, Label points
        // from a value or decimal back to its name and notes.
        if (caption() == reading->nameCaption()) {
            add(reading->valueCaption(), QAccessible::Labelled);
            add(reading->decimalCaption(), QAccessible::Labelled);
        } else {
            add(reading->nameCaption(), QAccessible::Label);
            for (Caption* note : reading->notes())
                add(note, QAccessible::Label);
        }
    }
    // A note is not a part of a reading, so the branch above passes it by. One that serves both
    // B12 and B13 gets four relations here: the value and the decimal of each.
    for (RegisterReading* reading : RegisterReading::notedBy(caption())) {
        add(reading->valueCaption(), QAccessible::Labelled);
        add(reading->decimalCaption(), QAccessible::Labelled);
    }
    return found;
}

QWindow* CaptionAccessible::window() const { return windowOf(view()); }

QString CaptionAccessible::spokenName() const {
    static const QString prefix = QStringLiteral("flagLabel_");
    // A lamp with the object name flagLabel_3 and the text "n/a" reads as "flag 3, unnamed"; once
    // it has another text, that text is read.
    if (caption()->reportsLit() && caption()->text() == QLatin1String("n/a") && caption()->objectName().startsWith(prefix))
        return QStringLiteral("flag %1, unnamed").arg(caption()->objectName().mid(prefix.size()));
    return caption()->text();
}

QString CaptionAccessible::text(QAccessible::Text t) const {
    switch (t) {
    case QAccessible::Name:
        return spokenName();
    case QAccessible::Description:
        return caption()->reportsLit() ? litText(caption()->isOpaque()) : QString();
    default:
        return QString();
    }
}

QAccessible::State CaptionAccessible::state() const {
    QAccessible::State s;
    // A caption can be invisible while the view is shown, when it takes up no area.
    s.invisible = !view()->isVisible() || area().isEmpty();
    s.readOnly = true;
    if (caption()->reportsLit()) {
        s.checkable = true;
        s.checked = caption()->isOpaque();
    }
    return s;
}

QRect CaptionAccessible::rect() const { return onScreen(view(), area()); }

QRect CaptionAccessible::area() const {
    const QRect shown = caption()->viewRect();
    // The fallback needs both an empty rectangle and a clipped caption; an empty caption without a
    // clip stays empty and so counts as invisible.
    return shown.isEmpty() && caption()->isClipped() ? caption()->textClipInView() : shown;
}

}  // namespace lumaret
