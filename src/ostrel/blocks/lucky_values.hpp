#pragma once

// How the Lucky Block functions read the values of a stored outcome: as Python's float(), int() and
// str() read them, locale-free. Shared by lucky.cpp and lucky_file.cpp only.

#include <optional>
#include <string>
#include <string_view>

#include "ostrel/util/json.hpp"

namespace ostrel::blocks::lucky::detail {

// float(v): a number, a boolean (1.0 or 0.0) or a text such as "55" or " 3.5 "; none for anything
// else.
std::optional<double> read_float(const Json& v);
// int(v): an integer, a finite real cut toward zero (2.7 -> 2), a boolean, or a text of a whole
// number (" 3 ", "-2"); none for anything else.
std::optional<long long> read_int(const Json& v);
// True when `v` is the text `text` (no temporary JSON value made).
inline bool is_text(const Json& v, std::string_view text) {
    return v.is_string() && v.get_ref<const std::string&>() == text;
}
// str(v): a text unchanged, "None" for a missing value, Python's text of anything else.
std::string text_of(const Json& v);

}  // namespace ostrel::blocks::lucky::detail
