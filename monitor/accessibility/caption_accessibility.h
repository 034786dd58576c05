// What assistive technology sees of the register view's captions: the view a group of groups,
// each group (the flag bar, the register panel...) holding its captions, each caption a label
// named by its text (a lamp also tells whether it is lit).
#pragma once

namespace lumaret {

class Caption;

// A caption's text changed while a client listens: the register it belongs to is renamed too.
void captionRenamed(Caption* caption);

// Registers the interfaces with Qt's accessibility layer; once per program, idempotent.
void installCaptionAccessibility();

}  // namespace lumaret
