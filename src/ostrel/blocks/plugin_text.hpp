#pragma once

// What the Block Destruction controllers read of the Felnor plugin's replies and the two command
// lines they build from a round's winner: the deletion and the round announcement. Shared by the
// round end, the test deletion, the position loop and Chunk Replacement's round end.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/util/json.hpp"

namespace ostrel::blocks {

// The name=value fields of a reply: every match of (\w+)=(\S+) in order (\w and \S as Python reads
// them); a later field of the same name replaces the earlier value in place.
class ReplyFields {
public:
    explicit ReplyFields(std::string_view reply);
    std::optional<std::string> get(std::string_view name) const;
    // The field's value, or `fallback` when absent.
    std::string text(std::string_view name, std::string_view fallback = "") const;
    // The field as a whole number: 0 when absent; std::invalid_argument naming the field when it
    // is present and not a whole number.
    std::int64_t whole(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

// A block id a command may carry: [a-z0-9_]{1,64} as a whole.
bool command_id(std::string_view id);

// "ttblocks delete <player> <ids> physics=<0|1> fx=<0|1> budget=<%g> size=<n>" from the mode's
// settings; ids that fail command_id are dropped. std::invalid_argument when budget_ms or
// area_size is not a number (only a hand-edited file holds such a value).
std::string delete_command(std::string_view player, const std::vector<std::string>& ids,
                           const Json& settings);

// "ttblocks announce <player> <bad|info> <TITLE>! sound=1 sub=<none_here|1_block|N_blocks>".
std::string round_announcement(std::string_view player, std::int64_t found, std::string_view name);

// A reply by which the server says it does not know the command.
bool unknown_command(std::string_view reply);

// A reply by which an older plugin says it lacks the subcommand of `word`: "ERR unknown subcommand
// ..." or the word's own usage line, which lists the subcommands it has ("ERR usage: ttblocks <...").
bool subcommand_unknown(std::string_view reply, std::string_view word);

}  // namespace ostrel::blocks
