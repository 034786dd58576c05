#include "output_file.h"

#include "command_line.h"
#include "file_lock.h"
#include "path_bytes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

QString outputName(const QString& name) { return isStandardStream(name) ? QStringLiteral("standard output") : shown(name); }

OutputFile openOutput(const QString& name, int protect, QString& error) {
    if (isStandardStream(name))
        return {STDOUT_FILENO, outputName(name)};
    const QByteArray path = vantor::core::encodePath(name);
    struct stat existing {};
    struct stat input {};
    if (protect >= 0 && ::stat(path.constData(), &existing) == 0 && ::fstat(protect, &input) == 0 &&
        S_ISREG(existing.st_mode) && existing.st_dev == input.st_dev && existing.st_ino == input.st_ino) {
        error = QStringLiteral("%1 is the input; choose another file to write").arg(shown(name));
        return {};
    }
    // Not emptied on open: only once it is known that nobody else is writing it.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        error = QStringLiteral("cannot write %1: %2").arg(shown(name), QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        if (!vantor::core::lockExclusively(fd)) {
            const QString holder = vantor::core::lockHolder(fd);
            ::close(fd);
            error = QStringLiteral(
                        "%1 is being written by %2; it is left as it is. Choose another file, or end that program first")
                        .arg(shown(name), holder.isEmpty() ? QStringLiteral("another program") : holder);
            return {};
        }
        if (::ftruncate(fd, 0) != 0) {
            error = QStringLiteral("cannot write %1: %2").arg(shown(name), QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return {};
        }
    }
    return {fd, shown(name)};
}

void refuseClosedOutput(bool outputClosed, std::initializer_list<QString> outputs) {
    if (!outputClosed)
        return;
    for (const QString& name : outputs)
        if (isStandardStream(name))
            fail(QStringLiteral("standard output is closed, so what goes there would be lost; give --output FILE"));
}

}  // namespace vantor
