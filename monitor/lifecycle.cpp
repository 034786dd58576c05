// Start-up, shut-down, the settings file and the help window.
#include "caption_label.h"
#include "help_window.h"
#include "main_window.h"
#include "register_text.h"
#include "settings_file.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <QDir>

#include <cstdio>
#include <optional>

// --- frmDebugView: start-up and shut-down --------------------------------------------------

bool frmDebugView::FileExists(const QString& sFName) const { return lumaret::FileExists(sFName); }

QString frmDebugView::settingsPath() const { return lumaret::SettingsFilePath(paths_.programDir, paths_.userConfigDir); }

bool frmDebugView::SaveSettings() const {
    const QString path = settingsPath();
    QString why;
    if (lumaret::WriteSettingsFile(path, {vantorPortNum, displayMode}, &why))
        return true;
    std::fprintf(stderr, "Lumaret: could not save the settings to %s: %s\n", qPrintable(QDir::toNativeSeparators(path)),
                 qPrintable(why));
    return false;
}

void frmDebugView::Form_Load() {
    rxBuffer.Clear();
    mnuFileClose_Click();
    for (int i = 0; i < 3; ++i) {
        image.portBytes[i] = 0;
    }
    for (auto* text : {subModeText, minutesText, temperatureText, doorText})
        text->setCaption(QString());
    image.regBytes.fill(0);
    image.regWords.fill(0);
    RefreshRegisters();

    const QString path = settingsPath();
    std::optional<lumaret::SettingsRecord> stored;
    if (FileExists(path))
        stored = lumaret::ReadSettingsFile(path);
    // A file that is there but cannot be read is no worse than none.
    if (!stored) {
        vantorPortNum = 1;
        mnuViewBin_Click();
        return;
    }
    vantorPortNum = stored->portNum;
    displayMode = stored->displayMode;
    switch (displayMode) {
    case lumaret::kDecimal: mnuViewDec_Click(); break;
    case lumaret::kHexadecimal: mnuViewHex_Click(); break;
    case lumaret::kBinary: mnuViewBin_Click(); break;
    default: break;  // kept as read, and written back at shut-down
    }
}

void frmDebugView::Form_Unload() {
    if (unloaded_)
        return;
    unloaded_ = true;

    // A file that cannot be written costs the remembered port, never the shut-down.
    SaveSettings();

    tickTimer.stop();
    if (serialPort.isOpen()) {
        // The line ends as after Close Port.
        serialPort.setDataTerminalReady(false);
        serialPort.setRequestToSend(false);
        serialPort.close();
    }

    // Normally none is up (the others are modal), but a signal or a logout can arrive
    // while one is; closing it also ends its exec().
    QList<QPointer<QWidget>> others;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible())
            others << window;
    for (const QPointer<QWidget>& window : others) {
        if (window)
            window->close();
        if (window && window->isVisible())
            window->hide();
    }
}

void frmDebugView::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}

void frmDebugView::mnuFileExit_Click() { close(); }

void frmDebugView::mnuHelpContents_Click() {
    // The timer and receive events go on while it is up.
    QPointer<frmHelp> help = new frmHelp(this);
    help->exec();
    delete help.data();
}
