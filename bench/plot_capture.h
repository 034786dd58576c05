// Captures of the simulated wash programme as the module would send them with its DEBUG
// packets back to back at 4800 baud: packet k reports programme time k packet-lengths in,
// so the capture's line time is the programme's own time.
#pragma once

#include "decoder.h"
#include "plot_data.h"
#include "simulation.h"

#include <cmath>
#include <string>

inline std::string programmeCapture(double seconds) {
    const auto packets = static_cast<long long>(seconds / vantor::kPacketSeconds);
    std::string capture;
    capture.reserve(static_cast<std::size_t>(packets) * vantor::core::kPacketLength);
    vantor::WashProgramme programme;
    for (long long k = 0; k < packets; ++k) {
        const auto t = vantor::Millis(std::llround(double(k) * vantor::kPacketSeconds * 1000.0));
        const QByteArray packet = vantor::core::encodePacket(programme.step(t));
        capture.append(packet.constData(), static_cast<std::size_t>(packet.size()));
    }
    return capture;
}
