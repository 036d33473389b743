#pragma once

// The eight spawning and boss limits the streamer may change while the program runs: their
// table, the reading of their current values, the check of new values, and the in-place save
// that changes only those numbers in the configuration file.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/util/files.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::limits {

struct Limit {
    std::string key;                // name in every values map
    std::vector<std::string> path;  // keys from the top of the configuration to the value
    std::string label;              // every message about the limit begins with it
    std::string unit;               // shown beside the field; may be empty
    double lo = 0;                  // inclusive
    double hi = 0;                  // inclusive
    std::optional<double> warn;     // values strictly above it earn a performance warning
    bool integer = true;            // whole numbers only
    std::string help;
};

// The eight limits in the order of the Gameplay page's fields.
const std::vector<Limit>& LIMITS();
// BY_KEY: the limit of `key`, nullptr when there is none.
const Limit* by_key(std::string_view key);

// Failures of get_path: a missing key (text: the quoted key, 'mobs') or a step that lands on
// something that cannot be indexed by a text key.
struct LookupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct KeyLookupError : LookupError {
    using LookupError::LookupError;
};
struct TypeLookupError : LookupError {
    using LookupError::LookupError;
};

// Follows `path` from `cfg`. Throws KeyLookupError / TypeLookupError; catches nothing.
const Json& get_path(const Json& cfg, const std::vector<std::string>& path);

// One entry per limit, in table order: the value stored at its path exactly as stored, or null
// when the path cannot be followed.
Json read(const Json& cfg);

// Checks what the user entered (texts or numbers, by limit key) and returns the clean values:
// each accepted key with a whole number, or a number rounded to two places for the two
// fractional limits. Every entry is examined; every problem is appended to `errors` or
// `warnings` (cleared first). Clean values, errors and per-value warnings follow the input
// order. Never changes its input.
Json check(const Json& values, std::vector<std::string>& errors, std::vector<std::string>& warnings);

// Text-preserving edits. Each key of a path must be a direct member of the object before it
// (starting at the top-level object); a same-named key deeper in the file is never taken.
//
// The object that is the value of `path` (its last key names the section): [begin, end) from
// its opening brace to just after its closing brace. Throws ConfigError
// "config.json has no '<key>' section" / "config.json: '<key>' section is not closed".
TextSpan object_span(std::string_view text, const std::vector<std::string>& path);

// `text` with the number stored at `path` replaced by `value` (an integer as its digits, a
// double in its shortest form with a point: 1.0, 0.75). Only the leading sign, digits and points
// of the stored number are replaced. Throws ConfigError "config.json has no a.b.c" when the key
// is missing or its value is not written as a number.
std::string set_number(std::string_view text, const std::vector<std::string>& path, const Json& value);

// Writes the values into the file named by cfg's "_path", changing only those numbers' text;
// saves the previous text to the ".json.bak" sibling first and writes through the ".tmp" rename;
// writes nothing when the text would not change. Returns the clean values of check(). Does not
// change cfg. Throws ConfigError (check errors joined with "\n", a missing or unclosed section,
// a missing number, "internal error writing <key>"), KeyLookupError when cfg has no "_path",
// JsonSyntaxError when the edited text no longer parses, and file errors unchanged.
Json save(const Json& cfg, const Json& values);

// The live apply without a running controller: writes the clean `values` (the first result of
// check()) into `cfg` in memory, creating missing objects along each path, and returns one change
// text per value that differs from the stored one (compared as numbers), in the input's order:
// "Maximum chat mobs 60 -> 80", "Withers at once None -> 5". Equal values are neither stored nor
// listed. The overload that also updates the running controller, and trim_regular, are in
// ostrel/controller/app.hpp.
std::vector<std::string> apply(Json& cfg, const Json& values);

}  // namespace ostrel::limits
