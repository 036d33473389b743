#pragma once

// Unicode text the way Python's str methods treat it. Bytes that are not UTF-8 are kept as they are
// and count as neither space nor cased.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Decodes the code point at `i` and moves `i` past it; -1 (moving one byte) where no valid UTF-8
// sequence starts.
std::int32_t utf8_next(std::string_view s, std::size_t& i);

// One character of a text and the bytes it takes.
struct Utf8Char {
    std::int32_t cp;  // -1 for a byte that does not start valid UTF-8
    std::size_t begin;
    std::size_t end;
};

// The characters of a text, by utf8_next.
std::vector<Utf8Char> utf8_chars(std::string_view s);

// Appends `cp` as UTF-8; a negative value appends U+FFFD.
void utf8_append(std::string& out, std::int32_t cp);

// str.isspace() of one character.
bool py_isspace(std::int32_t cp);

// A character of a regular expression's \w in Python: the underscore, or a letter or number of any
// script (Unicode categories L*, Nd, Nl and No). False for -1 (a byte that is not UTF-8).
bool py_isword(std::int32_t cp);

// str.strip(): white space removed from both ends.
std::string py_strip(std::string_view s);

// str.lower(): full lower-casing, with U+0130 becoming "i" and a combining dot, and capital sigma
// taking its final form at the end of a word.
std::string py_lower(std::string_view s);

// str.upper(): full upper-casing: the simple mappings plus the unconditional multi-character ones
// of Unicode's special casing ("ß" -> "SS", "ﬁ" -> "FI", "ŉ" -> "ʼN"). Bytes that are not UTF-8
// stay as they are.
std::string py_upper(std::string_view s);

// Title case by letters: a letter that follows a letter becomes lower case, every other letter upper
// case (simple case mappings); other characters, and bytes that are not UTF-8, stay as they are.
std::string title_letters(std::string_view s);

// Decodes UTF-8, each maximal invalid sequence becoming U+FFFD (Python's errors="replace").
std::string decode_utf8_replacing(std::string_view s);

// str.splitlines(): split at LF, CR, CR LF, VT, FF, U+001C..U+001E, U+0085, U+2028 and U+2029;
// a break at the very end adds no empty line.
std::vector<std::string> split_lines(std::string_view s);

// The first `count` characters of a UTF-8 text (a view into it), as Python's s[:count] cuts a
// reply for the log; a byte that is not UTF-8 counts as one character (utf8_next).
std::string_view utf8_prefix(std::string_view s, std::size_t count);

// The same, copied.
inline std::string first_chars(std::string_view s, std::size_t count) {
    return std::string(utf8_prefix(s, count));
}

// Not empty and only the ASCII digits 0-9 (a gift id, a number typed in a command).
bool all_digits(std::string_view s);

// Bytes as lower-case hexadecimal, two digits each (digests, random tags and passwords).
std::string hex_lower(const unsigned char* bytes, std::size_t n);

}  // namespace ostrel
