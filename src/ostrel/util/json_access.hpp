#pragma once

// Reading configuration and job values the way the rest of the program's rules read them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/util/json.hpp"

namespace ostrel {

// Python's truth value: null, false, 0, 0.0, "", [] and {} are false, everything else true.
bool py_truthy(const Json& v);

// obj[key], or null when `obj` is not an object or lacks the key.
const Json& json_member(const Json& obj, std::string_view key);

// Whether `v` is the text `text` (a value of any other kind is not).
bool json_is_text(const Json& v, std::string_view text);

// A JSON integer that fits 64 bits; booleans and floats are not integers here.
std::optional<std::int64_t> json_whole(const Json& v);

// What a value is, for the wrong-kind messages: "null", "a boolean", "a text", "a list", "an
// object" or "a number".
std::string json_kind(const Json& v);

}  // namespace ostrel
