/*
 * Gathers a register's captions under one widget and gives it a spoken name made from their texts.
 * The constructor sizes the group and takes the captions over; later, refresh() is to be called
 * after the texts change, and rename() does the work.
 */
#include "register_view/register_group.h"

#include "register_text.h"
#include "register_view/caption.h"

#include <QAccessible>

namespace lumaret {

RegisterGroup::RegisterGroup(const QString& name, Caption* nameCaption, Caption* value, Caption* decimal, QWidget* parent)
    : QGroupBox(parent), name_(nameCaption), value_(value), decimal_(decimal) {
    setObjectName(name);
    setFlat(true);
    QRect around;
    for (Caption* part : {name_, value_, decimal_})
        if (part)
            around |= part->geometry();
    setGeometry(around);
    // In reading order, each over the one before, as they were made.
    for (Caption* part : {name_, value_, decimal_})
        if (part) {
            // From the old parent's coordinates to the group's: a caption at x 32 in a group at x
            // 8 lands at 24.
            const QRect placed = part->geometry().translated(-around.topLeft());
            part->setParent(this);
            part->place(placed);
        }
    rename();
}

void RegisterGroup::refresh() {
    // While no client is active the name goes stale, so rename() must run when one starts.
    if (QAccessible::isActive())
        rename();
}

void RegisterGroup::rename() {
    const QString spoken = vantor::core::spokenRegister(name_->text(), value_->text(), decimal_ ? decimal_->text() : QString());
    if (spoken != accessibleName())
        setAccessibleName(spoken);
}

void RegisterGroup::paintEvent(QPaintEvent*) {}

}  // namespace lumaret
