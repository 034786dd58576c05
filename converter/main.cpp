// Tovrin: converts the controller's settings word between word, bytes and
// flag lights with minutes.
#include "converter_window.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovrin"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tovrin"));
    QApplication::setWindowIcon(ConverterWindow::tovrinIcon());

    ConverterWindow window;
    window.show();
    return app.exec();
}
