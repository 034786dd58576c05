// Keys that belong to a window wherever the focus is inside it. A focused widget may claim a
// key for itself before the window's shortcuts are looked at (a combo box takes the arrows,
// Home and End, even when it does nothing with them); for the actions given here the window
// takes the key first.
#pragma once

#include <QList>
#include <QObject>

class QAction;
class QWidget;

namespace lumaret {

class WindowKeys : public QObject {
    Q_OBJECT
public:
    WindowKeys(QWidget* window, QList<QAction*> actions);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QList<QAction*> actions_;
};

}  // namespace lumaret
