// The master end of a pseudo-terminal as a transmit line that never blocks its sender: what
// the reader of the slave end does not take is dropped, as on a serial line with nothing
// (or something slow) plugged in.
#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

namespace vantor {

class VirtualLine {
public:
    // Makes masterFd non-blocking. Until some reader has opened the slave once, a pty would
    // buffer what is written and hand it to its first reader as stale bytes; one open and
    // close puts it into the hung-up state that hasReader() recognises.
    VirtualLine(int masterFd, const QString& slavePath);

    struct Sent {
        std::size_t taken = 0;  // bytes the line took
        bool reader = false;    // whether a reader had the line open
    };
    // Writes what the reader's side has room for. Whatever the reader sends is discarded
    // first: the module never listens.
    Sent send(std::string_view bytes);

    // True while some program has the slave end open.
    bool hasReader() const;
    // Bytes written that the reader has not read yet; 0 when there is no reader. A hang-up
    // throws these away, so the line is closed only once they are taken.
    int unread() const;

private:
    void discardInput();

    int fd_;
    QByteArray slavePath_;
};

}  // namespace vantor
