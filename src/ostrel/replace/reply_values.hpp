#pragma once

// How the controller's units read one plugin reply field for a log line, a record or a loop that
// must go on whatever the plugin sends.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "ostrel/blocks/plugin_text.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::replace {

// For a log line: the field's text, or None when the reply has none.
inline py::Value field(const blocks::ReplyFields& f, const char* key) {
    auto v = f.get(key);
    return v ? py::Value(*v) : py::Value();
}

inline Json field_or_null(const blocks::ReplyFields& f, const char* key) {
    auto v = f.get(key);
    return v ? Json(*v) : Json();
}

// The field as a whole number, or none when absent or not a whole number.
inline std::optional<std::int64_t> whole_or_missing(const blocks::ReplyFields& f, const char* key) {
    if (!f.get(key)) return std::nullopt;
    try {
        return f.whole(key);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

}  // namespace ostrel::replace
