// The help window.
#pragma once

#include "serial_connection.h"

class QLabel;
class QPushButton;

// Four steps to get the viewer going; Okay or the close box closes it.
class frmHelp : public lumaret::FixedDialog {
    Q_OBJECT
public:
    explicit frmHelp(QWidget* owner);

    QLabel* Label1 = nullptr;  // heading
    QLabel* Label2 = nullptr;  // step texts 1 to 4
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;  // step numbers "1)" to "4)"
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QPushButton* cmdOkay = nullptr;

    void cmdOkay_Click();
};
