// A raw pseudo-terminal pair: the master end plays the module, the slave is the "serial port".
#pragma once

#include <QString>

#include <string_view>

namespace vantor {

class PseudoTerminal {
public:
    PseudoTerminal();  // opens a new pair; check isOpen()
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool isOpen() const { return master_ >= 0; }
    QString error() const { return error_; }
    QString slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }

    // Writes every byte (blocking); false when the other end is gone.
    bool write(std::string_view bytes);
    bool write(const QByteArray& bytes);
    // Closes the master end: to the slave's reader this looks like a pulled cable.
    void closeMaster();

private:
    int master_ = -1;
    QString slavePath_;
    QString error_;
};

}  // namespace vantor
