// Tovrin: converts the controller's settings word between word, bytes and
// flag lights with minutes.
#include "converter_window.h"
#include "display_check.h"
#include "program_options.h"
#include "standard_streams.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    vantor::core::openClosedStandardStreams();
    // Answered before QApplication, which needs a display.
    const vantor::core::ProgramAbout about{
        QStringLiteral("Tovrin"), QStringLiteral("tovrin"),
        QStringLiteral("a calculator for the controller's 16-bit settings word."),
        QStringLiteral("Type the word, its two bytes or the flags and minutes, and press the button beside them.\n"
                       "A value pasted as the monitor shows it ($F744, %1111011101000100, 0xF744 or decimal)\n"
                       "becomes the field's decimal; one that does not fit the field is refused.")};
    const QStringList arguments = vantor::core::argumentsOf(argc, argv);
    if (const auto early = vantor::core::earlyExitFor(arguments, about))
        return vantor::core::finishEarly(*early);
    // Refused before a display is needed too: nothing but Qt's own options is taken.
    if (const auto refused = vantor::core::usageErrorFor(arguments, about))
        return vantor::core::finishEarly(*refused);
    vantor::core::requireDisplay("tovrin", argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(vantor::core::programVersion());
    QApplication::setApplicationName(QStringLiteral("Tovrin"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tovrin"));
    QApplication::setWindowIcon(ConverterWindow::tovrinIcon());

    ConverterWindow window;
    window.show();
    return app.exec();
}
