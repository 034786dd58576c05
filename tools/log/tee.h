// The virtual port that vantor-log --tee publishes, for as long as the log runs: every byte
// read is passed on at once, and what its reader does not take is dropped and counted. Of a
// network source it is a relay: the remote module on a local COMn.
#pragma once

#include "pseudo_terminal.h"
#include "virtual_line.h"

#include <QString>

#include <memory>
#include <string_view>

namespace vantor {

class Tee {
public:
    enum class Role { Tee, Relay };
    // source names the port passed on, for the owner record: "tee of COM1 (/dev/ttyUSB0)",
    // "relay of tcp://rig7:4001 (192.168.1.7:4001)".
    // Ends the program with a message when the port cannot be published.
    Tee(const QString& portsDir, int wanted, const QString& source, Role role = Role::Tee);
    ~Tee();
    Tee(const Tee&) = delete;
    Tee& operator=(const Tee&) = delete;

    void pass(std::string_view bytes);

private:
    PseudoTerminal pty_;
    std::unique_ptr<VirtualLine> line_;
    int number_ = 0;
    QString link_;
    unsigned long long dropped_ = 0;
};

}  // namespace vantor
