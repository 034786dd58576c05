/*
 * Exposes the timeline as a slider whose value is read as the widget's own text; other kinds of
 * text fall through to Qt's widget interface.
 */
#include "accessibility/timeline_accessible.h"

#include "timeline.h"

namespace lumaret {

TimelineAccessible::TimelineAccessible(Timeline* timeline) : QAccessibleWidget(timeline, QAccessible::Slider) {}

Timeline* TimelineAccessible::timeline() const { return static_cast<Timeline*>(widget()); }

QString TimelineAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return timeline()->valueText();
    return QAccessibleWidget::text(t);
}

}  // namespace lumaret
