// The port dialog: a COM port number from 1 to 99, and whether to open it.
#pragma once

#include "fixed_dialog.h"

#include <functional>

class QLabel;
class QPushButton;

namespace lumaret {

class UpDown;

// frmCommSelect in the design.
class PortDialog : public FixedDialog {
    Q_OBJECT
public:
    // How the showing ended: Open, Cancel, or neither (closed by the title bar).
    enum class Answer { None, Open, Cancel };

    // preset is shown clamped into 1 to 99; resolveDevice names the device a port number
    // opens, empty when there is none.
    PortDialog(QWidget* owner, int preset, std::function<QString(int)> resolveDevice);

    Answer answer() const { return answer_; }
    // The number shown, and handed back by Open.
    int port() const;

private:
    // Form_Load in the design.
    void startUp();
    void showNumber();
    void answerOpen();
    void answerCancel();

    UpDown* updnComPort = nullptr;
    QLabel* lblComPort = nullptr;
    QLabel* lblDevice = nullptr;  // what the number resolves to on this system
    QPushButton* cmdOpen = nullptr;
    QPushButton* cmdCancel = nullptr;

    std::function<QString(int)> resolveDevice_;
    Answer answer_ = Answer::None;
};

}  // namespace lumaret
