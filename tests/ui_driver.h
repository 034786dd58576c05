// Drives Lumaret's windows as a user would: menus by mouse, modal windows found as they
// come up, temporary folders for the program, the settings and the COMn links.
#pragma once

#include "main_window.h"
#include "pseudo_terminal.h"
#include "settings_file.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace testing {

// Program folder, per-user folder and ports folder, all temporary.
struct TempPaths {
    QTemporaryDir root;
    LumaretPaths paths;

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

// Clicks a menu's title in the menu bar, then the item. Returns once the item's command has
// run, modal windows included. False when the item could not be clicked.
inline bool ChooseMenu(QMainWindow& window, QMenu* menu, QAction* item) {
    QMenuBar* bar = window.menuBar();
    const QRect title = bar->actionGeometry(menu->menuAction());
    if (!title.isValid())
        return false;
    QTest::mouseClick(bar, Qt::LeftButton, {}, title.center());
    if (!QTest::qWaitFor([&] { return menu->isVisible(); }))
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

// A key as the user presses it: to the widget that has the focus in that window.
inline void PressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, key, modifiers);
}

// What a user sees of the window's state.
inline bool IsClosedState(const frmDebugView& w) {
    return w.windowTitle() == QLatin1String("Vantor DEBUG Viewer") && w.mnuFileOpen->isEnabled() &&
           !w.mnuFileClose->isEnabled() && !w.Timer1.isActive() && !w.MSComm1.PortOpen();
}
inline bool IsOpenState(const frmDebugView& w, int port) {
    return w.windowTitle() == QStringLiteral("Vantor DEBUG Viewer - COM%1").arg(port) && !w.mnuFileOpen->isEnabled() &&
           w.mnuFileClose->isEnabled() && w.Timer1.isActive() && w.Timer1.interval() == 50 && w.MSComm1.PortOpen();
}

// Each test function gets a fresh main window on fresh temporary folders.
class WindowTest : public QObject {
protected:
    std::unique_ptr<TempPaths> temp;
    std::unique_ptr<frmDebugView> window;

    frmDebugView& Start() {
        window = std::make_unique<frmDebugView>(temp->paths);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("main window not active");
        return *window;
    }
    void Fresh() { temp = std::make_unique<TempPaths>(); }
    void TearDown() {
        window.reset();
        temp.reset();
    }
};

}  // namespace testing
