// Drives the monitor's window in a benchmark as a user would, through its menus and the
// object names of its parts only, so one benchmark source also measures an older build.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

namespace bench {

// As a user opens it: the File menu, Open Port..., the arrows up to the number, Open.
inline bool openThroughDialog(QMainWindow& w, int number) {
    auto* file = w.findChild<QMenu*>(QStringLiteral("fileMenu"));
    auto* open = w.findChild<QAction*>(QStringLiteral("openPortAction"));
    if (!file || !open)
        return false;
    bool handled = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible() || dialog->objectName() != QLatin1String("portDialog"))
            return;
        poll.stop();
        handled = true;
        auto* up = dialog->findChild<QAbstractButton*>(QStringLiteral("up"));
        auto* label = dialog->findChild<QWidget*>(QStringLiteral("portNameLabel"));
        for (int guard = 0; up && guard < 100 && label->property("text").toString() != QStringLiteral("COM%1").arg(number);
             ++guard)
            QTest::mouseClick(up, Qt::LeftButton);
        if (auto* ok = dialog->findChild<QAbstractButton*>(QStringLiteral("openButton")))
            QTest::mouseClick(ok, Qt::LeftButton);
        if (dialog->isVisible())
            dialog->close();
    });
    poll.start(5);
    QMenuBar* bar = w.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
    if (!QTest::qWaitFor([&] { return file->isVisible(); }))
        return false;
    QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(open).center());
    return handled && w.windowTitle().endsWith(QStringLiteral(" - COM%1").arg(number));
}

}  // namespace bench
