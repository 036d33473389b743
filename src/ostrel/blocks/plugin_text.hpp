#pragma once

// Reading the Felnor plugin's block-mode replies: "DELETE found=12 done=0 id=3 ...",
// "REPLACE state=running id=7 ...", "RJOB id=7 state=done set=900 total=900 ms=640". One reader for
// both block modes, so a field means the same wherever it is read.
//
//   auto f = reply_fields(reply);            // {"found": "12", "done": "0", ...}
//   std::int64_t found = whole_field(f, "found");   // 0 when absent; throws when not whole
//   if (!is_block_id(id)) ...                // only such ids reach a command

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::blocks {

using ReplyFields = std::map<std::string, std::string>;

// Every match of "(\w+)=(\S+)" in order (\w and \S as Python reads them); a later key replaces an
// earlier one.
ReplyFields reply_fields(std::string_view reply);

// The field as a whole number (an optional sign and decimal digits): 0 when absent; throws
// std::invalid_argument naming the field when present and not a whole number.
std::int64_t whole_field(const ReplyFields& fields, std::string_view key);

// The field as a whole number, or none when absent or not a whole number (for loops that must go
// on whatever the plugin sends).
std::optional<std::int64_t> whole_or_missing(const ReplyFields& fields, std::string_view key);

// A block id that may reach a command: 1 to 64 characters, each a-z, 0-9 or "_".
bool is_block_id(std::string_view id);

}  // namespace ostrel::blocks
