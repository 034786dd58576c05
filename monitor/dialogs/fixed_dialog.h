// A fixed-size dialog. Enter clicks the button that has the focus, and elsewhere the
// dialog's Enter button; Esc clicks its Esc button; the title bar's close just closes. No
// button is drawn as the default, so the dialog looks the same whichever has the focus.
#pragma once

#include <QDialog>

class QPushButton;

namespace lumaret {

class FixedDialog : public QDialog {
    Q_OBJECT
public:
    FixedDialog(QWidget* owner, const QString& caption, int widthTwips, int heightTwips);

    // The routes that would reject, other than Esc, do nothing.
    void reject() override {}

protected:
    QPushButton* addButton(const QString& name, const QString& caption, const QRect& geometry);
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Ends the showing; exec returns result. The dialog is deleted by whoever showed it.
    void unload(int result = QDialog::Rejected);
    // What Enter (away from any button) and Esc click; either may be null: then the key does
    // nothing.
    void setKeyButtons(QPushButton* enter, QPushButton* escape);

private:
    QPushButton* enterButton_ = nullptr;
    QPushButton* escapeButton_ = nullptr;
};

}  // namespace lumaret
