#include "dialogs/fixed_dialog.h"

#include "window_metrics.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace lumaret {

FixedDialog::FixedDialog(QWidget* owner, const QString& caption, int widthTwips, int heightTwips) : QDialog(owner) {
    // A fixed dialog border: title and close box only. As a dialog with an owner it stays
    // off the task bar and is centred on the owner when shown.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(caption);
    setFont(dialogFont());
    setFixedSize(twipsToPx(widthTwips), twipsToPx(heightTwips));
    setSizeGripEnabled(false);
}

QPushButton* FixedDialog::addButton(const QString& name, const QString& caption, const QRect& geometry) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setGeometry(geometry);
    return button;
}

void FixedDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        auto* button = qobject_cast<QPushButton*>(focusWidget());
        if (!button)
            button = enterButton_;
        if (button && button->isEnabled())
            button->click();
        event->accept();
        return;
    }
    case Qt::Key_Escape:
        if (escapeButton_ && escapeButton_->isEnabled())
            escapeButton_->click();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void FixedDialog::closeEvent(QCloseEvent* event) {
    // QDialog would route the close through reject(), which does nothing here.
    event->accept();
    unload();
}

void FixedDialog::showEvent(QShowEvent* event) {
    // These dialogs are worked from the keyboard: the focus is shown from the start, not
    // only after the first Tab.
    setAttribute(Qt::WA_KeyboardFocusChange);
    QDialog::showEvent(event);
}

void FixedDialog::unload(int result) { QDialog::done(result); }

void FixedDialog::setKeyButtons(QPushButton* enter, QPushButton* escape) {
    enterButton_ = enter;
    escapeButton_ = escape;
}

}  // namespace lumaret
