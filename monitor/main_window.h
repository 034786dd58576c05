// Lumaret's main window: register captions, status panel, menus and the serial port.
#pragma once

#include "decode_tick.h"
#include "decoder.h"
#include "register_text.h"
#include "serial_port.h"
#include "appliance_status.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <cstdint>

class QAction;
class QComboBox;
class QMenu;
class QMessageBox;

namespace lumaret {
class CaptionLabel;
class CaptionPanel;

// The window's caption, and the first words of every message box's title.
inline constexpr char kViewerCaption[] = "Vantor DEBUG Viewer";
// The decode tick's interval while a port is open.
inline constexpr int kTickIntervalMs = 50;
}  // namespace lumaret

// Where the monitor keeps its files; tests point these at temporary folders.
struct LumaretPaths {
    QString programDir;     // the folder of the executable
    QString userConfigDir;  // per-user fallback for the settings file
    QString portsDir;       // COMn links
    static LumaretPaths Defaults();
};

class frmDebugView : public QMainWindow {
    Q_OBJECT
public:
    explicit frmDebugView(const LumaretPaths& paths = LumaretPaths::Defaults(), QWidget* parent = nullptr);
    ~frmDebugView() override;

    const LumaretPaths& paths() const { return paths_; }
    // The settings file in use: beside the program, else in the per-user folder.
    QString settingsPath() const;
    // Writes the port number and display mode now; false, with a message on standard error
    // naming the file and the reason, when they could not be written.
    bool SaveSettings() const;

    // True when sFName names an existing file that is neither hidden nor a system file.
    bool FileExists(const QString& sFName) const;

    // Runs shut-down once, whichever way the program ends.
    void Form_Unload();
    bool isUnloaded() const { return unloaded_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    void BuildMenus();
    void Form_Load();

    // Commands and events.
    void mnuFileOpen_Click();
    void mnuFileClose_Click();
    void mnuFileExit_Click();
    void mnuViewDec_Click();
    void mnuViewHex_Click();
    void mnuViewBin_Click();
    void mnuHelpContents_Click();
    void serialPort_OnComm();
    void serialPort_PortLost(const QString& reason);
    void tickTimer_Timer();

    void ParsePacket();
    void RefreshRegisters();
    void UpdateStatusPanel();
    void ApplyDisplayMode(std::uint8_t mode);
    void ShowLostPort(int port, const QString& reason);

    LumaretPaths paths_;
    bool unloaded_ = false;

    // Answers of the port dialog.
    std::uint8_t vantorPortNum = 0;
    bool vantorOpen = false;

    // Receive buffer and register image.
    lumaret::PacketDecoder rxBuffer;
    lumaret::RegisterImage image;
    std::uint8_t displayMode = lumaret::kDecimal;

    lumaret::SerialPort serialPort{this};  // MSComm1
    TickTimer tickTimer{this};         // Timer1

    // Control arrays, indexed as their captions are numbered; unused slots stay null.
    std::array<lumaret::CaptionLabel*, 17> lblByteDisplay{};  // 0 DIRS, 1 PINS-out, 2 PINS-in, 3+i B(i)
    std::array<lumaret::CaptionLabel*, 8> lblWordDisplay{};   // 0 PORT, 1+j W(j)
    std::array<lumaret::CaptionLabel*, 17> lblDECdisp{};      // 3+i B(i)
    std::array<lumaret::CaptionLabel*, 8> lblWordDec{};       // 1+j W(j)
    std::array<lumaret::CaptionLabel*, 8> lblWordReg{};       // 0 "PORT", 1+j "Wj"
    std::array<lumaret::CaptionLabel*, 14> lblByteReg{};      // k "Bk"
    lumaret::CaptionLabel* lblDirs = nullptr;
    lumaret::CaptionLabel* lblPinsOut = nullptr;
    lumaret::CaptionLabel* lblPinsIn = nullptr;
    std::array<lumaret::CaptionLabel*, 12> annotationLabels{};  // Label1: what each byte register holds
    std::array<lumaret::CaptionLabel*, 16> flagLabels{};        // Label2: flag k is bit k of W0
    lumaret::CaptionLabel* subModeText = nullptr;               // Label3(0)
    lumaret::CaptionLabel* minutesText = nullptr;               // Label3(1): minutes and loops
    lumaret::CaptionLabel* temperatureText = nullptr;           // Label3(2)
    lumaret::CaptionLabel* doorText = nullptr;                  // Label4
    QComboBox* washModeBox = nullptr;                           // Combo1
    lumaret::CaptionPanel* client = nullptr;                    // the client area: the PORT row and the port byte row
    lumaret::CaptionPanel* registerPanel = nullptr;             // Frame1, with the bands Shape1(0 to 2)
    lumaret::CaptionPanel* flagBar = nullptr;                   // Frame2

    QMenu* mnuFile = nullptr;
    QAction* mnuFileOpen = nullptr;
    QAction* mnuFileClose = nullptr;
    QAction* mnuSep1 = nullptr;
    QAction* mnuFileExit = nullptr;
    QMenu* mnuView = nullptr;
    QAction* mnuViewDec = nullptr;
    QAction* mnuViewHex = nullptr;
    QAction* mnuViewBin = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuHelpContents = nullptr;

    // The message about a lost port, while it is up: one per loss.
    QPointer<QMessageBox> lostPortBox_;
};
