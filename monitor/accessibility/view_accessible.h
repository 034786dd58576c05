// What assistive technology sees of the register view: a group of its child widgets and its
// caption groups.
#pragma once

#include <QAccessibleWidget>

namespace lumaret {

class RegisterView;

// The view's own child widgets (the wash-mode box) come first, then its groups.
class ViewAccessible : public QAccessibleWidget {
public:
    explicit ViewAccessible(RegisterView* view);
    RegisterView* view() const;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
};

}  // namespace lumaret
