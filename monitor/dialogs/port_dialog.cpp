#include "dialogs/port_dialog.h"

#include "dialogs/up_down.h"
#include "serial_port.h"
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
    setObjectName(QStringLiteral("portDialog"));

    portNumberBox = new lumaret::UpDown(this);
    portNumberBox->setObjectName(QStringLiteral("portNumberBox"));
    portNumberBox->setGeometry(twipRect(240, 240, 255, 375));
    // Port numbers start at 1: COM0 could only fail to open.
    portNumberBox->setRange(vantor::core::kLowestPort, vantor::core::kHighestPort);
    portNumberBox->setValue(vantor::core::kLowestPort);

    portNameLabel = new QLabel(QStringLiteral("COM1"), this);
    portNameLabel->setObjectName(QStringLiteral("portNameLabel"));
    portNameLabel->setGeometry(twipRect(600, 340, 1215, 255));
    portNameLabel->setFont(lumaret::dialogFont(8.25, true));
    portNameLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    portNameLabel->setTextFormat(Qt::PlainText);

    // Below the number: the device it opens here, since COM numbers are not Unix names.
    deviceLabel = new QLabel(this);
    deviceLabel->setObjectName(QStringLiteral("deviceLabel"));
    deviceLabel->setGeometry(twipRect(600, 660, 2055, 255));
    deviceLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    deviceLabel->setTextFormat(Qt::PlainText);

    deviceKindLabel = new QLabel(this);
    deviceKindLabel->setObjectName(QStringLiteral("deviceKindLabel"));
    deviceKindLabel->setGeometry(twipRect(240, 1560, 2415, 255));
    deviceKindLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    deviceKindLabel->setTextFormat(Qt::PlainText);

    openButton = addButton(QStringLiteral("openButton"), QStringLiteral("Open"), twipRect(240, 1080, 1095, 375));
    cancelButton = addButton(QStringLiteral("cancelButton"), QStringLiteral("Cancel"), twipRect(1560, 1080, 1095, 375));

    setTabOrder(openButton, cancelButton);
    setTabOrder(cancelButton, portNameLabel);
    setTabOrder(portNameLabel, portNumberBox);
    openButton->setFocus();

    connect(portNumberBox, &lumaret::UpDown::valueChanged, this, &PortDialog::showNumber);
    connect(openButton, &QPushButton::clicked, this, &PortDialog::answerOpen);
    connect(cancelButton, &QPushButton::clicked, this, &PortDialog::answerCancel);
    setKeyButtons(openButton, cancelButton);
    // Ctrl+Up and Ctrl+Down pass over the numbers that open nothing.
    portNumberBox->setSkipTest([this](int n) { return !describe_ || describe_(n).device.isEmpty(); });

    startUp();
    portNumberBox->setValue(preset);
}

int PortDialog::port() const { return portNumberBox->value(); }

void PortDialog::startUp() { showNumber(); }

void PortDialog::showNumber() {
    const int n = portNumberBox->value();
    portNameLabel->setText(QStringLiteral("COM%1").arg(n));
    // What the arrows set, and to what, for a screen reader.
    portNumberBox->setAccessibleName(QStringLiteral("COM port number, COM%1").arg(n));

    const vantor::core::PortDescription description = describe_
                                                          ? describe_(n)
                                                          : vantor::core::PortDescription{{}, QStringLiteral("no device")};
    const QString& device = description.device;
    const QString shown = device.isEmpty() ? QStringLiteral("no device") : device;
    deviceLabel->setText(QFontMetrics(deviceLabel->font()).elidedText(shown, Qt::ElideMiddle, deviceLabel->width()));
    // Shortened in the middle, where names differ least; whole in the tooltip and to a
    // screen reader.
    deviceLabel->setToolTip(device);
    deviceLabel->setAccessibleName(shown);
    deviceLabel->setAccessibleDescription(device);

    // With no device the line says how to find one instead.
    const QString kind = device.isEmpty() ? QStringLiteral("Ctrl+Up/Down finds a device")
                                          : description.what.left(1).toUpper() + description.what.mid(1);
    // Its end (the address, the by-id name's serial number) is what tells devices apart.
    deviceKindLabel->setText(QFontMetrics(deviceKindLabel->font()).elidedText(kind, Qt::ElideMiddle, deviceKindLabel->width()));
    deviceKindLabel->setToolTip(kind);
    deviceKindLabel->setAccessibleName(kind);
    deviceKindLabel->setAccessibleDescription(kind);
}

void PortDialog::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        portNumberBox->typeDigit(key - Qt::Key_0);
        event->accept();
        return;
    }
    FixedDialog::keyPressEvent(event);
}

void PortDialog::answerOpen() {
    answer_ = Answer::Open;
    unload(QDialog::Accepted);
}

void PortDialog::answerCancel() {
    answer_ = Answer::Cancel;
    unload();
}

}  // namespace lumaret
