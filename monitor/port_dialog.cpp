/*
 * Lets the user pick a COM port number and shows at once which device that number opens. The
 * number lives in the up-down control alone; each change of it runs showNumber(), which asks
 * describe_ about the number and rewrites the labels. Digits that reach the dialog's key handler
 * are passed to the same control, so typing and arrows take one path. The buttons record an answer
 * and then end the dialog, after which the caller reads answer() and port().
 */
#include "port_dialog.h"

#include "serial_port.h"
#include "up_down.h"
#include "window_metrics.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace lumaret {

// The dialog grows by one line below the buttons, for what the device is; nothing above moves.
PortDialog::PortDialog(QWidget* owner, int preset, std::function<vantor::core::PortDescription(int)> describe)
    : FixedDialog(owner, QStringLiteral("Comm Port Select"), 2895, 1695 + 330), describe_(std::move(describe)) {
    using lumaret::twipRect;
    setObjectName(QStringLiteral("frmCommSelect"));

    // The control, labels and buttons are children of the dialog, which deletes them with itself.
    updnComPort = new lumaret::UpDown(this);
    updnComPort->setObjectName(QStringLiteral("updnComPort"));
    updnComPort->setGeometry(twipRect(240, 240, 255, 375));
    // Port numbers start at 1: COM0 could only fail to open.
    updnComPort->setRange(vantor::core::kLowestPort, vantor::core::kHighestPort);
    // No signal is connected yet, so this leaves the labels alone; startUp() fills them.
    updnComPort->setValue(vantor::core::kLowestPort);

    lblComPort = new QLabel(QStringLiteral("COM1"), this);
    lblComPort->setObjectName(QStringLiteral("lblComPort"));
    lblComPort->setGeometry(twipRect(600, 340, 1215, 255));
    lblComPort->setFont(lumaret::dialogFont(8.25, true));
    lblComPort->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblComPort->setTextFormat(Qt::PlainText);

    // Below the number: the device it opens here, since COM numbers are not Unix names.
    lblDevice = new QLabel(this);
    lblDevice->setObjectName(QStringLiteral("lblDevice"));
    lblDevice->setGeometry(twipRect(600, 660, 2055, 255));
    lblDevice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain, so that a device text holding markup signs is shown as it is and not taken for rich
    // text.
    lblDevice->setTextFormat(Qt::PlainText);

    lblDeviceKind = new QLabel(this);
    lblDeviceKind->setObjectName(QStringLiteral("lblDeviceKind"));
    // The buttons end at 1080 + 375 = 1455, so a top of 1560 keeps this line clear of them.
    lblDeviceKind->setGeometry(twipRect(240, 1560, 2415, 255));
    lblDeviceKind->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDeviceKind->setTextFormat(Qt::PlainText);

    cmdOpen = addButton(QStringLiteral("cmdOpen"), QStringLiteral("Open"), twipRect(240, 1080, 1095, 375));
    cmdCancel = addButton(QStringLiteral("cmdCancel"), QStringLiteral("Cancel"), twipRect(1560, 1080, 1095, 375));

    setTabOrder(cmdOpen, cmdCancel);
    setTabOrder(cmdCancel, lblComPort);
    setTabOrder(lblComPort, updnComPort);
    cmdOpen->setFocus();

    // Must come before the preset is set below, or the labels would go on showing the lowest port.
    connect(updnComPort, &lumaret::UpDown::valueChanged, this, &PortDialog::showNumber);
    connect(cmdOpen, &QPushButton::clicked, this, &PortDialog::answerOpen);
    connect(cmdCancel, &QPushButton::clicked, this, &PortDialog::answerCancel);
    setKeyButtons(cmdOpen, cmdCancel);
    // Ctrl+Up and Ctrl+Down pass over the numbers that open nothing.
    updnComPort->setSkipTest([this](int n) { return !describe_ || describe_(n).device.isEmpty(); });

    // Fills the labels for the lowest port first, so they are right even if setting the preset
    // leaves the number unchanged and nothing is signalled.
    startUp();
    updnComPort->setValue(preset);
}

int PortDialog::port() const { return updnComPort->value(); }

void PortDialog::startUp() { showNumber(); }

void PortDialog::showNumber() {
    const int n = updnComPort->value();
    lblComPort->setText(QStringLiteral("COM%1").arg(n));
    // What the arrows set, and to what, for a screen reader.
    updnComPort->setAccessibleName(QStringLiteral("COM port number, COM%1").arg(n));

    // Asked again at each change of number, so a slow describe_ would hold up the arrows. Without
    // one, every number shows as having no device.
    const vantor::core::PortDescription description = describe_
                                                          ? describe_(n)
                                                          : vantor::core::PortDescription{{}, QStringLiteral("no device")};
    const QString& device = description.device;
    const QString shown = device.isEmpty() ? QStringLiteral("no device") : device;
    // Cut in the middle, since both the start and the end of a device path help to tell devices
    // apart; the tooltip holds the whole path.
    lblDevice->setText(QFontMetrics(lblDevice->font()).elidedText(shown, Qt::ElideMiddle, lblDevice->width()));
    // The bare device, not the words shown: with no device the tooltip is empty.
    lblDevice->setToolTip(device);
    lblDevice->setAccessibleDescription(device);

    // With no device the line says how to find one instead.
    const QString kind = device.isEmpty() ? QStringLiteral("Ctrl+Up/Down finds a device")
                                          : description.what.left(1).toUpper() + description.what.mid(1);
    // Only the first letter is raised, the rest stays as described: "usb adapter" becomes "Usb
    // adapter". An empty description gives an empty line, as left() and mid() accept that.
    lblDeviceKind->setText(QFontMetrics(lblDeviceKind->font()).elidedText(kind, Qt::ElideRight, lblDeviceKind->width()));
    lblDeviceKind->setToolTip(kind);
    lblDeviceKind->setAccessibleName(kind);
}

void PortDialog::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Digits with Ctrl or Alt are left to the base class as possible shortcuts. Keypad digits
    // carry a modifier of their own that is not excluded, so they count as digits here.
    if (key >= Qt::Key_0 && key <= Qt::Key_9 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Qt numbers the digit keys in a row, so Key_7 - Key_0 is 7.
        updnComPort->typeDigit(key - Qt::Key_0);
        event->accept();
        return;
    }
    FixedDialog::keyPressEvent(event);
}

void PortDialog::answerOpen() {
    // Set before unload(), so that whatever runs as the dialog ends already finds the answer.
    answer_ = Answer::Open;
    unload(QDialog::Accepted);
}

void PortDialog::answerCancel() {
    // Tells the Cancel button from the title bar's close box, which leaves the answer at None.
    answer_ = Answer::Cancel;
    unload();
}

}  // namespace lumaret
