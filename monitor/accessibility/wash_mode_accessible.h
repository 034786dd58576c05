// What assistive technology sees of the wash-mode box: a read-only value.
#pragma once

#include <QAccessibleWidget>

namespace lumaret {

class LockedComboBox;

// The wash-mode box shows what the status panel selects and takes no input: a read-only
// value, named as it reads, not an editable list that opens.
class WashModeAccessible : public QAccessibleWidget {
public:
    explicit WashModeAccessible(LockedComboBox* box);
    LockedComboBox* box() const;
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    // Nothing to press or open.
    QStringList actionNames() const override { return {}; }
};

}  // namespace lumaret
