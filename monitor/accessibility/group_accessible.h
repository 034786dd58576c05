// What assistive technology sees of a caption group (the flag bar, the register panel...): a
// group holding its captions.
#pragma once

#include <QAccessibleObject>

namespace lumaret {

class CaptionGroup;

// One group of captions, its registers' captions gathered into one reading each.
class GroupAccessible : public QAccessibleObject {
public:
    explicit GroupAccessible(CaptionGroup* group);
    CaptionGroup* group() const;

    QAccessibleInterface* parent() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QWindow* window() const override;
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QRect rect() const override;
};

}  // namespace lumaret
