// What assistive technology sees of the self-painted captions: each caption a label named
// by its text (a lamp also tells whether it is lit), each caption panel a group that holds
// them beside its child widgets.
#pragma once

namespace lumaret {

// Registers the interfaces with Qt's accessibility layer; once per program, idempotent.
void InstallCaptionAccessibility();

}  // namespace lumaret
