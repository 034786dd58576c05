// Drives Lumaret's windows as a user would: menus by mouse or keys, modal windows found as
// they come up, and the window read the way a screen reader reads it, through the
// accessibility layer. Temporary folders stand in for the program's, the settings' and the
// COMn links' folders.
#pragma once

#include "appliance_status.h"
#include "debug_view_window.h"
#include "dialogs/port_dialog.h"
#include "dialogs/up_down.h"
#include "pseudo_terminal.h"
#include "register_text.h"
#include "register_view/caption.h"
#include "serial_port.h"
#include "settings_file.h"
#include "tick_timer.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QBackingStore>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformbackingstore.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace testing {

// Program folder, per-user folder and ports folder, all temporary.
struct TempPaths {
    QTemporaryDir root;
    lumaret::LumaretPaths paths;

    TempPaths() {
        paths.programDir = root.filePath(QStringLiteral("program"));
        paths.userConfigDir = root.filePath(QStringLiteral("config/Lumaret"));
        paths.portsDir = root.filePath(QStringLiteral("ports"));
        QDir().mkpath(paths.programDir);
        QDir().mkpath(paths.portsDir);
    }
    QString settingsFile() const { return QDir(paths.programDir).filePath(QStringLiteral("Lumaret.set")); }
    void writeSettings(const QByteArray& bytes) const {
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    QByteArray readSettings() const {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // COMn names the pseudo-terminal's slave end, as a user's link would.
    bool linkPort(int n, const vantor::PseudoTerminal& pty) const {
        const QString link = QDir(paths.portsDir).filePath(QStringLiteral("COM%1").arg(n));
        QFile::remove(link);
        return QFile::link(pty.slavePath(), link);
    }
};

// Runs act on the first modal window of type T that comes up while this object lives.
template <class T>
class WhenModal {
public:
    explicit WhenModal(std::function<void(T*)> act) : act_(std::move(act)) {
        timer_->setInterval(5);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] {
            QPointer<T> window = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!window || !window->isVisible())
                return;
            timer_->stop();
            handled_ = true;
            act_(window.data());
            // A check that failed inside act may have left it up; the test must not hang.
            if (window && window->isVisible())
                window->close();
        });
        timer_->start();
    }
    bool handled() const { return handled_; }

private:
    std::function<void(T*)> act_;
    std::unique_ptr<QTimer> timer_ = std::make_unique<QTimer>();
    bool handled_ = false;
};

template <class T = QWidget>
T* childNamed(const QObject* root, const QString& name) {
    return root->findChild<T*>(name);
}
inline QMenu* menuNamed(const QObject* window, const char* name) { return childNamed<QMenu>(window, QLatin1String(name)); }
inline QAction* actionNamed(const QObject* window, const char* name) {
    return childNamed<QAction>(window, QLatin1String(name));
}

// Runs the event loop until a marker timer of ms fires. Qt fires due timers in the order of
// their deadlines, so every timer due before the marker (a tick, a look, a retry) has fired
// by then however loaded the machine is: for "nothing else happened", run past the marker,
// then assert that nothing came before it.
// (The loop is the one QTest::qWait runs: it also deletes what was deleted later.)
inline bool runPastMarker(int ms) {
    QTimer marker;
    marker.setSingleShot(true);
    marker.setTimerType(Qt::PreciseTimer);
    bool fired = false;
    QObject::connect(&marker, &QTimer::timeout, [&] { fired = true; });
    marker.start(ms);
    return QTest::qWaitFor([&] { return fired; }, ms + 30000);
}

// Asks widget for a repaint and waits until it has had it: the screen then shows all that
// changed before the call.
inline bool repainted(QWidget& widget) {
    struct Watch : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* event) override {
            seen |= event->type() == QEvent::Paint;
            return false;
        }
    } watch;
    widget.installEventFilter(&watch);
    widget.update();
    const bool painted = QTest::qWaitFor([&] { return watch.seen; }, 5000);
    widget.removeEventFilter(&watch);
    QCoreApplication::processEvents();
    return painted;
}

// Clicks a menu's title in the menu bar, then the item. Returns once the item's command has
// run, modal windows included. False when the item could not be clicked.
inline bool chooseMenu(QMainWindow& window, QMenu* menu, QAction* item) {
    if (!menu || !item)
        return false;
    QMenuBar* bar = window.menuBar();
    const QRect title = bar->actionGeometry(menu->menuAction());
    if (!title.isValid())
        return false;
    QTest::mouseClick(bar, Qt::LeftButton, {}, title.center());
    if (!QTest::qWaitFor([&] { return menu->isVisible(); }, 1000))
        return false;
    const QRect place = menu->actionGeometry(item);
    QTest::mouseClick(menu, Qt::LeftButton, {}, place.center());
    // A disabled item leaves the menu open; a second click on the title closes it.
    if (menu->isVisible()) {
        QTest::keyClick(menu, Qt::Key_Escape);
        if (!QTest::qWaitFor([&] { return !menu->isVisible(); }))
            qWarning("menu stayed open");
        return false;
    }
    return true;
}
inline bool chooseMenu(QMainWindow& window, const char* menu, const char* item) {
    return chooseMenu(window, menuNamed(&window, menu), actionNamed(&window, item));
}

// Alt and the menu's access key, then the item's access key, as a keyboard user does.
inline bool chooseMenuByKeys(QMainWindow& window, const char* menuName, Qt::Key menuKey, Qt::Key itemKey) {
    QMenu* menu = menuNamed(&window, menuName);
    if (!menu)
        return false;
    // Access keys reach only the active window.
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        qWarning("window not active");
    QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
    QTest::keyClick(target, menuKey, Qt::AltModifier);
    if (!QTest::qWaitFor([&] { return menu->isVisible(); }, 1000)) {
        qWarning("menu did not open");
        return false;
    }
    QTest::keyClick(menu, itemKey);
    if (!QTest::qWaitFor([&] { return !menu->isVisible(); }, 1000)) {
        qWarning("menu stayed open");
        return false;
    }
    return true;
}

// A key as the user presses it: to the widget that has the focus in that window.
inline void pressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, key, modifiers);
}

// How many pixels of the window on the screen differ from a paint of the whole window from
// scratch: the window paints only what changed, much of it from kept pictures, and must still
// look exactly like that.
inline int differingFromFreshPaint(QWidget& window) {
    QImage shown = window.screen()->grabWindow(window.winId()).toImage();
    // On a scaled screen the screen's grab may come back in logical pixels: the window's own
    // pixels are in its backing store.
    if (window.devicePixelRatioF() != 1 && window.backingStore() && window.backingStore()->handle())
        shown = window.backingStore()->handle()->toImage();
    shown = shown.convertToFormat(QImage::Format_RGB32);
    const QImage fresh = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != fresh.size())
        return -1;
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differing += shown.pixel(x, y) != fresh.pixel(x, y);
    return differing;
}

// What assistive technology reads of a named element.
inline QAccessibleInterface* accessible(const QObject* root, const QString& name) {
    QObject* object = root->findChild<QObject*>(name);
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}
inline QString accessibleName(const QObject* root, const QString& name) {
    QAccessibleInterface* iface = accessible(root, name);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<no element %1>").arg(name);
}

// Records what the accessibility layer is told while it lives, as a screen reader would
// hear it, and turns the layer on so that the window sends anything at all.
class AccessibleEvents {
public:
    struct Event {
        QAccessible::Event type;
        QString object;  // the object name
        QString name;    // its accessible name at the time
        QVariant value;  // for value changes
    };

    explicit AccessibleEvents(bool active = true) {
        current_ = this;
        previous_ = QAccessible::installUpdateHandler(&AccessibleEvents::handle);
        platform()->setActive(active);
    }
    ~AccessibleEvents() {
        platform()->setActive(false);
        QAccessible::installUpdateHandler(previous_);
        current_ = nullptr;
    }
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    // Called inside the update, after recording: lets a test act at that very moment.
    std::function<void(const Event&)> onEvent;

    const std::vector<Event>& events() const { return events_; }
    void clear() { events_.clear(); }
    // The names an object was given, in order.
    QStringList namesOf(const QString& object, QAccessible::Event type = QAccessible::NameChanged) const {
        QStringList out;
        for (const Event& e : events_)
            if (e.type == type && e.object == object)
                out << e.name;
        return out;
    }
    int count(QAccessible::Event type, const QString& object = QString()) const {
        return int(std::count_if(events_.begin(), events_.end(),
                                 [&](const Event& e) { return e.type == type && (object.isEmpty() || e.object == object); }));
    }

private:
    // As a screen reader connecting through the platform would switch it on.
    static QPlatformAccessibility* platform() { return QGuiApplicationPrivate::platformIntegration()->accessibility(); }

    static void handle(QAccessibleEvent* event) {
        if (!current_)
            return;
        QObject* object = event->object();
        QAccessibleInterface* iface = event->accessibleInterface();
        Event e{
            event->type(), object ? object->objectName() : QString(), iface ? iface->text(QAccessible::Name) : QString(), {}};
        if (event->type() == QAccessible::ValueChanged)
            e.value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
        current_->events_.push_back(e);
        if (current_->onEvent)
            current_->onEvent(e);
    }

    static inline AccessibleEvents* current_ = nullptr;
    QAccessible::UpdateHandler previous_ = nullptr;
    std::vector<Event> events_;
};

// The port dialog's parts, as a user finds them on screen.
struct PortDialogDriver {
    lumaret::PortDialog* dialog;
    lumaret::UpDown* upDown() const { return childNamed<lumaret::UpDown>(dialog, QStringLiteral("portNumberBox")); }
    QPushButton* open() const { return childNamed<QPushButton>(dialog, QStringLiteral("openButton")); }
    QPushButton* cancel() const { return childNamed<QPushButton>(dialog, QStringLiteral("cancelButton")); }
    QLabel* portLabel() const { return childNamed<QLabel>(dialog, QStringLiteral("portNameLabel")); }
    QLabel* deviceLabel() const { return childNamed<QLabel>(dialog, QStringLiteral("deviceLabel")); }
    int value() const { return upDown()->value(); }
    // Clicks the arrows until the number shows.
    void stepTo(int number) const {
        for (int guard = 0; guard < 200 && value() < number; ++guard)
            QTest::mouseClick(upDown()->upButton(), Qt::LeftButton);
        for (int guard = 0; guard < 200 && value() > number; ++guard)
            QTest::mouseClick(upDown()->downButton(), Qt::LeftButton);
    }
};

// The main window as its user sees it.
class Monitor {
public:
    explicit Monitor(lumaret::DebugViewWindow& window) : w_(window) {}
    lumaret::DebugViewWindow& window() const { return w_; }

    QString caption(const QString& name) const { return accessibleName(&w_, name); }
    // Bytes by k: 0 DIRS, 1 PINS-out, 2 PINS-in, 3 + i register byte i; words by k: 0 PORT,
    // 1 + j register word j.
    static QString byteName(int k) {
        static const char* const port[] = {"DIRS", "PinsOut", "PinsIn"};
        return k < 3 ? QLatin1String(port[k]) : QStringLiteral("B%1").arg(k - 3);
    }
    static QString wordName(int k) { return k == 0 ? QStringLiteral("PORT") : QStringLiteral("W%1").arg(k - 1); }
    QString byteDisplay(int k) const { return caption(QStringLiteral("radixCaption_") + byteName(k)); }
    QString wordDisplay(int k) const { return caption(QStringLiteral("radixCaption_") + wordName(k)); }
    QString decDisplay(int k) const { return caption(QStringLiteral("decimalCaption_") + byteName(k)); }
    QString wordDec(int k) const { return caption(QStringLiteral("decimalCaption_") + wordName(k)); }
    QString subMode() const { return caption(QStringLiteral("subModeText")); }
    QString minutes() const { return caption(QStringLiteral("minutesText")); }
    QString temperature() const { return caption(QStringLiteral("temperatureText")); }
    QString door() const { return caption(QStringLiteral("doorText")); }
    bool flagLit(int k) const {
        QAccessibleInterface* flag = accessible(&w_, QStringLiteral("flagLabel_%1").arg(k));
        return flag && flag->state().checked;
    }
    QComboBox* washMode() const { return childNamed<QComboBox>(&w_, QStringLiteral("washModeBox")); }
    vantor::core::SerialPort* port() const { return w_.findChild<vantor::core::SerialPort*>(QStringLiteral("serialPort")); }
    lumaret::TickTimer* timer() const { return w_.findChild<lumaret::TickTimer*>(QStringLiteral("tickTimer")); }
    QAction* action(const char* name) const { return actionNamed(&w_, name); }
    bool portOpen() const { return port()->isOpen(); }

    bool isClosedState() const {
        return w_.windowTitle() == QLatin1String("Vantor DEBUG Viewer") && action("openPortAction")->isEnabled() &&
               !action("closePortAction")->isEnabled() && !timer()->isActive() && !portOpen();
    }
    bool isOpenState(int port) const {
        return w_.windowTitle() == QStringLiteral("Vantor DEBUG Viewer - COM%1").arg(port) &&
               !action("openPortAction")->isEnabled() && action("closePortAction")->isEnabled() && timer()->isActive() &&
               timer()->interval() == 50 && portOpen();
    }

    // File > Open Port..., the arrows to number (0: as preset), Open.
    bool openThroughMenu(int number = 0) const {
        WhenModal<lumaret::PortDialog> onDialog([number](lumaret::PortDialog* d) {
            const testing::PortDialogDriver dialog{d};
            if (number > 0)
                dialog.stepTo(number);
            QTest::mouseClick(dialog.open(), Qt::LeftButton);
        });
        return chooseMenu(w_, "fileMenu", "openPortAction") && onDialog.handled() && portOpen();
    }
    bool closeThroughMenu() const { return chooseMenu(w_, "fileMenu", "closePortAction") && !portOpen(); }

    // The captions an image shows in a display mode, by element name.
    static QMap<QString, QString> captionsOf(const vantor::core::RegisterImage& image, int mode) {
        using namespace vantor::core;
        QMap<QString, QString> m;
        for (int i = 0; i < 3; ++i)
            m[QStringLiteral("radixCaption_") + byteName(i)] = radixText(image.portBytes[i], std::uint8_t(mode), false);
        m[QStringLiteral("radixCaption_PORT")] = radixText(portWord(image), std::uint8_t(mode), true);
        for (int i = 0; i < 14; ++i) {
            m[QStringLiteral("radixCaption_B%1").arg(i)] = radixText(image.regBytes[i], std::uint8_t(mode), false);
            m[QStringLiteral("decimalCaption_B%1").arg(i)] = decimalText(image.regBytes[i]);
        }
        for (int j = 0; j < 7; ++j) {
            m[QStringLiteral("radixCaption_W%1").arg(j)] = radixText(image.regWords[j], std::uint8_t(mode), true);
            m[QStringLiteral("decimalCaption_W%1").arg(j)] = decimalText(image.regWords[j]);
        }
        return m;
    }
    // True when every register caption and the status panel show image.
    bool shows(const vantor::core::RegisterImage& image, int mode) const {
        const auto expected = captionsOf(image, mode);
        for (auto it = expected.begin(); it != expected.end(); ++it)
            if (caption(it.key()) != it.value())
                return false;
        const vantor::core::ApplianceStatus status = vantor::core::deriveStatus(image);
        for (int k = 0; k < 16; ++k)
            if (flagLit(k) != status.flagLit(k))
                return false;
        return subMode() == status.subMode && minutes() == status.minutesAndLoops && temperature() == status.temperature &&
               door() == status.door && washMode()->currentIndex() == status.washMode;
    }
    // Keeps sending until the window shows the image (a packet decodes once bytes follow it).
    bool showImage(vantor::PseudoTerminal& module, const vantor::core::RegisterImage& image, int mode) const {
        return QTest::qWaitFor(
            [&] {
            module.write(vantor::core::encodePacket(image) + vantor::core::encodePacket(image));
            return QTest::qWaitFor([&] { return shows(image, mode); }, 60);
            },
            8000);
    }

private:
    lumaret::DebugViewWindow& w_;
};

// What the window keeps of the dialogs before, as its user finds out: the number the next
// dialog comes up with, and whether closing that one by its title bar opens the port (it
// does after an Open, with the number that Open handed back). A port it opens is closed
// again, a failure message dismissed; neither changes what the window keeps.
struct Kept {
    QString preset;
    bool reopens = false;
};

inline Kept nextDialog(lumaret::DebugViewWindow& w) {
    const Monitor m(w);
    Kept kept;
    WhenModal<QMessageBox> onFailure([](QMessageBox* box) {
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            QTest::mouseClick(ok, Qt::LeftButton);
    });
    WhenModal<lumaret::PortDialog> onDialog([&](lumaret::PortDialog* d) {
        kept.preset = PortDialogDriver{d}.portLabel()->text();
        d->close();  // the title bar's close box
    });
    if (!chooseMenu(w, "fileMenu", "openPortAction") || !onDialog.handled())
        return {QStringLiteral("<no dialog>"), false};
    kept.reopens = m.portOpen() || onFailure.handled();
    if (m.portOpen() && !m.closeThroughMenu())
        kept.preset = QStringLiteral("<port stayed open>");
    return kept;
}

// Each test function gets a fresh main window on fresh temporary folders.
class WindowTest : public QObject {
protected:
    std::unique_ptr<TempPaths> temp;
    std::unique_ptr<lumaret::DebugViewWindow> window;

    lumaret::DebugViewWindow& start() {
        window = std::make_unique<lumaret::DebugViewWindow>(temp->paths);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("main window not active");
        return *window;
    }
    Monitor monitor() const { return Monitor(*window); }
    void fresh() { temp = std::make_unique<TempPaths>(); }
    void tearDown() {
        window.reset();
        temp.reset();
    }
};

inline vantor::core::RegisterImage seededImage(int dirs, int pinsOut, int pinsIn,
                                               std::initializer_list<std::pair<int, int>> bytes) {
    vantor::core::RegisterImage image;
    image.portBytes = {std::uint8_t(dirs), std::uint8_t(pinsOut), std::uint8_t(pinsIn)};
    for (auto [i, v] : bytes)
        image.regBytes[i] = std::uint8_t(v);
    vantor::core::assembleWords(image);
    return image;
}

}  // namespace testing
