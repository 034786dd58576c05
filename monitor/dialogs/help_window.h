// The help window: four steps to get the viewer going; Okay or the close box closes it.
#pragma once

#include "dialogs/fixed_dialog.h"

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

    QLabel* headingLabel = nullptr;
    std::array<QLabel*, 4> stepTexts{};
    std::array<QLabel*, 4> stepNumbers{};  // "1)" to "4)"
    QPushButton* okayButton = nullptr;
};

}  // namespace lumaret
