/*
 * Opens a tool's output without harming what is already there, and writes to it so that a failed
 * write leaves no torn record in a regular file. openOutput() checks, opens and locks before it
 * empties anything; a file it marks held must go through replaceHeld() before the first write.
 * writeWhole() then works on the plain descriptor, which has to stay open because the lock lasts
 * only as long as it does.
 */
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

OutputFile openOutput(const QString& name, int protect, QString& error, Replace when) {
    if (isStandardStream(name))
        return {STDOUT_FILENO, outputName(name)};
    const QByteArray path = vantor::core::encodePath(name);
    struct stat existing {};
    struct stat input {};
    // Compared by device and inode, so the input is also recognised through a link or another
    // spelling of its path. This comes before the open; a file that does not exist yet simply
    // passes.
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
    // Pipes, terminals and devices are neither locked nor emptied.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        if (!vantor::core::lockExclusively(fd)) {
            const QString holder = vantor::core::lockHolder(fd);
            ::close(fd);
            error = QStringLiteral(
                        "%1 is being written by %2; it is left as it is. Choose another file, or end that program first")
                        .arg(shown(name), holder.isEmpty() ? QStringLiteral("another program") : holder);
            return {};
        }
        // An empty file has nothing to keep, so it takes the ordinary way and is not marked held.
        if (when == Replace::WhenWritten && opened.st_size > 0)
            return {fd, shown(name), true};
        if (::ftruncate(fd, 0) != 0) {
            // The message is made before close(), which could change errno.
            error = QStringLiteral("cannot write %1: %2").arg(shown(name), QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return {};
        }
    }
    return {fd, shown(name)};
}

bool replaceHeld(OutputFile& file) {
    if (!file.held)
        return true;
    if (::ftruncate(file.fd, 0) != 0 || ::lseek(file.fd, 0, SEEK_SET) != 0)
        return false;
    // Cleared only once both steps worked, so after a failure the file still counts as held.
    file.held = false;
    return true;
}

bool writeWhole(int fd, std::string_view data, WholeRecords whole) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n >= 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        // Kept because the calls below can overwrite errno.
        const int error = errno;
        struct stat st {};
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        // The cut needs a position, so pipes are left out; with nothing written there is nothing
        // to cut.
        if (written > 0 && at >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            std::size_t kept = 0;
            if (whole == WholeRecords::ToLineEnd) {
                const std::size_t lineEnd = data.substr(0, written).rfind('\n');
                // With no line end in this write the cut goes back to its start and no further, so
                // each call's data should begin at the start of a record.
                kept = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
            }
            // Say a write began at 1000, got 60 bytes out and the last line end is its 50th byte:
            // at is 1060 and the file is cut to 1060 - (60 - 50) = 1050. With ToWriteStart it is
            // cut to 1000.
            const off_t end = at - static_cast<off_t>(written - kept);
            // Truncating does not move the position; left beyond the end, a later write would
            // leave a hole of zero bytes.
            if (::ftruncate(fd, end) == 0)
                ::lseek(fd, end, SEEK_SET);
        }
        errno = error;
        return false;
    }
    return true;
}

void refuseClosedOutput(bool outputClosed, std::initializer_list<QString> outputs) {
    if (!outputClosed)
        return;
    for (const QString& name : outputs)
        if (isStandardStream(name))
            fail(QStringLiteral("standard output is closed, so what goes there would be lost; give --output FILE"));
}

}  // namespace vantor
