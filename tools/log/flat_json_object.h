// One JSON object whose values are all plain (strings, numbers, true, false, null), as
// vantor-log's records and events are, read without losing how its numbers were written, so
// that a record received as JSON becomes the very CSV row the logger would have written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantor {

struct FlatJsonField {
    enum class Kind { String, Number, True, False, Null };
    std::string key;
    Kind kind = Kind::Null;
    std::string text;        // a string unescaped, a number as written
    std::size_t offset = 0;  // where the field's key starts in the object's text
};

// The fields in their order; false for anything else (nested values, bad escapes, text after
// the object).
bool readFlatJsonObject(std::string_view text, std::vector<FlatJsonField>* fields);

}  // namespace vantor
