// Texts of the monitor's message boxes, made without a window.
#pragma once

#include <QString>

namespace lumaret {

// Plain text as rich text in which no path (a word starting with "/"), no command (from
// "sudo " to the next comma or the end) and no menu command ("File > Open Port...") is broken
// across lines. Labels always take it as rich text, so every character reads as in the plain
// text.
QString keepWholeHtml(const QString& plain);

// The box shown when an open port goes away.
QString lostPortText(int port);
// Why (the serial component's reason, as it gives it) and what to do next.
QString lostPortInformativeText(const QString& reason);
// The same while the window waits for the device to come back.
QString lostPortWaitingText(const QString& reason, int port);
// Another device under the lost port's name, which is not opened: what it is and what is
// waited for.
QString otherDeviceText(int port, const QString& other, const QString& waitingFor);

}  // namespace lumaret
