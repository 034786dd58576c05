/*
 * Presents the wash-mode box as static text: what it currently shows serves as both name and
 * value, and its accessible name moves to the description.
 */
#include "accessibility/wash_mode_accessible.h"

#include "register_view/locked_combo_box.h"

namespace lumaret {

WashModeAccessible::WashModeAccessible(LockedComboBox* box) : QAccessibleWidget(box, QAccessible::StaticText) {}

LockedComboBox* WashModeAccessible::box() const { return static_cast<LockedComboBox*>(widget()); }

QString WashModeAccessible::text(QAccessible::Text t) const {
    switch (t) {
    case QAccessible::Name:
    case QAccessible::Value:
        return box()->currentText();
    case QAccessible::Description:
        return box()->accessibleName();
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State WashModeAccessible::state() const {
    // The base class fills in the widget's general state first, so the flags set below override
    // it.
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.editable = false;
    s.expandable = false;
    s.expanded = false;
    s.hasPopup = false;
    return s;
}

}  // namespace lumaret
