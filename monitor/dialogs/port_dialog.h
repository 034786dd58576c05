// The port dialog: a COM port number from 1 to 99, and whether to open it.
#pragma once

#include "dialogs/fixed_dialog.h"
#include "port_names.h"

#include <functional>

class QLabel;
class QPushButton;

namespace lumaret {

class UpDown;

// The port dialog: the COM port number to open, with Open and Cancel.
class PortDialog : public FixedDialog {
    Q_OBJECT
public:
    // How the showing ended: Open, Cancel, or neither (closed by the title bar).
    enum class Answer { None, Open, Cancel };

    // preset is shown clamped into 1 to 99; describe names the device a port number opens
    // (empty when there is none) and what it is.
    PortDialog(QWidget* owner, int preset, std::function<vantor::core::PortDescription(int)> describe);

    Answer answer() const { return answer_; }
    // The number shown, and handed back by Open.
    int port() const;

private:
    // Shows the preset number and what leads to it.
    void startUp();
    void showNumber();
    void answerOpen();
    void answerCancel();

protected:
    // Digits typed anywhere in the dialog set the number.
    void keyPressEvent(QKeyEvent* event) override;

private:
    UpDown* portNumberBox = nullptr;
    QLabel* portNameLabel = nullptr;
    QLabel* deviceLabel = nullptr;      // what the number resolves to on this system
    QLabel* deviceKindLabel = nullptr;  // what that device is, below the buttons
    QPushButton* openButton = nullptr;
    QPushButton* cancelButton = nullptr;

    std::function<vantor::core::PortDescription(int)> describe_;
    Answer answer_ = Answer::None;
};

}  // namespace lumaret
