/*
 * Exposes the control as a spin box, readable as text and adjustable through Qt's value interface,
 * with value and limits passed straight to and from the control.
 */
#include "accessibility/up_down_accessible.h"

#include "dialogs/up_down.h"

namespace lumaret {

UpDownAccessible::UpDownAccessible(UpDown* control) : QAccessibleWidget(control, QAccessible::SpinBox) {}

UpDown* UpDownAccessible::control() const { return static_cast<UpDown*>(widget()); }

void* UpDownAccessible::interface_cast(QAccessible::InterfaceType t) {
    // The cast matters: the caller gets a void pointer, which must point at the value interface's
    // part of this object.
    if (t == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QString UpDownAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return QString::number(control()->value());
    return QAccessibleWidget::text(t);
}

QVariant UpDownAccessible::currentValue() const { return control()->value(); }

// A variant that does not convert to a number becomes 0.
void UpDownAccessible::setCurrentValue(const QVariant& value) { control()->setValue(value.toInt()); }

QVariant UpDownAccessible::maximumValue() const { return control()->maximum(); }

QVariant UpDownAccessible::minimumValue() const { return control()->minimum(); }

}  // namespace lumaret
