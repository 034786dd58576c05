/*
 * Builds a fixed page of four numbered steps in the constructor and then only waits to be closed.
 * The Okay button, Enter and Esc all end in closeHelp, which leaves through the base class's
 * unload.
 */
#include "dialogs/help_window.h"

#include "window_metrics.h"

#include <QLabel>
#include <QPushButton>

namespace lumaret {

HelpWindow::HelpWindow(QWidget* owner) : FixedDialog(owner, QStringLiteral("Help"), 5190, 3750) {
    using lumaret::twipRect;
    setObjectName(QStringLiteral("helpWindow"));

    auto label = [this](const QString& name, const QRect& geometry, const QString& text, Qt::Alignment align = Qt::AlignLeft) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setGeometry(geometry);
        l->setAlignment(align | Qt::AlignTop);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        return l;
    };
    headingLabel = label(QStringLiteral("headingLabel"), twipRect(240, 240, 4215, 255),
                         QStringLiteral("Using the Vantor DEBUG Viewer"));
    headingLabel->setFont(lumaret::dialogFont(8.25, true));

    // In twips: the last step ends at 2400 + 495 = 2895, above the button's top at 3120.
    struct Step {
        int top, height;
        const char* text;
    };
    const Step steps[4] = {
        {720, 495, "Download a program to the Vantor with at least one DEBUG instruction."},
        {1320, 375, "Close the Quorlin IDE Debug Terminal Window."},
        {1800, 495, "Use File \\ Open Port to select and open the Vantor programming port."},
        {2400, 495, "Use the View menu to select display type (DEC, HEX, or BIN)."},
    };
    // Object names and printed numbers count from 1, the arrays from 0: i = 0 makes stepNumber_1,
    // showing "1)".
    for (int i = 0; i < 4; ++i) {
        stepNumbers[i] = label(QStringLiteral("stepNumber_%1").arg(i + 1), twipRect(240, steps[i].top, 375, 255),
                               QStringLiteral("%1)").arg(i + 1), Qt::AlignRight);
        stepTexts[i] = label(QStringLiteral("stepText_%1").arg(i + 1), twipRect(720, steps[i].top, 4095, steps[i].height),
                             QString::fromLatin1(steps[i].text));
    }

    okayButton = addButton(QStringLiteral("okayButton"), QStringLiteral("Okay"), twipRect(3840, 3120, 1095, 375));
    okayButton->setFocus();
    connect(okayButton, &QPushButton::clicked, this, &HelpWindow::closeHelp);
    // Esc needs a button here, since the base class's reject does nothing and the key would
    // otherwise be swallowed.
    setKeyButtons(okayButton, okayButton);
}

// Passes no result, so exec returns Rejected however the page is closed.
void HelpWindow::closeHelp() { unload(); }

}  // namespace lumaret
