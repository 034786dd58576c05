/*
 * Lets the user step through port numbers and shows, at each step, the device the number resolves
 * to on this system. The arrows hold the number itself; the labels are only derived from it,
 * through one refresh that runs once at start-up and again on each value signal. A button records
 * its answer before unloading the dialog, so the owner can read the answer and the number
 * afterwards.
 */
#include "port_dialog.h"

#include "serial_port.h"
#include "up_down.h"
#include "window_metrics.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

namespace lumaret {

PortDialog::PortDialog(QWidget* owner, int preset, std::function<QString(int)> resolveDevice)
    : FixedDialog(owner, QStringLiteral("Comm Port Select"), 2895, 1695), resolveDevice_(std::move(resolveDevice)) {
    using lumaret::twipRect;
    setObjectName(QStringLiteral("frmCommSelect"));

    updnComPort = new lumaret::UpDown(this);
    updnComPort->setObjectName(QStringLiteral("updnComPort"));
    updnComPort->setGeometry(twipRect(240, 240, 255, 375));
    // Design value 1: port numbers start at 1, and 0 could only fail to open.
    updnComPort->setRange(lumaret::kLowestPort, lumaret::kHighestPort);
    updnComPort->setValue(lumaret::kLowestPort);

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
    lblDevice->setTextFormat(Qt::PlainText);

    cmdOpen = addButton(QStringLiteral("cmdOpen"), QStringLiteral("Open"), twipRect(240, 1080, 1095, 375));
    cmdCancel = addButton(QStringLiteral("cmdCancel"), QStringLiteral("Cancel"), twipRect(1560, 1080, 1095, 375));

    // Each call puts its second widget right after its first, so the calls must run in chain
    // order: Open, Cancel, the number, the arrows.
    setTabOrder(cmdOpen, cmdCancel);
    setTabOrder(cmdCancel, lblComPort);
    setTabOrder(lblComPort, updnComPort);
    cmdOpen->setFocus();

    connect(updnComPort, &lumaret::UpDown::valueChanged, this, &PortDialog::showNumber);
    connect(cmdOpen, &QPushButton::clicked, this, &PortDialog::answerOpen);
    connect(cmdCancel, &QPushButton::clicked, this, &PortDialog::answerCancel);

    // Fills both labels for the lowest port. They are then right even when preset is that same
    // number and setting it signals no change.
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

    // Calling an empty std::function throws, so a dialog without a resolver shows "no device" as
    // well.
    const QString device = resolveDevice_ ? resolveDevice_(n) : QString();
    const QString shown = device.isEmpty() ? QStringLiteral("no device") : device;
    // Cutting the middle keeps both ends of a long device path readable. The tooltip and the
    // accessible description carry it whole, and are empty when there is no device.
    lblDevice->setText(QFontMetrics(lblDevice->font()).elidedText(shown, Qt::ElideMiddle, lblDevice->width()));
    lblDevice->setToolTip(device);
    lblDevice->setAccessibleDescription(device);
}

void PortDialog::answerOpen() {
    answer_ = Answer::Open;
    unload(QDialog::Accepted);
}

void PortDialog::answerCancel() {
    // Without this, Cancel would look like closing by the title bar, which leaves the answer at
    // None.
    answer_ = Answer::Cancel;
    unload();
}

}  // namespace lumaret
