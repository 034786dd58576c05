/*
 * Registers each group with its view and collects the bands and captions painted there.
 */
#include "register_view/caption_group.h"

#include "register_view/register_view.h"

namespace lumaret {

CaptionGroup::CaptionGroup(RegisterView* view, const QString& name, const QRect& geometry, const QColor& back)
    : QObject(view), view_(view), geometry_(geometry), back_(back) {
    setObjectName(name);
    view_->addGroup(this);
}

void CaptionGroup::addBand(const QRect& geometry, const QColor& fill) {
    bands_.push_back({geometry, fill});
    // Group to view coordinates: a band at (5, 3) in a group at (10, 20) marks (15, 23).
    view_->markDirty(geometry.translated(geometry_.topLeft()));
}

// Keeps the bare pointer; the group never deletes it.
void CaptionGroup::addCaption(Caption* caption) { captions_.push_back(caption); }

}  // namespace lumaret
