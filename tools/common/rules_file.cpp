/*
 * Loads a rules file in stages: open, read a bounded amount, refuse what cannot be rules text,
 * then parse. The first stage that fails fills error and ends the call.
 */
#include "rules_file.h"

#include "command_line.h"
#include "path_bytes.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vantor {

namespace {
constexpr qint64 kMaxRulesFile = 1 << 20;
}  // namespace

bool readRulesFile(const QString& path, vantor::core::RuleSet& rules, QString& error) {
    const int fd = ::open(vantor::core::encodePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("cannot read the rules %1: %2").arg(shown(path), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    QFile file;
    // Once this succeeds, file owns the descriptor and closes it on each return below; only the
    // failure branch closes it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = QStringLiteral("cannot read the rules %1: %2").arg(shown(path), file.errorString());
        return false;
    }
    // Asking for one byte over the limit tells a file of exactly 1048576 bytes, which passes, from
    // a longer one, without reading the latter whole.
    const QByteArray bytes = file.read(kMaxRulesFile + 1);
    if (bytes.size() > kMaxRulesFile) {
        error = QStringLiteral("%1 is over %2 MiB: no rules file").arg(shown(path)).arg(kMaxRulesFile >> 20);
        return false;
    }
    if (bytes.contains('\0')) {
        error = QStringLiteral("%1 holds NUL bytes: no rules file (the run given first?)").arg(shown(path));
        return false;
    }
    vantor::core::RuleError problem;
    if (!vantor::core::RuleSet::parse(QString::fromUtf8(bytes), rules, problem)) {
        error = QStringLiteral("%1:%2:%3: %4").arg(shown(path)).arg(problem.line).arg(problem.column).arg(problem.message);
        return false;
    }
    return true;
}

}  // namespace vantor
