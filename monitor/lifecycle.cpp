// Start-up, shut-down, the settings file and the help window.
#include "lifecycle.h"

#include "main_window.h"
#include "register_display.h"
#include "settings_file.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <optional>

// --- frmHelp ---------------------------------------------------------------------------

frmHelp::frmHelp(QWidget* owner) : FixedDialog(owner, QStringLiteral("Help"), 5190, 3750) {
    using lumaret::TwipRect;
    setObjectName(QStringLiteral("frmHelp"));

    auto label = [this](const char* name, const QRect& geometry, const QString& text, Qt::Alignment align = Qt::AlignLeft) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(geometry);
        l->setAlignment(align | Qt::AlignTop);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        return l;
    };
    Label1 = label("Label1", TwipRect(240, 240, 4215, 255), QStringLiteral("Using the Vantor DEBUG Viewer"));
    Label1->setFont(lumaret::DialogFont(8.25, true));
    Label6 = label("Label6", TwipRect(240, 720, 375, 255), QStringLiteral("1)"), Qt::AlignRight);
    Label2 = label("Label2", TwipRect(720, 720, 4095, 495),
                   QStringLiteral("Download a program to the Vantor with at least one DEBUG instruction."));
    Label7 = label("Label7", TwipRect(240, 1320, 375, 255), QStringLiteral("2)"), Qt::AlignRight);
    Label3 = label("Label3", TwipRect(720, 1320, 4095, 375), QStringLiteral("Close the Quorlin IDE Debug Terminal Window."));
    Label8 = label("Label8", TwipRect(240, 1800, 375, 255), QStringLiteral("3)"), Qt::AlignRight);
    Label4 = label("Label4", TwipRect(720, 1800, 4095, 495),
                   QStringLiteral("Use File \\ Open Port to select and open the Vantor programming port."));
    Label9 = label("Label9", TwipRect(240, 2400, 375, 255), QStringLiteral("4)"), Qt::AlignRight);
    Label5 = label("Label5", TwipRect(720, 2400, 4095, 495),
                   QStringLiteral("Use the View menu to select display type (DEC, HEX, or BIN)."));

    cmdOkay = AddButton(QStringLiteral("cmdOkay"), QStringLiteral("Okay"), TwipRect(3840, 3120, 1095, 375));
    cmdOkay->setFocus();
    connect(cmdOkay, &QPushButton::clicked, this, &frmHelp::cmdOkay_Click);
}

void frmHelp::cmdOkay_Click() { Unload(); }

// --- frmDebugView: start-up and shut-down --------------------------------------------------

bool frmDebugView::FileExists(const QString& sFName) const { return lumaret::FileExists(sFName); }

QString frmDebugView::settingsPath() const { return lumaret::SettingsFilePath(paths_.programDir, paths_.userConfigDir); }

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
    lumaret::WriteSettingsFile(settingsPath(), {vantorPortNum, displayMode});

    Timer1.stop();
    if (MSComm1.PortOpen()) {
        // The line ends as after Close Port.
        MSComm1.setDTREnable(false);
        MSComm1.setRTSEnable(false);
        MSComm1.setPortOpen(false);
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
