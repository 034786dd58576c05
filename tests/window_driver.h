// Drives Lumaret's windows as a user does: menu clicks, modal dialogs, a module on a pty.
#pragma once

#include "decoder.h"
#include "main_window.h"
#include "pseudo_terminal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace driver {

// Runs action on the next modal window that appears (a dialog or message box opened by a click).
inline void WhenModal(std::function<void(QWidget*)> action, int timeoutMs = 5000) {
    auto* poll = new QTimer;
    auto waited = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, action, waited, timeoutMs] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            action(modal);
        } else if ((*waited += 10) > timeoutMs) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(10);
}

inline QAbstractButton* ButtonNamed(QWidget* window, const QString& text) {
    for (auto* button : window->findChildren<QAbstractButton*>())
        if (button->text().remove(QLatin1Char('&')) == text)
            return button;
    return nullptr;
}

inline void ClickButton(QWidget* window, const QString& text) {
    if (auto* button = ButtonNamed(window, text))
        QTest::mouseClick(button, Qt::LeftButton);
}

// Opens the menu on the menu bar and clicks the item.
inline void ClickMenuItem(QMainWindow& window, QMenu* menu, QAction* item) {
    QMenuBar* bar = window.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

// A module on a pseudo-terminal, linked as COMn in a temporary folder.
struct LinkedModule {
    QTemporaryDir ports;
    vantor::PseudoTerminal pty;
    int number;

    explicit LinkedModule(int n = 1) : number(n) {
        QFile::link(pty.slavePath(), ports.filePath(QStringLiteral("COM%1").arg(n)));
    }
    bool send(const lumaret::RegisterImage& image, int copies = 1) {
        QByteArray bytes;
        for (int i = 0; i < copies; ++i)
            bytes += lumaret::EncodePacket(image);
        return pty.write(bytes);
    }
};

}  // namespace driver
