// The time fields of a record.
#pragma once

#include <string>

namespace vantor {

// When the records of one batch were decoded, read from the clock once per batch.
struct Stamp {
    std::string time;       // the `time` column: local time, "yyyy-MM-dd HH:mm:ss.zzz"
    std::string localTime;  // the `local time` column: ISO 8601 with the UTC offset; empty for none
};

}  // namespace vantor
