// The line's events as a live log writes them: one JSON Lines object each.
#pragma once

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace vantor {

// {"event": what, "time", "local time", "port", "device", then the fields given (each value
// already JSON)}, line end included.
std::string eventLine(const char* what, std::int64_t utcMicros, const QString& port, const QString& device,
                      std::initializer_list<std::pair<const char*, std::string>> fields);

// text as a JSON string, quotes included.
std::string jsonText(const QString& text);

}  // namespace vantor
