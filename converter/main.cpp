// Tovrin: converts the controller's settings word between word, bytes and
// flag lights with minutes.
#include "converter_window.h"
#include "display_check.h"
#include "standard_streams.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    lumaret::openClosedStandardStreams();
    lumaret::requireDisplay("tovrin", argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovrin"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tovrin"));
    QApplication::setWindowIcon(ConverterWindow::tovrinIcon());

    ConverterWindow window;
    window.show();
    return app.exec();
}
