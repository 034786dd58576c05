// A fixed-size dialog with neither a default nor a cancel button: Enter acts only on the
// button that has the focus, Esc does nothing, and the title bar's close just closes.
#pragma once

#include <QDialog>

class QPushButton;

namespace lumaret {

class FixedDialog : public QDialog {
    Q_OBJECT
public:
    FixedDialog(QWidget* owner, const QString& caption, int widthTwips, int heightTwips);

    // Esc and the other routes that would reject do nothing.
    void reject() override {}

protected:
    QPushButton* addButton(const QString& name, const QString& caption, const QRect& geometry);
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Ends the showing; exec returns result. The dialog is deleted by whoever showed it.
    void unload(int result = QDialog::Rejected);
};

}  // namespace lumaret
