// The kept packets as a file, and a recorded run back as kept packets: a timed capture
// (pcapng, as vantor-log --raw writes it), a CSV or JSON Lines log, or the raw bytes of a line.
#pragma once

#include "packet_history.h"

#include <QString>

#include <string>
#include <string_view>

namespace vantor::core {

// The packets as a timed capture, each its own record at its arrival time, the run's start
// at the first one. application and source name the recording program and the line.
std::string timedCaptureOf(const PacketHistory& history, std::string_view application, std::string_view source);

// Reads the packets of the file at path into history (cleared first). A timed capture gives
// each packet the time of the record its last byte came in, a CSV or JSON Lines log the
// time of its record; raw bytes have no times, so
// their packets are spaced at the line's rate, the last at the file's modification time.
// False, with why, when the file cannot be read, is damaged before its end, or holds no
// packet.
bool readCaptureFile(const QString& path, PacketHistory& history, QString& why);

// At 4800 baud, 8N1: ten bit times a character.
inline constexpr std::int64_t kPacketMicrosAtLineRate = std::int64_t(kPacketLength) * 10 * 1'000'000 / 4800;

}  // namespace vantor::core
