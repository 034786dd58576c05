// Opening and closing the port through the port dialog.
#include "serial_connection.h"

#include "main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace lumaret {

// --- UpDown ----------------------------------------------------------------------------

UpDown::UpDown(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    // Tab reaches it; clicking an arrow leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    const std::pair<QToolButton*, int> arrows[] = {{up_, +1}, {down_, -1}};
    for (const auto& [button, step] : arrows) {
        button->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
        button->setObjectName(step > 0 ? QStringLiteral("up") : QStringLiteral("down"));
        button->setAccessibleName(step > 0 ? QStringLiteral("Up") : QStringLiteral("Down"));
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        connect(button, &QToolButton::clicked, this, [this, step = step] { setValue(value_ + step); });
    }
}

void UpDown::setRange(int min, int max) {
    min_ = std::min(min, max);
    max_ = std::max(min, max);
    setValue(value_);
}

void UpDown::setValue(int value) {
    value = std::clamp(value, min_, max_);
    if (value == value_)
        return;
    value_ = value;
    emit Change();
}

void UpDown::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up: setValue(value_ + 1); break;
    case Qt::Key_Down: setValue(value_ - 1); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void UpDown::resizeEvent(QResizeEvent*) {
    const int upHeight = (height() + 1) / 2;
    up_->setGeometry(0, 0, width(), upHeight);
    down_->setGeometry(0, upHeight, width(), height() - upHeight);
}

// --- FixedDialog -------------------------------------------------------------------------

FixedDialog::FixedDialog(QWidget* owner, const QString& caption, int widthTwips, int heightTwips) : QDialog(owner) {
    // A fixed dialog border: title and close box only. As a dialog with an owner it stays
    // off the task bar and is centred on the owner when shown.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(caption);
    setFont(DialogFont());
    setFixedSize(TwipsToPx(widthTwips), TwipsToPx(heightTwips));
    setSizeGripEnabled(false);
}

QPushButton* FixedDialog::AddButton(const QString& name, const QString& caption, const QRect& geometry) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setGeometry(geometry);
    return button;
}

void FixedDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled())
            button->click();
        event->accept();
        return;
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void FixedDialog::closeEvent(QCloseEvent* event) {
    // QDialog would route the close through reject(), which does nothing here.
    event->accept();
    Unload();
}

void FixedDialog::Unload() { QDialog::done(QDialog::Rejected); }

}  // namespace lumaret

// --- frmCommSelect -------------------------------------------------------------------------

frmCommSelect::frmCommSelect(frmDebugView& owner, std::function<QString(int)> resolveDevice)
    : FixedDialog(&owner, QStringLiteral("Comm Port Select"), 2895, 1695), owner_(owner), resolveDevice_(std::move(resolveDevice)) {
    using lumaret::TwipRect;
    setObjectName(QStringLiteral("frmCommSelect"));

    updnComPort = new lumaret::UpDown(this);
    updnComPort->setObjectName(QStringLiteral("updnComPort"));
    updnComPort->setGeometry(TwipRect(240, 240, 255, 375));
    // Design value 1: port numbers start at 1, and 0 could only fail to open.
    updnComPort->setRange(lumaret::kLowestPort, lumaret::kHighestPort);
    updnComPort->setValue(lumaret::kLowestPort);

    lblComPort = new QLabel(QStringLiteral("COM1"), this);
    lblComPort->setObjectName(QStringLiteral("lblComPort"));
    lblComPort->setGeometry(TwipRect(600, 340, 1215, 255));
    lblComPort->setFont(lumaret::DialogFont(8.25, true));
    lblComPort->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblComPort->setTextFormat(Qt::PlainText);

    // Below the number: the device it opens here, since COM numbers are not Unix names.
    lblDevice = new QLabel(this);
    lblDevice->setObjectName(QStringLiteral("lblDevice"));
    lblDevice->setGeometry(TwipRect(600, 660, 2055, 255));
    lblDevice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDevice->setTextFormat(Qt::PlainText);

    cmdOpen = AddButton(QStringLiteral("cmdOpen"), QStringLiteral("Open"), TwipRect(240, 1080, 1095, 375));
    cmdCancel = AddButton(QStringLiteral("cmdCancel"), QStringLiteral("Cancel"), TwipRect(1560, 1080, 1095, 375));

    setTabOrder(cmdOpen, cmdCancel);
    setTabOrder(cmdCancel, lblComPort);
    setTabOrder(lblComPort, updnComPort);
    cmdOpen->setFocus();

    connect(updnComPort, &lumaret::UpDown::Change, this, &frmCommSelect::updnComPort_Change);
    connect(cmdOpen, &QPushButton::clicked, this, &frmCommSelect::cmdOpen_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmCommSelect::cmdCancel_Click);

    Form_Load();
}

void frmCommSelect::Form_Load() { updnComPort_Change(); }

void frmCommSelect::updnComPort_Change() {
    const int n = updnComPort->Value();
    lblComPort->setText(QStringLiteral("COM%1").arg(n));

    const QString device = resolveDevice_ ? resolveDevice_(n) : QString();
    const QString shown = device.isEmpty() ? QStringLiteral("no device") : device;
    lblDevice->setText(QFontMetrics(lblDevice->font()).elidedText(shown, Qt::ElideMiddle, lblDevice->width()));
    lblDevice->setToolTip(device);
}

void frmCommSelect::cmdOpen_Click() {
    owner_.vantorPortNum = std::uint8_t(updnComPort->Value());
    owner_.vantorOpen = true;
    Unload();
}

void frmCommSelect::cmdCancel_Click() {
    owner_.vantorOpen = false;
    Unload();
}

// --- frmDebugView: Open Port and Close Port ---------------------------------------------

namespace {

// Links (a ports-folder entry, /dev/serial/by-id/...) are shown as the device they reach.
QString DeviceShown(const QString& resolved) {
    if (resolved.isEmpty() || !QDir::isAbsolutePath(resolved))
        return resolved;
    const QString target = QFileInfo(resolved).canonicalFilePath();
    return target.isEmpty() ? resolved : target;
}

}  // namespace

void frmDebugView::mnuFileOpen_Click() {
    QPointer<frmDebugView> self(this);

    // Loaded afresh for every showing; its load handler runs in the constructor.
    // The system's ports are listed once per showing: listing them scans every tty, and each
    // arrow click asks again.
    const QStringList systemPorts = lumaret::SystemPortLocations();
    QPointer<frmCommSelect> dialog = new frmCommSelect(*this, [this, systemPorts](int n) {
        return DeviceShown(lumaret::ResolvePort(n, MSComm1.portsDir(), systemPorts));
    });
    // A number outside 1 to 99 (from the settings file) is shown clamped; vantorPortNum
    // itself changes only through Open.
    dialog->updnComPort->setValue(vantorPortNum);
    dialog->exec();
    delete dialog.data();

    // Shut-down may have run while the dialog was up.
    if (!self || isUnloaded())
        return;
    if (!vantorOpen)
        return;

    QString reason;
    try {
        MSComm1.setCommPort(vantorPortNum);
        MSComm1.setDTREnable(true);
        MSComm1.setRTSEnable(false);
        MSComm1.setSettings(QStringLiteral("4800,n,8,1"));
        // The receive event moves nothing below this many bytes, so arrivals below it need
        // not wake the program; what reaches the buffer, and when, is the same.
        MSComm1.setRThreshold(lumaret::kReceiveThreshold);
        MSComm1.setPortOpen(true);
        setWindowTitle(QStringLiteral("Vantor DEBUG Viewer") + QStringLiteral(" - COM") + QString::number(vantorPortNum));
        mnuFileOpen->setEnabled(false);
        mnuFileClose->setEnabled(true);
        rxBuffer.Clear();
        Timer1.setInterval(50);
        Timer1.start();
        return;
    } catch (const lumaret::CommError& error) {
        reason = error.detail();
    } catch (const std::exception& error) {
        reason = QString::fromLocal8Bit(error.what());
    }

    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vantor DEBUG Viewer"),
                                                QStringLiteral("Error: Could not connect."), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("msgCouldNotConnect"));
    // Why, in plain words: the most common first failure on Linux is a missing group.
    box->setInformativeText(reason);
    box->exec();
    delete box.data();
}

void frmDebugView::mnuFileClose_Click() {
    if (MSComm1.PortOpen()) {
        MSComm1.setDTREnable(false);
        MSComm1.setPortOpen(false);
    }
    setWindowTitle(QStringLiteral("Vantor DEBUG Viewer"));
    mnuFileOpen->setEnabled(true);
    mnuFileClose->setEnabled(false);
    Timer1.stop();
    RefreshRegisters();
}

// The device went away; the component has closed it already. Back to Closed, so the port
// can be opened again once the device is back.
void frmDebugView::MSComm1_PortLost(const QString&) { mnuFileClose_Click(); }
