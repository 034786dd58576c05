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
        QStringLiteral("Type the word, its two bytes or the flags and minutes, and press the button beside them.")};
    if (const auto early = vantor::core::earlyExitFor(vantor::core::argumentsOf(argc, argv), about))
        return vantor::core::finishEarly(*early);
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
