// What assistive technology sees of one caption: a label named by its text; a lamp also
// tells whether it is lit.
#pragma once

#include <QAccessibleObject>

namespace lumaret {

class Caption;
class RegisterView;

// One caption: a static text, within its register's reading or directly in its group.
class CaptionAccessible : public QAccessibleObject {
public:
    explicit CaptionAccessible(Caption* caption);
    Caption* caption() const;
    RegisterView* view() const;

    QAccessibleInterface* parent() const override;
    // Within a register, the name labels the values; a note below labels the register's values.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override;
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QWindow* window() const override;
    QAccessible::Role role() const override { return QAccessible::StaticText; }

    // A lamp without a name shows "n/a"; a row of those says nothing, its bit number does.
    QString spokenName() const;

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QRect rect() const override;

private:
    // Where it shows. A status text with nothing to say yet sizes to nothing, but keeps its
    // place: the area its texts take, so a magnifier and flat review find where it will read.
    QRect area() const;
};

}  // namespace lumaret
