#pragma once

// The settings design the two block modes share (Block Destruction's "blocks" section and Chunk
// Replacement's "replace" section): the stored section laid over the mode's defaults, and a save
// that writes the mode's file first and changes the configuration in memory only after the file
// was replaced, so a failed save changes nothing anywhere.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "ostrel/util/json.hpp"

namespace ostrel::block_settings {

// The area side every other stored value falls back to.
inline constexpr int DEFAULT_AREA_SIZE = 16;

// A new value: a deep copy of `defaults` with every key of `stored` (the mode's section; null, a
// missing or a non-object section count as empty) copied over it except `timer` and the
// `left_out` keys; `area_size` becomes 16 unless it is a number (not a boolean) equal to one of
// `area_sizes` (a stored 20.0 stays 20.0); `timer` is the default timer map with the stored
// `timer` keys laid over it. Reads nothing else.
Json merged(const Json& defaults, const Json& stored, std::span<const int> area_sizes,
            std::span<const std::string_view> left_out = {});

// Applies `values` to `section`: the key `timer` merges key by key into the section's `timer`
// (made empty when missing), every other key replaces the stored value whole (lists included).
void merge_values(Json& section, const Json& values);

// The file the configuration was loaded from (its "_path"). Throws std::invalid_argument when it
// names none.
std::filesystem::path config_path(const Json& cfg);

// The file step: under the file's write lock, re-reads `path` (a byte-order mark allowed), applies
// `values` to its top-level `section` (made empty at the end of the document when missing) and
// writes the whole document back (indent 2, \u escapes, no final line break) through the ".tmp"
// file. A `section` or `section.timer` of the file that is not an object is a ConfigError in the
// loader's words; read, parse and write failures pass through. Any thread.
void write_values(const std::filesystem::path& path, const std::string& section, const Json& values);

// The memory step: the same change to `cfg`'s `section` (made when missing). Run only where `cfg`
// lives, and only after write_values succeeded.
void merge_into(Json& cfg, const std::string& section, const Json& values);

// Throws std::invalid_argument unless `values` is an object whose `timer`, when given, is one.
void check_values(const Json& values);

}  // namespace ostrel::block_settings
