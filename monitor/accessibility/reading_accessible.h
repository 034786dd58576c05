// What assistive technology sees of one register: a group of its captions, read as one.
#pragma once

#include <QAccessibleObject>

namespace lumaret {

class RegisterReading;
class RegisterView;

// One register: its name, value and decimal captions, read as one.
class ReadingAccessible : public QAccessibleObject {
public:
    explicit ReadingAccessible(RegisterReading* reading);
    RegisterReading* reading() const;
    RegisterView* view() const;

    QAccessibleInterface* parent() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override;
    QWindow* window() const override;
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QRect rect() const override;
};

}  // namespace lumaret
