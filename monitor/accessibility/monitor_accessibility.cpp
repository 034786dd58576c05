/*
 * Gives Qt a factory for the wash-mode box, the status line and the timeline, chosen by the class
 * name passed as key. Making the box's interface also connects its index changes to a name-changed
 * event, so a client hears the new text without asking again.
 */
#include "accessibility/monitor_accessibility.h"

#include "accessibility/status_line_accessible.h"
#include "accessibility/timeline_accessible.h"
#include "accessibility/wash_mode_accessible.h"
#include "register_view/locked_combo_box.h"
#include "status_line.h"
#include "timeline.h"

#include <QAccessible>

namespace lumaret {
namespace {

QAccessibleInterface* factory(const QString& key, QObject* object) {
    if (key == QLatin1String("lumaret::LockedComboBox")) {
        // The cast relies on the key having matched the object's own class name.
        auto* box = static_cast<LockedComboBox*>(object);
        // Its text changes with the status panel; a reader hears it as the name it reads by.
        QObject::connect(box, &QComboBox::currentIndexChanged, box, [box] {
            // With no client active there is nobody to tell, so no event is built.
            if (QAccessible::isActive()) {
                QAccessibleEvent event(box, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&event);
            }
        });
        return new WashModeAccessible(box);
    }
    if (key == QLatin1String("lumaret::StatusLine"))
        return new StatusLineAccessible(static_cast<StatusLine*>(object));
    if (key == QLatin1String("lumaret::Timeline"))
        return new TimelineAccessible(static_cast<Timeline*>(object));
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

}  // namespace

void installMonitorAccessibility() {
    // The initialiser of a local static runs on the first call only, which makes repeated calls
    // harmless.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

}  // namespace lumaret
