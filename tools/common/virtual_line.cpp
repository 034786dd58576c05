#include "virtual_line.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vantor {

VirtualLine::VirtualLine(int masterFd, const QString& slavePath) : fd_(masterFd), slavePath_(QFile::encodeName(slavePath)) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    const int s = ::open(slavePath_.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s >= 0)
        ::close(s);
}

VirtualLine::Sent VirtualLine::send(std::string_view bytes) {
    discardInput();
    Sent sent;
    sent.reader = hasReader();
    if (bytes.empty() || !sent.reader)
        return sent;
    // A partial write or EAGAIN (a reader that does not read) drops the rest; EIO (the
    // reader just left) too.
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    sent.taken = n > 0 ? static_cast<std::size_t>(n) : 0;
    return sent;
}

bool VirtualLine::hasReader() const {
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, 0);
    return !(p.revents & (POLLHUP | POLLERR));
}

int VirtualLine::unread() const {
    if (!hasReader())
        return 0;
    // The reader's side holds the queue; a second descriptor of it sees the same count.
    const int s = ::open(slavePath_.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s < 0)
        return 0;
    int n = 0;
    if (::ioctl(s, FIONREAD, &n) != 0)
        n = 0;
    ::close(s);
    return n;
}

void VirtualLine::discardInput() {
    char sink[256];
    while (::read(fd_, sink, sizeof sink) > 0) {
    }
}

}  // namespace vantor
