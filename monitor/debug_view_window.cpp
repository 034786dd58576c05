/*
 * Builds the main window of the register monitor, with its menus, live view and status area, and
 * keeps the serial port, recorded packets and display in step. The session's signals drive it:
 * each decoded packet goes to the browser with a time stamp, and the view is redrawn from the
 * session's image unless the browser is paused, when the held packet is shown instead. Radix,
 * pause state and port state are shared by the menus and the drawing code, so changes go through
 * setDisplayMode, the browser's signals, and showPortOpened or closePort. Modal boxes run their
 * own event loops, so code after them checks whether the window has been shut down meanwhile. A
 * lost port is handed to a reopener, which tries the same number again while a box tells the user
 * about the wait.
 */
#include "debug_view_window.h"

#include "appliance_status.h"
#include "capture_file.h"
#include "dialogs/help_window.h"
#include "dialogs/port_dialog.h"
#include "file_replace.h"
#include "line_bytes_window.h"
#include "message_text.h"
#include "packet_browser.h"
#include "port_names.h"
#include "port_reopener.h"
#include "port_session.h"
#include "register_text.h"
#include "register_view/register_view.h"
#include "settings_file.h"
#include "status_line.h"
#include "timeline.h"
#include "window_keys.h"
#include "window_metrics.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <optional>

// The resources live in a static library, so they are registered by hand.
static void initResources() { Q_INIT_RESOURCE(lumaret); }

namespace lumaret {

namespace {

// Draws the SVG afresh at each of seven sizes, so small icons are rendered from the vector shape
// and not scaled down from a large bitmap. The resources must be registered before this runs, or
// the path under :/ cannot be found and the pixmaps stay transparent.
QIcon monitorIcon() {
    QSvgRenderer renderer(QStringLiteral(":/icons/lumaret.svg"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        // A new QPixmap holds undefined pixels, and the renderer paints only the shapes of the
        // drawing, so the ground has to be cleared first.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Links (a ports-folder entry, /dev/serial/by-id/...) are shown as the device they reach.
QString deviceShown(const QString& resolved) {
    // An empty string or a name that is not an absolute path is returned as it came, since
    // resolving it would look in the current directory.
    if (resolved.isEmpty() || !QDir::isAbsolutePath(resolved))
        return resolved;
    // canonicalFilePath follows the links to their end and gives an empty string when nothing
    // exists there, so a link whose device is unplugged is still shown under its own name.
    const QString target = QFileInfo(resolved).canonicalFilePath();
    return target.isEmpty() ? resolved : target;
}

}  // namespace

// The summary starts in lower case and showAbout raises its first letter, so it must not be empty.
vantor::core::ProgramAbout DebugViewWindow::about() {
    return {QStringLiteral("Lumaret"), QStringLiteral("lumaret"),
            QStringLiteral("a register monitor for the Vantor module's serial DEBUG packets."),
            QStringLiteral("Choose the port with File > Open Port... (Ctrl+O) and the radix in the View menu\n"
                           "(Ctrl+1 decimal, Ctrl+2 hexadecimal, Ctrl+3 binary). The port number and the radix\n"
                           "are kept in Lumaret.set for the next start.\n\n"
                           "FILE, when given, is a recorded run opened paused at its first packet: a timed\n"
                           "capture (pcapng), the raw bytes of the line, or a CSV or JSON Lines log of\n"
                           "vantor-log."),
            QStringLiteral("[FILE]")};
}

// applicationDirPath needs a living application object, so this must not be called from a static
// initialiser.
LumaretPaths LumaretPaths::defaults() {
    return {QCoreApplication::applicationDirPath(), vantor::core::userConfigDir(), vantor::core::defaultPortsDir()};
}

// The order of construction matters. The browser must exist before buildMenus, which connects
// actions to it, and before the timeline, which is given it. The view, session and status line
// must exist before startUp, which clears and redraws them and may change the radix.
DebugViewWindow::DebugViewWindow(const LumaretPaths& paths, QWidget* parent) : QMainWindow(parent), paths_(paths) {
    setObjectName(QStringLiteral("debugViewWindow"));
    setWindowTitle(QStringLiteral("Vantor DEBUG View"));  // replaced at start-up
    initResources();
    setWindowIcon(monitorIcon());

    view_ = new RegisterView(this);
    view_->setFixedSize(twipsToPx(kClientWidthTwips), twipsToPx(kClientHeightTwips));
    // Scroll bars only where the screen is too small for the fixed client area.
    auto* viewScrollArea = new QScrollArea(this);
    viewScrollArea->setObjectName(QStringLiteral("viewScrollArea"));
    viewScrollArea->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the view. It is left non-resizable, which is the default,
    // so a larger window shows empty space beside the view and does not stretch it.
    viewScrollArea->setWidget(view_);
    setCentralWidget(viewScrollArea);
    session_ = new PortSession(paths_.portsDir, this);
    browser_ = new PacketBrowser(this);
    buildMenus();
    // Below the view's fixed area, which it leaves where it is: the window grows by its height.
    statusLine_ = new StatusLine([this] { return session_->lineReport(); }, this);
    statusBar()->setObjectName(QStringLiteral("statusBar"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->setContentsMargins(0, 0, 0, 0);
    // Below the status line, the time the kept packets cover.
    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("statusArea"));
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    bottomLayout->addWidget(statusLine_);
    bottomLayout->addWidget(new Timeline(browser_, bottom));
    statusBar()->addWidget(bottom, 1);

    // Recording goes on while paused; only what is shown is held.
    connect(session_, &PortSession::packetDecoded, this,
            [this] { browser_->add(QDateTime::currentMSecsSinceEpoch(), session_->image()); });
    // The radix and the port state are read when the signal arrives and not when it is connected,
    // so a change in the View menu applies from the next packet on. While paused nothing is drawn
    // here, and showLive catches up afterwards.
    connect(session_, &PortSession::registersDecoded, this, [this] {
        if (!browser_->isPaused())
            view_->refreshRegisters(session_->image(), displayMode, session_->isOpen());
    });
    connect(session_, &PortSession::statusDue, this, [this] {
        if (!browser_->isPaused())
            view_->updateStatusPanel(vantor::core::deriveStatus(session_->image()));
    });
    lineBytes_ = new LineBytesWindow(this);
    connect(session_, &PortSession::bytesReceived, this,
            [this](const QByteArray& bytes) { lineBytes_->append(bytes, QDateTime::currentMSecsSinceEpoch()); });
    connect(browser_, &PacketBrowser::pausedChanged, lineBytes_, &LineBytesWindow::setPaused);
    connect(browser_, &PacketBrowser::heldChanged, this, &DebugViewWindow::showHeldPacket);
    // The menu item and the browser drive each other: toggling the item calls setPaused, and this
    // sets the item when the pause came from elsewhere, such as a step back. setChecked emits
    // nothing when the state is already right, so the exchange ends after one round.
    connect(browser_, &PacketBrowser::pausedChanged, this, [this](bool paused) {
        pauseAction->setChecked(paused);
        if (!paused)
            showLive();
    });
    connect(browser_, &PacketBrowser::statusChanged, this,
            [this](bool stepped) { statusLine_->setHeldText(browser_->statusText(), stepped); });
    connect(session_, &PortSession::lost, this, &DebugViewWindow::portLost);
    setAcceptDrops(true);
    // The first function is the reopener's attempt to open the port. open reports failure by
    // throwing, so resume is reached only when the port is really open. It differs from openPort,
    // which calls restart on the browser and clears the line bytes.
    reopener_ = new vantor::core::PortReopener(
        [this] {
        session_->open(lostPort_);
        browser_->resume();
        },
        this);
    connect(reopener_, &vantor::core::PortReopener::reopened, this, &DebugViewWindow::lostPortReopened);
    connect(reopener_, &vantor::core::PortReopener::otherDevice, this, &DebugViewWindow::otherDeviceSeen);

    // The client area has a fixed layout; the frame around it stays sizable, and the window
    // starts no larger than the screen's free area less the title bar.
    QSize size(twipsToPx(kClientWidthTwips),
               twipsToPx(kClientHeightTwips) + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    // boundedTo takes the smaller value of each dimension. With a wanted size of 800 by 1100, a
    // free area of 1920 by 1040 and a scroll bar 16 wide, the height does not fit, so the width
    // becomes 816 and the result is 816 by 1040. The test on the height must come before the
    // bounding, which would hide that it was too large.
    if (const QScreen* shown = screen()) {
        const QSize free = shown->availableGeometry().size() - QSize(0, style()->pixelMetric(QStyle::PM_TitleBarHeight));
        // Too short: wider by the vertical scroll bar, so that no row needs a horizontal one.
        if (size.height() > free.height())
            size.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        size = size.boundedTo(free);
    }
    resize(size);

    // Last, because it draws through the view, the browser and the status line, and replaces the
    // title and radix set so far.
    startUp();
}

// Nothing is saved here. The settings are written by shutDown, which closeEvent runs, so a window
// destroyed without either leaves the settings file as it was.
DebugViewWindow::~DebugViewWindow() = default;

// Creates the menus and stores their actions in members that other methods enable, check or name.
// The line bytes window does not exist yet at this point, so its action reaches it through this
// when it is triggered, and not through a pointer copied now.
void DebugViewWindow::buildMenus() {
    auto* bar = menuBar();
    fileMenu = bar->addMenu(QStringLiteral("&File"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    openPortAction = fileMenu->addAction(QStringLiteral("&Open Port..."), this, &DebugViewWindow::openPort);
    closePortAction = fileMenu->addAction(QStringLiteral("&Close Port"), this, &DebugViewWindow::closePort);
    saveCaptureAction = fileMenu->addAction(QStringLiteral("&Save Capture..."), this, &DebugViewWindow::saveCapture);
    openCaptureAction = fileMenu->addAction(QStringLiteral("Open Ca&pture..."), this, &DebugViewWindow::chooseCapture);
    saveCaptureAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    openCaptureAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    fileSeparator = fileMenu->addSeparator();
    exitAction = fileMenu->addAction(QStringLiteral("E&xit"), this, &QWidget::close);
    openPortAction->setShortcuts(QKeySequence::Open);
    closePortAction->setShortcuts(QKeySequence::Close);
    // Desktops without a Quit key of their own get the usual one.
    exitAction->setShortcuts(QKeySequence::keyBindings(QKeySequence::Quit).isEmpty()
                                 ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Q)}
                                 : QKeySequence::keyBindings(QKeySequence::Quit));

    viewMenu = bar->addMenu(QStringLiteral("&View"));
    viewMenu->setObjectName(QStringLiteral("viewMenu"));
    decimalAction = viewMenu->addAction(QStringLiteral("&Decimal"), this, [this] { setDisplayMode(vantor::core::kDecimal); });
    hexadecimalAction = viewMenu->addAction(QStringLiteral("&Hexadecimal ($)"), this,
                                            [this] { setDisplayMode(vantor::core::kHexadecimal); });
    binaryAction = viewMenu->addAction(QStringLiteral("&Binary (%)"), this, [this] { setDisplayMode(vantor::core::kBinary); });
    // Radio items: one radix at a time, each on Ctrl and its place in the menu.
    radixGroup_ = new QActionGroup(this);
    radixGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    const std::pair<QAction*, Qt::Key> radices[] = {
        {decimalAction, Qt::Key_1}, {hexadecimalAction, Qt::Key_2}, {binaryAction, Qt::Key_3}};
    // The group keeps one item checked when the user picks one. The work is done by the triggered
    // handlers, which call setDisplayMode; that method sets the marks again with setChecked, which
    // does not emit triggered, so it does not call itself.
    for (const auto& [item, key] : radices) {
        item->setCheckable(true);
        item->setShortcut(QKeySequence(Qt::CTRL | key));
        radixGroup_->addAction(item);
    }
    // Only sets the mark and draws nothing. startUp puts the stored radix, or binary when there is
    // no readable file, in its place.
    decimalAction->setChecked(true);

    // Looking back: the keys work wherever the focus is in the window.
    viewMenu->addSeparator();
    pauseAction = viewMenu->addAction(QStringLiteral("&Pause"));
    pauseAction->setCheckable(true);
    // Connected to toggled and not to triggered, so the browser follows the item whether it was
    // clicked or set from code.
    connect(pauseAction, &QAction::toggled, browser_, &PacketBrowser::setPaused);
    previousPacketAction = viewMenu->addAction(QStringLiteral("Pre&vious Packet"), browser_, [this] { browser_->step(-1); });
    nextPacketAction = viewMenu->addAction(QStringLiteral("&Next Packet"), browser_, [this] { browser_->step(1); });
    previousEventAction = viewMenu->addAction(QStringLiteral("Previous &Event"), browser_, &PacketBrowser::previousChange);
    nextEventAction = viewMenu->addAction(QStringLiteral("Next Even&t"), browser_, &PacketBrowser::nextChange);
    firstPacketAction = viewMenu->addAction(QStringLiteral("&First Packet"), browser_, &PacketBrowser::first);
    liveAction = viewMenu->addAction(QStringLiteral("&Live"), browser_, &PacketBrowser::goLive);
    viewMenu->addSeparator();
    copyAction = viewMenu->addAction(QStringLiteral("&Copy Registers"), this, &DebugViewWindow::copyRegisters);
    lineBytesAction = viewMenu->addAction(QStringLiteral("Line B&ytes"), this, [this] {
        lineBytes_->show();
        lineBytes_->setPaused(browser_->isPaused());
        lineBytes_->raise();
        lineBytes_->activateWindow();
    });
    lineBytesAction->setObjectName(QStringLiteral("lineBytesAction"));
    const std::pair<QAction*, QKeySequence> browsing[] = {{pauseAction, QKeySequence(Qt::Key_Space)},
                                                          {previousPacketAction, QKeySequence(Qt::Key_Left)},
                                                          {nextPacketAction, QKeySequence(Qt::Key_Right)},
                                                          {previousEventAction, QKeySequence(Qt::CTRL | Qt::Key_Left)},
                                                          {nextEventAction, QKeySequence(Qt::CTRL | Qt::Key_Right)},
                                                          {firstPacketAction, QKeySequence(Qt::Key_Home)},
                                                          {liveAction, QKeySequence(Qt::Key_End)},
                                                          {copyAction, QKeySequence(QKeySequence::Copy)}};
    QList<QAction*> windowKeys;
    for (const auto& [item, key] : browsing) {
        item->setShortcut(key);
        item->setShortcutContext(Qt::WindowShortcut);
        windowKeys << item;
    }
    new WindowKeys(this, windowKeys);

    helpMenu = bar->addMenu(QStringLiteral("&Help"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    helpContentsAction = helpMenu->addAction(QStringLiteral("&Contents..."), this, &DebugViewWindow::showHelp);
    helpContentsAction->setShortcuts(QKeySequence::HelpContents);
    aboutAction = helpMenu->addAction(QStringLiteral("&About Lumaret..."), this, &DebugViewWindow::showAbout);

    // The table copies the pointers as they are at this moment, so it must stay below the creation
    // of every action it lists. A null entry would crash in the loop.
    const std::pair<QAction*, const char*> names[] = {{openPortAction, "openPortAction"},
                                                      {closePortAction, "closePortAction"},
                                                      {saveCaptureAction, "saveCaptureAction"},
                                                      {openCaptureAction, "openCaptureAction"},
                                                      {fileSeparator, "fileSeparator"},
                                                      {exitAction, "exitAction"},
                                                      {decimalAction, "decimalAction"},
                                                      {hexadecimalAction, "hexadecimalAction"},
                                                      {binaryAction, "binaryAction"},
                                                      {helpContentsAction, "helpContentsAction"},
                                                      {aboutAction, "aboutAction"},
                                                      {pauseAction, "pauseAction"},
                                                      {previousPacketAction, "previousPacketAction"},
                                                      {nextPacketAction, "nextPacketAction"},
                                                      {previousEventAction, "previousEventAction"},
                                                      {nextEventAction, "nextEventAction"},
                                                      {firstPacketAction, "firstPacketAction"},
                                                      {liveAction, "liveAction"},
                                                      {copyAction, "copyAction"}};
    for (const auto& [action, name] : names)
        action->setObjectName(QString::fromLatin1(name));
}

// --- Start-up and shut-down --------------------------------------------------------------

QString DebugViewWindow::settingsPath() const {
    return vantor::core::settingsFilePath(paths_.programDir, paths_.userConfigDir);
}

// Writes the port number and the radix as they stand, including values outside the range the
// dialog or menu offers. A failure is reported on stderr and by the result, not in a box, so a
// shut-down that calls this is not held up waiting for an answer.
bool DebugViewWindow::saveSettings() const {
    const QString path = settingsPath();
    QString why;
    if (vantor::core::writeSettingsFile(path, {vantorPortNum, displayMode}, &why))
        return true;
    std::fprintf(stderr, "Lumaret: could not save the settings to %s: %s\n", qPrintable(QDir::toNativeSeparators(path)),
                 qPrintable(why));
    return false;
}

// Puts the window into its closed, blank state first and then applies the settings. The closed
// state must come first, because setDisplayMode redraws from the session's image and that has to
// be the cleared one.
void DebugViewWindow::startUp() {
    // Closed: the radix captions blank.
    closePort();
    session_->clearImage();
    view_->clearStatusTexts();

    const QString path = settingsPath();
    // What a save killed between writing and renaming left behind.
    vantor::core::removeLeftoverTemporaries(path);
    // Stays empty both when there is no file and when reading gives no record, so the two cases
    // share the defaults below: port 1 and binary.
    std::optional<vantor::core::SettingsRecord> stored;
    if (vantor::core::fileExists(path))
        stored = vantor::core::readSettingsFile(path);
    // A file that is there but cannot be read is no worse than none.
    if (!stored) {
        vantorPortNum = 1;
        setDisplayMode(vantor::core::kBinary);
        return;
    }
    vantorPortNum = stored->portNum;
    displayMode = stored->displayMode;
    // Only a known radix goes through setDisplayMode, which moves the menu mark and redraws.
    switch (displayMode) {
    case vantor::core::kDecimal:
    case vantor::core::kHexadecimal:
    case vantor::core::kBinary:
        setDisplayMode(displayMode);
        break;
    default:
        break;  // kept as read, and written back at shut-down
    }
}

// Saves, closes the port and then closes the other visible windows, once only: a second call
// returns at the flag.
void DebugViewWindow::shutDown() {
    if (unloaded_)
        return;
    // Set before the rest, because closing the session and the windows can run handlers of this
    // object. portLost, lostPortReopened and otherDeviceSeen test the flag, and so open no new box
    // or port while the program is ending.
    unloaded_ = true;

    // A file that cannot be written costs the remembered port, never the shut-down.
    saveSettings();
    // The line ends as after Close Port.
    session_->close();

    // Normally none is up (the others are modal), but a signal or a logout can arrive while
    // one is; closing it also ends its exec().
    QList<QPointer<QWidget>> others;
    // The windows are collected before any is closed, since closing one can delete others and
    // change the list being walked. The guarded pointers turn null for those that have gone.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible())
            others << window;
    for (const QPointer<QWidget>& window : others) {
        if (window)
            window->close();
        // Tested again because close may have deleted the window. One that refused to close is
        // hidden instead, and hiding a dialog also ends its exec.
        if (window && window->isVisible())
            window->hide();
    }
}

void DebugViewWindow::closeEvent(QCloseEvent* event) {
    shutDown();
    event->accept();
}

// The guarded pointer covers the case where the dialog is destroyed during exec, for instance with
// its parent. It is then null, and deleting null does nothing. The other dialogs here that are
// created with new and run with exec follow the same pattern.
void DebugViewWindow::showHelp() {
    // The timer and receive events go on while it is up.
    QPointer<HelpWindow> help = new HelpWindow(this);
    help->exec();
    delete help.data();
}

void DebugViewWindow::showAbout() {
    const vantor::core::ProgramAbout program = about();
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Information, QStringLiteral("About %1").arg(program.name),
                                                QStringLiteral("%1 %2").arg(program.name, vantor::core::programVersion()),
                                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setIconPixmap(windowIcon().pixmap(64, 64));
    QString summary = program.summary;
    summary[0] = summary[0].toUpper();
    // QT_VERSION_STR is fixed when the program is built, while qVersion asks the library that was
    // loaded, so the two can differ on a system with a newer Qt.
    box->setInformativeText(QStringLiteral("%1\nBuilt with Qt %2, running on Qt %3.")
                                .arg(summary, QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion())));
    box->exec();
    delete box.data();
}

// Sets the marks, stores the radix and redraws whatever is on show. displayMode must be stored
// before the redraw, because showHeldPacket reads it from the member. A value that is none of the
// three clears all the marks.
void DebugViewWindow::setDisplayMode(std::uint8_t mode) {
    decimalAction->setChecked(mode == vantor::core::kDecimal);
    hexadecimalAction->setChecked(mode == vantor::core::kHexadecimal);
    binaryAction->setChecked(mode == vantor::core::kBinary);
    displayMode = mode;
    if (browser_->isPaused())
        showHeldPacket();
    else
        view_->refreshRegisters(session_->image(), displayMode, session_->isOpen());
}

// --- Looking back ------------------------------------------------------------------------

// Through the same refresh as a live packet, so a held packet looks exactly as it did live.
void DebugViewWindow::showHeldPacket() {
    // Needed because heldChanged is connected straight to this method and must not overwrite the
    // live picture when nothing is held.
    if (!browser_->isPaused())
        return;
    const vantor::core::RegisterImage image = browser_->heldImage();
    // The last argument is the one that gets the port state elsewhere. It is true here because a
    // held packet has values to show even when the port is closed, as with an opened capture.
    view_->refreshRegisters(image, displayMode, true);
    view_->updateStatusPanel(vantor::core::deriveStatus(image));
}

// Redraws both the registers and the status panel, since the handlers for both were skipping their
// updates during the pause. Without it the held packet would stay on show until the next one
// arrived.
void DebugViewWindow::showLive() {
    view_->refreshRegisters(session_->image(), displayMode, session_->isOpen());
    view_->updateStatusPanel(vantor::core::deriveStatus(session_->image()));
}

void DebugViewWindow::copyRegisters() {
    const vantor::core::PacketHistory& history = browser_->history();
    if (history.empty())
        return;  // nothing received: nothing to report
    // Takes the held packet if there is one and otherwise the newest: with five packets and none
    // held the index is 4. The size is unsigned and the argument of value_or is computed in either
    // case, so the test for an empty history must come first or the subtraction would wrap.
    const std::size_t index = browser_->heldIndex().value_or(history.size() - 1);
    QGuiApplication::clipboard()->setText(PacketBrowser::reportText(history.image(index), history.timeMs(index), displayMode));
}

// --- Captures ----------------------------------------------------------------------------

void DebugViewWindow::saveCapture() {
    const vantor::core::PacketHistory& history = browser_->history();
    QPointer<QFileDialog> dialog = new QFileDialog(this, QStringLiteral("Save Capture"), QString(),
                                                   QStringLiteral("Timed captures (*.pcapng);;All files (*)"));
    dialog->setObjectName(QStringLiteral("saveCaptureDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("pcapng"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The order of the tests matters: exec runs first, then the pointer is checked in case the
    // dialog was destroyed meanwhile, and only then is it asked for files. The path is copied out
    // before the dialog is deleted.
    const bool chosen = dialog->exec() == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty();
    const QString path = chosen ? dialog->selectedFiles().constFirst() : QString();
    delete dialog.data();
    if (path.isEmpty() || isUnloaded())
        return;
    // Describes where the packets came from, for example COM3 (/dev/ttyUSB0). Without a positive
    // port number the program's own name is used.
    const QString source = session_->portNumber() > 0
                               ? QStringLiteral("COM%1 (%2)").arg(session_->portNumber()).arg(session_->port().device())
                               : QStringLiteral("Lumaret");
    const std::string capture = vantor::core::timedCaptureOf(history, "Lumaret", source.toStdString());
    QString why;
    if (vantor::core::replaceRegularFile(path, QByteArray::fromStdString(capture), why))
        return;
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kViewerCaption),
                    QStringLiteral("Could not save the capture to %1.").arg(QDir::toNativeSeparators(path)), QMessageBox::Ok,
                    this);
    box.setObjectName(QStringLiteral("saveFailedBox"));
    box.setInformativeText(why);
    box.exec();
}

void DebugViewWindow::chooseCapture() {
    QPointer<QFileDialog> dialog = new QFileDialog(
        this, QStringLiteral("Open Capture"), QString(),
        QStringLiteral("Captures and logs (*.pcapng *.raw *.bin *.csv *.jsonl);;All files (*)"));
    dialog->setObjectName(QStringLiteral("openCaptureDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    const bool chosen = dialog->exec() == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty();
    const QString path = chosen ? dialog->selectedFiles().constFirst() : QString();
    delete dialog.data();
    if (!path.isEmpty() && !isUnloaded())
        openCapture(path);
}

// Returns true only once the capture is in the browser, and false when the user keeps the port,
// the window is shut down during the question or the file cannot be read. The port is closed
// before the file is read, so it stays closed when the reading fails.
bool DebugViewWindow::openCapture(const QString& path) {
    if (session_->isOpen()) {
        QPointer<QMessageBox> ask = new QMessageBox(
            QMessageBox::Question, QString::fromLatin1(kViewerCaption),
            QStringLiteral("Close COM%1 to open the capture?").arg(session_->portNumber()), QMessageBox::Yes | QMessageBox::No,
            this);
        ask->setObjectName(QStringLiteral("closeForCaptureBox"));
        ask->setDefaultButton(QMessageBox::No);
        const bool yes = ask->exec() == QMessageBox::Yes;
        delete ask.data();
        if (!yes || isUnloaded())
            return false;
        closePort();
    }
    // Read into a local history first, so a file that fails leaves the browser with the packets it
    // had. On success the history is moved and not copied.
    vantor::core::PacketHistory history;
    QString why;
    if (!vantor::core::readCaptureFile(path, history, why)) {
        QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kViewerCaption),
                        QStringLiteral("Could not open the capture %1.").arg(QDir::toNativeSeparators(path)), QMessageBox::Ok,
                        this);
        box.setObjectName(QStringLiteral("openFailedBox"));
        box.setInformativeText(why);
        box.exec();
        return false;
    }
    browser_->browse(std::move(history));
    // Must follow closePort, which sets the plain title.
    setWindowTitle(QString::fromLatin1(kViewerCaption) + QStringLiteral(" - ") + QFileInfo(path).fileName());
    return true;
}

void DebugViewWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Accepts exactly one local file; several files or a web address are not taken. dropEvent
    // makes the same test before it uses the path.
    if (urls.size() == 1 && urls.constFirst().isLocalFile())
        event->acceptProposedAction();
}

void DebugViewWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile())
        return;
    event->acceptProposedAction();
    const QString path = urls.constFirst().toLocalFile();
    // After the drop has ended: the question and the messages are modal.
    QTimer::singleShot(0, this, [this, path] { openCapture(path); });
}

// --- Open Port and Close Port ------------------------------------------------------------

void DebugViewWindow::openPort() {
    QPointer<DebugViewWindow> self(this);

    // Loaded afresh for every showing. The system's ports are listed once per showing:
    // listing them scans every tty, and each arrow click asks again.
    const QStringList systemPorts = vantor::core::systemPortLocations();
    // A number outside 1 to 99 (from the settings file) is shown clamped; vantorPortNum
    // itself changes only through Open.
    QPointer<PortDialog> dialog = new PortDialog(this, vantorPortNum, [this, systemPorts](int n) {
        vantor::core::PortDescription description = vantor::core::describePort(n, session_->portsDir(), systemPorts);
        description.device = deviceShown(description.device);
        return description;
    });
    dialog->exec();
    // Shut-down may have run, and deleted the dialog, while it was up.
    if (!self || !dialog || isUnloaded()) {
        delete dialog.data();
        return;
    }
    switch (dialog->answer()) {
    case PortDialog::Answer::Open:
        vantorPortNum = std::uint8_t(dialog->port());
        vantorOpen = true;
        break;
    case PortDialog::Answer::Cancel:
        vantorOpen = false;
        break;
    case PortDialog::Answer::None:
        break;  // closed by the title bar: both keep their values
    }
    delete dialog.data();
    if (!vantorOpen)
        return;

    QString reason;
    try {
        // open throws on failure, so the browser is restarted and the line bytes are cleared only
        // after it succeeds, and a failed attempt leaves the earlier packets to look at.
        // showPortOpened comes last and reads the number and device of the open session.
        session_->open(vantorPortNum);
        browser_->restart();
        lineBytes_->clear();
        showPortOpened();
        return;
    } catch (const vantor::core::CommError& error) {
        reason = error.detail();
    } catch (const std::exception& error) {
        reason = QString::fromLocal8Bit(error.what());
    }

    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(kViewerCaption),
                                                QStringLiteral("Error: Could not connect."), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("couldNotConnectBox"));
    // Why, in plain words: the most common first failure on Linux is a missing group.
    box->setInformativeText(keepWholeHtml(reason));
    box->exec();
    delete box.data();
}

// The common end of opening by hand and of a lost port coming back; the session must be open. It
// ends any wait, so the reopener does not go on trying a port that is already in use here.
void DebugViewWindow::showPortOpened() {
    reopener_->stop();
    // Taken while the device is present. portLost needs this identity later, when the device can
    // no longer be asked, to decide whether to wait for it and what to compare a newcomer with.
    openDevice_ = vantor::core::identifyPort(session_->portNumber(), session_->portsDir(), session_->port().device());
    setWindowTitle(QString::fromLatin1(kViewerCaption) + QStringLiteral(" - COM") + QString::number(session_->portNumber()));
    openPortAction->setEnabled(false);
    closePortAction->setEnabled(true);
    statusLine_->refresh();
}

// The reopener has opened the session already. If the window is shutting down, the port is closed
// again at once and nothing is shown.
void DebugViewWindow::lostPortReopened() {
    if (unloaded_ || !session_->isOpen()) {
        session_->close();
        return;
    }
    showPortOpened();
    // Closing deletes the box, and its destroyed handlers then stop the reopener. The session is
    // open by now, so the handler that would clear the awaiting state leaves it alone.
    if (lostPortBox_)
        lostPortBox_->close();
}

// In the box that stands for the wait, under what it said: the port is not opened.
void DebugViewWindow::otherDeviceSeen(const vantor::core::PortIdentity& other) {
    if (unloaded_ || !lostPortBox_)
        return;
    // The whole text is built again from the stored reason and port and not appended to what the
    // box shows, so a second unfamiliar device replaces the sentence about the first.
    lostPortBox_->setInformativeText(keepWholeHtml(lostPortWaitingText(lostReason_, lostPort_) + QLatin1Char(' ') +
                                                   otherDeviceText(lostPort_, other.words(), openDevice_.words())));
}

// Also serves as the reset to the closed state, so it is called when no port is open, by startUp
// and after a loss. The session's image is left in place; the false tells the view that the port
// is closed.
void DebugViewWindow::closePort() {
    session_->close();
    setWindowTitle(QString::fromLatin1(kViewerCaption));
    openPortAction->setEnabled(true);
    closePortAction->setEnabled(false);
    // While paused the held packet stays on show, so closing the port does not disturb looking
    // back.
    if (!browser_->isPaused())
        view_->refreshRegisters(session_->image(), displayMode, false);
    if (statusLine_)
        statusLine_->refresh();
}

// The device went away; the port is closed already. Back to Closed, so the port can be
// opened again once the device is back, and the user is told once.
void DebugViewWindow::portLost(int port, const QString& reason) {
    if (unloaded_)
        return;
    // Offered only for a device that can come back as itself, so never some other one.
    const bool wait = vantor::core::canReturn(openDevice_);
    // Set before closePort, which refreshes the status line at its end; the line is built from the
    // session's report and so can include the wait at once.
    session_->setAwaitingReturn(wait);
    closePort();
    // A loss can come only from an open port, and the box blocks the window until it is
    // dismissed; should one be up all the same, the newer loss replaces its text.
    if (!lostPortBox_) {
        lostPortBox_ = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(kViewerCaption), QString(), QMessageBox::Ok,
                                       this);
        lostPortBox_->setObjectName(QStringLiteral("portLostBox"));
        // Dismissing the box has to destroy it, since the end of the wait hangs on its destroyed
        // signal. A box that was merely hidden would leave the reopener running.
        lostPortBox_->setAttribute(Qt::WA_DeleteOnClose);
        lostPortBox_->setWindowModality(Qt::WindowModal);
    }
    lostPortBox_->setText(lostPortText(port));
    lostPortBox_->setInformativeText(keepWholeHtml(wait ? lostPortWaitingText(reason, port) : lostPortInformativeText(reason)));
    // OK ends the wait: the user decides what to open next.
    connect(lostPortBox_, &QObject::destroyed, reopener_, &vantor::core::PortReopener::stop, Qt::UniqueConnection);
    // Runs when the box goes, whether by OK, by the port's return or with the window. In the last
    // case the session may be destroyed before the box, hence the guarded pointer; the status line
    // is the context object, so the call is dropped if that has gone. Only a session that is still
    // closed gives up its wait.
    connect(lostPortBox_, &QObject::destroyed, statusLine_, [session = QPointer<PortSession>(session_), line = statusLine_] {
        if (session && !session->isOpen()) {
            session->setAwaitingReturn(false);
            line->refresh();
        }
    });
    // Stored before the reopener starts, because its attempt opens lostPort_, and otherDeviceSeen
    // builds its text from both values.
    lostPort_ = port;
    lostReason_ = reason;
    // open shows the box and returns at once, unlike exec, so the wait below can start while the
    // box is still up.
    lostPortBox_->open();
    if (wait)
        reopener_->start(port, session_->portsDir(), openDevice_);
}

}  // namespace lumaret
