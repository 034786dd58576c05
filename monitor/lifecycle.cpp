// Start-up, shut-down, the settings file and the help window. (First cut.)
#include "main_window.h"

#include <QCloseEvent>
#include <QFileInfo>

void frmDebugView::Form_Load() {
    rxBuffer.Clear();
    mnuFileClose_Click();
    for (int i = 0; i < 3; ++i) {
        image.portBytes[i] = 0;
        Label3[i]->setCaption(QString());
    }
    Label4->setCaption(QString());
    image.regBytes.fill(0);
    image.regWords.fill(0);
    RefreshRegisters();
    // TODO settings file
    vantorPortNum = 1;
    mnuViewBin_Click();
}

void frmDebugView::Form_Unload() {
    if (unloaded_)
        return;
    unloaded_ = true;
    if (MSComm1.PortOpen())
        MSComm1.setPortOpen(false);
    Timer1.stop();
}

void frmDebugView::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}

void frmDebugView::mnuFileExit_Click() { close(); }

void frmDebugView::mnuHelpContents_Click() {}

bool frmDebugView::FileExists(const QString& sFName) const {
    const QFileInfo info(sFName);
    return info.isFile() && !info.isHidden();
}

QString frmDebugView::settingsPath() const { return paths_.programDir + QStringLiteral("/Lumaret.set"); }
