// What assistive technology reads of the two widgets whose looks Qt's own interfaces
// misread: the wash-mode box, a read-only value rather than a list to open, and the status
// line, a status bar told of a change only when it turns.
#pragma once

namespace lumaret {

// Registers the interfaces with Qt's accessibility layer; once per program, idempotent.
void installMonitorAccessibility();

}  // namespace lumaret
