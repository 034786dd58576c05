// Opening and closing the port. (First cut: the port dialog follows.)
#include "main_window.h"

#include <QAction>
#include <QMessageBox>

void frmDebugView::mnuFileOpen_Click() {
    // TODO port dialog: for now the preset number is taken as chosen.
    vantorOpen = true;
    if (!vantorOpen)
        return;
    try {
        MSComm1.setCommPort(vantorPortNum);
        MSComm1.setDTREnable(true);
        MSComm1.setRTSEnable(false);
        MSComm1.setSettings(QStringLiteral("4800,n,8,1"));
        MSComm1.setRThreshold(1);
        MSComm1.setPortOpen(true);
        setWindowTitle(QStringLiteral("Vantor DEBUG Viewer - COM%1").arg(vantorPortNum));
        mnuFileOpen->setEnabled(false);
        mnuFileClose->setEnabled(true);
        rxBuffer.Clear();
        Timer1.setInterval(50);
        Timer1.start();
    } catch (const lumaret::CommError&) {
        QMessageBox::warning(this, QStringLiteral("Vantor DEBUG Viewer"), QStringLiteral("Error: Could not connect."));
    }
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

void frmDebugView::MSComm1_PortLost(const QString&) { mnuFileClose_Click(); }
