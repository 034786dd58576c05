/*
 * Opens a pseudo-terminal, claims a COM number for its slave path, and passes bytes into it until
 * destruction. The terminal has to be open first, since both the line and the claim use its path.
 */
#include "tee.h"

#include "command_line.h"
#include "port_claim.h"
#include "port_names.h"

#include <cstdio>

namespace vantor {

Tee::Tee(const QString& portsDir, int wanted, const QString& source, Role role) {
    if (!pty_.isOpen())
        fail(QStringLiteral("cannot open a pseudo-terminal for --tee: %1").arg(pty_.error()));
    line_ = std::make_unique<VirtualLine>(pty_.masterFd(), pty_.slavePath());
    number_ = claimPortOrExit(portsDir, wanted, pty_.slavePath(),
                              (role == Role::Relay ? QStringLiteral("relay of %1") : QStringLiteral("tee of %1")).arg(source));
    link_ = vantor::core::portLinkPath(portsDir, number_);
    std::fprintf(stderr, "vantor-log: passing the stream on to COM%d (%s)\n", number_, qPrintable(pty_.slavePath()));
}

Tee::~Tee() {
    // The claim is given up while the terminal behind it is still open.
    releasePort(link_, pty_.slavePath());
    pty_.closeMaster();
    if (dropped_ > 0)
        std::fprintf(stderr, "vantor-log: the reader of COM%d did not take %llu bytes; they were dropped\n", number_, dropped_);
}

void Tee::pass(std::string_view bytes) {
    const auto sent = line_->send(bytes);
    // Without a reader nothing counts as dropped. With one that takes 60 of 100 bytes, dropped_
    // grows by 40.
    if (sent.reader)
        dropped_ += bytes.size() - sent.taken;
}

}  // namespace vantor
