/*
 * Gives Qt a factory that chooses an accessible interface by the class name passed as key, and
 * reports caption renames to listening clients. The interfaces are made only when Qt asks for one;
 * a rename never makes readings, it only looks among those already there. The key strings must
 * match the qualified class names exactly, since a match is all that justifies the cast that
 * follows it.
 */
#include "accessibility/caption_accessibility.h"

#include "accessibility/caption_accessible.h"
#include "accessibility/group_accessible.h"
#include "accessibility/reading_accessible.h"
#include "accessibility/register_reading.h"
#include "accessibility/status_line_accessible.h"
#include "accessibility/view_accessible.h"
#include "accessibility/wash_mode_accessible.h"
#include "register_view/caption.h"
#include "register_view/caption_group.h"
#include "register_view/locked_combo_box.h"
#include "register_view/register_view.h"
#include "status_line.h"

#include <QAccessible>

namespace lumaret {
namespace {

QAccessibleInterface* factory(const QString& key, QObject* object) {
    if (key == QLatin1String("lumaret::LockedComboBox")) {
        auto* box = static_cast<LockedComboBox*>(object);
        // Its text changes with the status panel; a reader hears it as the name it reads by.
        QObject::connect(box, &QComboBox::currentIndexChanged, box, [box] {
            if (QAccessible::isActive()) {
                // The box is also the connection's context object, so the lambda cannot run after
                // the box is gone.
                QAccessibleEvent event(box, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&event);
            }
        });
        return new WashModeAccessible(box);
    }
    if (key == QLatin1String("lumaret::RegisterReading"))
        return new ReadingAccessible(static_cast<RegisterReading*>(object));
    if (key == QLatin1String("lumaret::StatusLine"))
        return new StatusLineAccessible(static_cast<StatusLine*>(object));
    if (key == QLatin1String("lumaret::Caption"))
        return new CaptionAccessible(static_cast<Caption*>(object));
    if (key == QLatin1String("lumaret::CaptionGroup"))
        return new GroupAccessible(static_cast<CaptionGroup*>(object));
    if (key == QLatin1String("lumaret::RegisterView"))
        return new ViewAccessible(static_cast<RegisterView*>(object));
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

}  // namespace

void captionRenamed(Caption* caption) {
    // Readings are made when a client first looks; until then there is nobody to tell.
    if (RegisterReading* reading = RegisterReading::holding(caption, false)) {
        // The event names the reading, not the caption, because the reading's spoken name is built
        // from its captions' texts. A note is in no reading's parts, so renaming one sends nothing
        // from here.
        QAccessibleEvent event(reading, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void installCaptionAccessibility() {
    // The initialiser of a local static runs once, so later calls skip the installation.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

}  // namespace lumaret
