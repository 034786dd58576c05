// Lumaret's main window: the menus, the settings file, start-up
// and shut-down, and the port dialog's answers. The register view paints what the port
// session decodes.
#pragma once

#include "port_identity.h"
#include "program_options.h"

#include <QMainWindow>
#include <QPointer>

#include <cstdint>

class QAction;
class QActionGroup;
class QMenu;
class QMessageBox;

namespace vantor::core {
class PortReopener;
}

namespace lumaret {

class LineBytesWindow;
class PacketBrowser;
class PortSession;
class RegisterView;
class StatusLine;

// The window's caption, and the first words of every message box's title.
inline constexpr char kViewerCaption[] = "Vantor DEBUG Viewer";

// Where the monitor keeps its files; tests point these at temporary folders.
struct LumaretPaths {
    QString programDir;     // the folder of the executable
    QString userConfigDir;  // per-user fallback for the settings file
    QString portsDir;       // COMn links
    static LumaretPaths defaults();
};

class DebugViewWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit DebugViewWindow(const LumaretPaths& paths = LumaretPaths::defaults(), QWidget* parent = nullptr);
    ~DebugViewWindow() override;

    // The program's name and help, for --help, --version and Help > About.
    static vantor::core::ProgramAbout about();

    const LumaretPaths& paths() const { return paths_; }
    // The settings file in use: beside the program, else in the per-user folder.
    QString settingsPath() const;
    // Writes the port number and display mode now; false, with a message on standard error
    // naming the file and the reason, when they could not be written.
    bool saveSettings() const;

    // Browses a recorded run (a timed capture or raw bytes), paused at its first packet;
    // with a port open, asks first and closes it. False when it was not opened.
    bool openCapture(const QString& path);

    // Runs shut-down once, whichever way the program ends.
    void shutDown();
    bool isUnloaded() const { return unloaded_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    // Empties the buffer, closes the port, blanks the captions and applies the saved settings.
    void startUp();

    // The menu commands.
    void openPort();
    void closePort();
    void showHelp();
    void showAbout();
    void setDisplayMode(std::uint8_t mode);
    void portLost(int port, const QString& reason);
    // The registers and the status panel for the held packet, or live.
    void showHeldPacket();
    void showLive();
    void copyRegisters();
    void saveCapture();
    void chooseCapture();
    // The port is open: caption, menus, status line.
    void showPortOpened();
    // The lost device is open again while its box was up: the box goes.
    void lostPortReopened();
    // Another device took the lost port's name: the box says so, once for each.
    void otherDeviceSeen(const vantor::core::PortIdentity& other);

    LumaretPaths paths_;
    bool unloaded_ = false;

    // Answers of the port dialog.
    std::uint8_t vantorPortNum = 0;
    bool vantorOpen = false;
    std::uint8_t displayMode = 0;

    PortSession* session_ = nullptr;
    RegisterView* view_ = nullptr;
    StatusLine* statusLine_ = nullptr;  // below the view: is anything arriving
    PacketBrowser* browser_ = nullptr;  // the packets since the open, and the one held

    QMenu* fileMenu = nullptr;
    QAction* openPortAction = nullptr;
    QAction* closePortAction = nullptr;
    QAction* saveCaptureAction = nullptr;
    QAction* openCaptureAction = nullptr;
    QAction* fileSeparator = nullptr;
    QAction* exitAction = nullptr;
    QMenu* viewMenu = nullptr;
    QAction* decimalAction = nullptr;
    QAction* hexadecimalAction = nullptr;
    QAction* binaryAction = nullptr;
    QActionGroup* radixGroup_ = nullptr;  // the three radices, one checked at a time
    QAction* pauseAction = nullptr;
    QAction* previousPacketAction = nullptr;
    QAction* nextPacketAction = nullptr;
    QAction* previousEventAction = nullptr;
    QAction* nextEventAction = nullptr;
    QAction* firstPacketAction = nullptr;
    QAction* liveAction = nullptr;
    QAction* copyAction = nullptr;
    QAction* lineBytesAction = nullptr;
    LineBytesWindow* lineBytes_ = nullptr;  // View > Line Bytes
    QMenu* helpMenu = nullptr;
    QAction* helpContentsAction = nullptr;
    QAction* aboutAction = nullptr;

    // The message about a lost port, while it is up: one per loss.
    QPointer<QMessageBox> lostPortBox_;
    // The device the open port leads to, and the wait for it once it is lost: for as long as
    // the lost port's box is up.
    vantor::core::PortIdentity openDevice_;
    int lostPort_ = 0;
    vantor::core::PortReopener* reopener_ = nullptr;
    QString lostReason_;
};

}  // namespace lumaret
