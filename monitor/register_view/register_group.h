// One register as a screen reader reads it: a group holding its name caption, its radix
// caption and its decimal caption where it has one, named as a sighted user reads them
// ("W0, binary 0000000000001100, decimal 12"), described by the words below it that say
// what it holds. It paints nothing of its own.
#pragma once

#include <QGroupBox>

namespace lumaret {

class Caption;

class RegisterGroup : public QGroupBox {
    Q_OBJECT
public:
    // The captions, children of parent until now, move into the group, which is as large
    // as all of them together; decimal may be null.
    RegisterGroup(const QString& name, Caption* nameCaption, Caption* value, Caption* decimal, QWidget* parent);

    Caption* nameCaption() const { return name_; }
    Caption* valueCaption() const { return value_; }
    Caption* decimalCaption() const { return decimal_; }
    // Renames the group where its captions' texts changed, while a screen reader or another
    // client listens: no cost at line rate otherwise.
    void refresh();
    // Renames it whether or not, as when a client starts to listen.
    void rename();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Caption* name_;
    Caption* value_;
    Caption* decimal_;
};

}  // namespace lumaret
