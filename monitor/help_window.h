// The help window: four steps to get the viewer going; Okay or the close box closes it.
#pragma once

#include "fixed_dialog.h"

#include <array>

class QLabel;
class QPushButton;

namespace lumaret {

class UpDown;

class HelpWindow : public FixedDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* owner);

private:
    void closeHelp();

    QLabel* headingLabel = nullptr;        // Label1
    std::array<QLabel*, 4> stepTexts{};    // Label2 to Label5
    std::array<QLabel*, 4> stepNumbers{};  // Label6 to Label9, "1)" to "4)"
    QPushButton* cmdOkay = nullptr;
};

}  // namespace lumaret
