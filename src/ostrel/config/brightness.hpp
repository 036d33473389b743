#pragma once

// The `gameplay` section of the configuration: the switches the streamer flips on the Gameplay
// page while the program runs (Mining Brightness, Brighter End, the God Kit pickaxe's 3x3 mining),
// and the removal of the retired Brighter End data pack from a world.
//
//   if (brightness::enabled(cfg)) ...
//   brightness::save_gameplay(cfg, "bright_end", true);   // running config and its file
//   brightness::apply_end_pack(world_dir, false);         // at every server start
//
// Readers take a key's truth value (false, null, 0, "", [] and {} are off); a missing section or
// key reads as its default, and so does a `gameplay` value that is not an object.

#include <filesystem>
#include <string>

#include "ostrel/util/json.hpp"

namespace ostrel::brightness {

// The data pack folder (under <world>/datapacks) that older versions wrote for Brighter End.
inline constexpr const char* END_PACK = "velmora_bright_end";

// gameplay.mining_brightness, default false.
bool enabled(const Json& cfg);
// gameplay.bright_end, default false.
bool bright_end(const Json& cfg);
// gameplay.god_pickaxe_3x3, default true.
bool god_pickaxe_3x3(const Json& cfg);
// Whether anything in `cfg` can hand out the God Kit's pickaxe: a gift (switched off or not) or the
// follow action names a "give" action with an item of special "god_pickaxe". Where nothing does,
// its 3x3 switch has nothing to act on. A gifts section the reader refuses counts as giving it.
bool god_pickaxe_given(const Json& cfg);

// Stores the Mining Brightness switch (as true or false) through save_gameplay.
void save(Json& cfg, bool on);

// Sets `key` of the `gameplay` section in `cfg` (a non-object section is replaced by one holding
// only the key), then, when cfg["_path"] names a file, sets the same key in the file: the file is
// re-read (a byte-order mark allowed), only gameplay.<key> changes (the section is added at the
// end when missing), and the whole document is written back through config.tmp with indent 2,
// \u escapes and no final line break. Values changed only in memory elsewhere are not written.
// Errors (missing or broken file, a top level or `gameplay` in the file that is not an object,
// a failed write) reach the caller after the in-memory change; the file is then unchanged.
void save_gameplay(Json& cfg, const std::string& key, const Json& value);

// With `on` false: removes <world>/datapacks/velmora_bright_end with everything in it, ignoring
// errors during the removal (what cannot be removed stays); nothing when it is not there. A link
// of that name is removed itself, never followed. With `on` true: nothing (the pack is never
// written). An unusable world path throws std::filesystem::filesystem_error.
void apply_end_pack(const std::filesystem::path& world, bool on);

}  // namespace ostrel::brightness
