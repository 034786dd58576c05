/*
 * Builds one event as a line of JSON by appending to a string: the fixed fields first, then the
 * caller's in the order given.
 */
#include "event_line.h"

#include "packet_log.h"
#include "timed_capture.h"

namespace vantor {

std::string eventLine(const char* what, std::int64_t utcMicros, const QString& port, const QString& device,
                      std::initializer_list<std::pair<const char*, std::string>> fields) {
    // Both times come from the same instant, with the UTC offset in force at that instant rather
    // than now.
    const Stamp stamp = stampAt(utcMicros, vantor::core::utcOffsetAt(utcMicros));
    std::string line = "{\"event\":";
    appendJsonString(line, what);
    line += ",\"time\":";
    appendJsonString(line, stamp.time);
    line += ",\"local time\":";
    appendJsonString(line, stamp.localTime);
    line += ",\"port\":";
    appendJsonString(line, port.toStdString());
    line += ",\"device\":";
    appendJsonString(line, device.toStdString());
    for (const auto& [key, value] : fields) {
        line += ',';
        appendJsonString(line, key);
        line += ':';
        // Nothing is escaped here: a value of 5 stays a number, while text has to come through
        // jsonText.
        line += value;  // already JSON
    }
    line += "}\n";
    return line;
}

std::string jsonText(const QString& text) {
    std::string out;
    appendJsonString(out, text.toStdString());
    return out;
}

}  // namespace vantor
