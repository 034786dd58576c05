// Opening and closing the port through the port dialog.
#include "main_window.h"
#include "message_text.h"
#include "port_dialog.h"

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

    // Loaded afresh for every showing. The system's ports are listed once per showing:
    // listing them scans every tty, and each arrow click asks again.
    const QStringList systemPorts = lumaret::SystemPortLocations();
    // A number outside 1 to 99 (from the settings file) is shown clamped; vantorPortNum
    // itself changes only through Open.
    QPointer<frmCommSelect> dialog = new frmCommSelect(this, vantorPortNum, [this, systemPorts](int n) {
        return DeviceShown(lumaret::ResolvePort(n, serialPort.portsDir(), systemPorts));
    });
    dialog->exec();
    // Shut-down may have run, and deleted the dialog, while it was up.
    if (!self || !dialog || isUnloaded()) {
        delete dialog.data();
        return;
    }
    switch (dialog->answer()) {
    case frmCommSelect::Answer::Open:
        vantorPortNum = std::uint8_t(dialog->port());
        vantorOpen = true;
        break;
    case frmCommSelect::Answer::Cancel:
        vantorOpen = false;
        break;
    case frmCommSelect::Answer::None:
        break;  // closed by the title bar: both keep their values
    }
    delete dialog.data();
    if (!vantorOpen)
        return;

    QString reason;
    try {
        serialPort.setPortNumber(vantorPortNum);
        serialPort.setDataTerminalReady(true);
        serialPort.setRequestToSend(false);
        serialPort.setLineSettings(QString::fromLatin1(lumaret::kLineSettings));
        // The receive event moves nothing below this many bytes, so arrivals below it need
        // not wake the program; what reaches the buffer, and when, is the same.
        serialPort.setReceiveThreshold(lumaret::kReceiveThreshold);
        serialPort.open();
        setWindowTitle(QString::fromLatin1(lumaret::kViewerCaption) + QStringLiteral(" - COM") + QString::number(vantorPortNum));
        mnuFileOpen->setEnabled(false);
        mnuFileClose->setEnabled(true);
        rxBuffer.Clear();
        tickTimer.setInterval(lumaret::kTickIntervalMs);
        tickTimer.start();
        return;
    } catch (const lumaret::CommError& error) {
        reason = error.detail();
    } catch (const std::exception& error) {
        reason = QString::fromLocal8Bit(error.what());
    }

    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(lumaret::kViewerCaption),
                                                QStringLiteral("Error: Could not connect."), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("msgCouldNotConnect"));
    // Why, in plain words: the most common first failure on Linux is a missing group.
    box->setInformativeText(lumaret::KeepWholeHtml(reason));
    box->exec();
    delete box.data();
}

void frmDebugView::mnuFileClose_Click() {
    if (serialPort.isOpen()) {
        serialPort.setDataTerminalReady(false);
        serialPort.close();
    }
    setWindowTitle(QString::fromLatin1(lumaret::kViewerCaption));
    mnuFileOpen->setEnabled(true);
    mnuFileClose->setEnabled(false);
    tickTimer.stop();
    RefreshRegisters();
}

// The device went away; the component has closed it already. Back to Closed, so the port
// can be opened again once the device is back, and the user is told once.
void frmDebugView::serialPort_PortLost(const QString& reason) {
    if (unloaded_)
        return;
    const int port = serialPort.portNumber();
    mnuFileClose_Click();
    ShowLostPort(port, reason);
}

void frmDebugView::ShowLostPort(int port, const QString& reason) {
    // A loss can come only from an open port, and the box blocks the window until it is
    // dismissed; should one be up all the same, the newer loss replaces its text.
    if (!lostPortBox_) {
        lostPortBox_ = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(lumaret::kViewerCaption), QString(),
                                       QMessageBox::Ok, this);
        lostPortBox_->setObjectName(QStringLiteral("msgPortLost"));
        lostPortBox_->setAttribute(Qt::WA_DeleteOnClose);
        lostPortBox_->setWindowModality(Qt::WindowModal);
    }
    lostPortBox_->setText(lumaret::LostPortText(port));
    lostPortBox_->setInformativeText(lumaret::KeepWholeHtml(lumaret::LostPortInformativeText(reason)));
    lostPortBox_->open();
}
