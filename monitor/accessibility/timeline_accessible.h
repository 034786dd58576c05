// What assistive technology sees of the timeline: a slider whose value is the shown packet's
// time.
#pragma once

#include <QAccessibleWidget>

namespace lumaret {

class Timeline;

class TimelineAccessible : public QAccessibleWidget {
public:
    explicit TimelineAccessible(Timeline* timeline);
    Timeline* timeline() const;
    QString text(QAccessible::Text t) const override;
};

}  // namespace lumaret
