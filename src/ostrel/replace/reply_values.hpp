#pragma once

// How the controller's units read one plugin reply field for a log line, a record or an answer.

#include <string>

#include "ostrel/blocks/plugin_text.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::replace {

// For a log line: the field's text, or None when the reply has none.
inline py::Value field(const blocks::ReplyFields& f, const char* key) {
    auto it = f.find(key);
    return it == f.end() ? py::Value() : py::Value(it->second);
}

inline std::string field_text(const blocks::ReplyFields& f, const char* key, const char* missing = "") {
    auto it = f.find(key);
    return it == f.end() ? std::string(missing) : it->second;
}

inline Json field_or_null(const blocks::ReplyFields& f, const char* key) {
    auto it = f.find(key);
    return it == f.end() ? Json() : Json(it->second);
}

}  // namespace ostrel::replace
