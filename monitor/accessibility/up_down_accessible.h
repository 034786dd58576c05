// What assistive technology sees of an UpDown: a spin box with its value and range.
#pragma once

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

namespace lumaret {

class UpDown;

// An UpDown as a spin box whose value a client reads and sets.
class UpDownAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit UpDownAccessible(UpDown* control);
    UpDown* control() const;

    void* interface_cast(QAccessible::InterfaceType t) override;
    QString text(QAccessible::Text t) const override;
    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override { return 1; }
};

}  // namespace lumaret
