#include "program_options.h"

#include <cstdio>

namespace vantor::core {

QString programVersion() { return QStringLiteral(LUMARET_VERSION); }

std::optional<EarlyExit> earlyExitFor(const QStringList& arguments, const ProgramAbout& about) {
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--"))
            break;
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v"))
            return EarlyExit{0, QStringLiteral("%1 %2\n").arg(about.name, programVersion())};
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h") || argument == QLatin1String("-?")) {
            QString text = QStringLiteral("Usage: %1 [options]\n%2 %3: %4\n\n")
                               .arg(about.command, about.name, programVersion(), about.summary);
            text += QStringLiteral("Options:\n"
                                   "  -h, --help     show this help and exit\n"
                                   "  -v, --version  show the version and exit\n"
                                   "  Qt's own options, such as -platform NAME, -style NAME or -reverse, work as in\n"
                                   "  every Qt program.\n");
            if (!about.usage.isEmpty())
                text += QLatin1Char('\n') + about.usage + QLatin1Char('\n');
            return EarlyExit{0, text};
        }
    }
    return std::nullopt;
}

int finishEarly(const EarlyExit& exit) {
    const QByteArray text = exit.text.toLocal8Bit();
    const bool written = std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size());
    return std::fflush(stdout) == 0 && written ? exit.status : 1;
}

QStringList argumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc && argv[i]; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

}  // namespace vantor::core
