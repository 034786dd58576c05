// Lumaret.set: the port number and display mode that survive a restart.
//
// Two bytes at the start of the file, no header: byte 0 the COM port number, byte 1 the
// display mode. Anything after the second byte belongs to whoever put it there and is kept.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vantor::core {

// The application title and ".set".
inline constexpr char kSettingsFileName[] = "Lumaret.set";

struct SettingsRecord {
    std::uint8_t portNum = 0;
    std::uint8_t displayMode = 0;
    bool operator==(const SettingsRecord&) const = default;
};

// True when path names an existing regular file that is neither hidden nor a system file.
// Directories, devices and pipes count as absent; hidden means a leading "." on Unix and the
// hidden or system attribute on Windows.
bool fileExists(const QString& path);

// True when a file can be created in dir (tried, not guessed from permission bits).
bool dirWritable(const QString& dir);

// Where the settings file lives: beside the program when that folder already holds it or
// is writable, else in the per-user folder (created when the file is first written).
// True for the bin folder of an installed tree: <prefix>/bin beside <prefix>/share/applications/lumaret.desktop.
bool isInstalledProgramDir(const QString& dir);
QString settingsFilePath(const QString& programDir, const QString& userConfigDir);

// The first two bytes; a byte the file lacks reads 0. Empty when the file cannot be read.
std::optional<SettingsRecord> readSettingsFile(const QString& path);

// Puts the two bytes at the start of the file and keeps whatever follows them. The new
// contents go to a new file that then replaces the old one, so a write cut short leaves
// the old file whole. Where that is impossible (a folder that takes no new files, a file
// whose tail cannot be read) the two bytes are written in place, which never shortens the
// file. A save killed before its new file took the name leaves that file behind, hidden
// beside it; removeLeftoverTemporaries(path) clears such leftovers at the next start. A directory, device or pipe of that name
// is left alone. False when nothing was written, and then why says why.
bool writeSettingsFile(const QString& path, const SettingsRecord& record, QString* why = nullptr);

}  // namespace vantor::core
