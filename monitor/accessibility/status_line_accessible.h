// What assistive technology sees of the status line: a status bar named by what it shows.
#pragma once

#include <QAccessibleWidget>

namespace lumaret {

class StatusLine;

// The status line reads as what it shows; it announces its turns itself.
class StatusLineAccessible : public QAccessibleWidget {
public:
    explicit StatusLineAccessible(StatusLine* line);
    StatusLine* line() const;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
};

}  // namespace lumaret
