#pragma once

// Plain scans for the small patterns read out of outside text (a child's answer, a file, a game
// reply). Such text never meets std::regex: libstdc++'s matcher recurses once per character, so a
// long enough text (a few ten thousand characters) overflows the stack and ends the program. Each
// helper here walks the text once, left to right, and finds what the named pattern would find;
// write the next pattern of this kind here, not as a regex.
//
//   for (const auto& [key, value] : scan::word_pairs("mspt=24.9 tps=19.8", scan::number_char)) ...
//   scan::after("state active=ttw_a1", "active=", scan::not_space)  // "ttw_a1"
//   scan::quoted_values(vdf_text, "path")                            // every library's path

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::scan {

using CharClass = bool (*)(char);

bool word_char(char c);    // \w: A-Z a-z 0-9 _
bool digit(char c);        // \d: 0-9
bool space(char c);        // \s over ASCII: blank, \t \n \v \f \r
bool not_space(char c);    // \S
bool number_char(char c);  // [-\d.]

// The end of the run of `cls` characters that starts at `from` (`from` itself when none).
std::size_t run_end(std::string_view text, std::size_t from, CharClass cls);

// Every `(\w+)=(V+)` of the text, left to right as a regex search finds them: the key is the run
// of word characters right before an "=" (never reaching back into the previous value), the value
// the longest run of `value` characters after it (at least one).
std::vector<std::pair<std::string, std::string>> word_pairs(std::string_view text, CharClass value);

// `prefix(V+)`: the value after the first `prefix` that at least one `value` character follows;
// with `skip_space`, `prefix\s*(V+)`.
std::optional<std::string_view> after(std::string_view text, std::string_view prefix, CharClass value,
                                      bool skip_space = false);

// `"(C+)"`: the first run of at least one `cls` character with a double quote right before and
// right after it.
std::optional<std::string_view> quoted(std::string_view text, CharClass cls);

// The quoted key and value pairs of a Valve key-value text (Steam's .vdf and .acf files), left to
// right and not overlapping, as a regex search finds them. `"(K+)"\s+"([^"]*)"`: every key of at
// least one `key` character with the value after it (empty too); the views point into `text`.
std::vector<std::pair<std::string_view, std::string_view>> quoted_pairs(std::string_view text, CharClass key);

// `"KEY"\s+"([^"]+)"`: the value after every `"key"`, where it is not empty.
std::vector<std::string_view> quoted_values(std::string_view text, std::string_view key);

// The fixed parts of a Java format pattern ("%s can only stack up to %s"), in order: the text
// between its places (%s, %2$s), "%%" read as one "%".
std::vector<std::string> format_parts(std::string_view pattern);

// Where `text` holds a text of a pattern with these fixed parts, each place standing for any run
// of characters: the offset of the first part's first match that the rest follows; npos when none
// does, or when there is no part.
std::size_t find_parts(std::string_view text, const std::vector<std::string>& parts);

// find_parts with the parts of `pattern`.
std::size_t find_format(std::string_view text, std::string_view pattern);

}  // namespace ostrel::scan
