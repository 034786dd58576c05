// What assistive technology sees of the register view's captions: the view a group of groups,
// each group (the flag bar, the register panel...) holding its captions, each caption a label
// named by its text (a lamp also tells whether it is lit).
#pragma once

namespace lumaret {

// Registers the interfaces with Qt's accessibility layer; once per program, idempotent.
void installCaptionAccessibility();

}  // namespace lumaret
