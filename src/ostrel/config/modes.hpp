#pragma once

// The game modes: their ids and titles, the remembered choice (state/mode.json), each mode's state
// folder, and the configuration a mode runs with. Every mode but Survival keeps its own
// configuration file beside config.json (made once from the Survival configuration, never
// overwritten) and shares the one TikTok account of config.json.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/util/json.hpp"

namespace ostrel::modes {

inline constexpr const char* SURVIVAL = "survival";
inline constexpr const char* PARKOUR = "parkour";
inline constexpr const char* HORROR = "horror";
inline constexpr const char* BLOCKS = "blocks";
inline constexpr const char* DROPPER = "dropper";
inline constexpr const char* PLAYROOMS = "playrooms";
inline constexpr const char* REPLACE = "replace";

// Configuration files, directly in ROOT.
inline constexpr const char* PARKOUR_CONFIG = "config_parkour.json";
inline constexpr const char* HORROR_CONFIG = "config_horror.json";
inline constexpr const char* BLOCKS_CONFIG = "config_blocks.json";
inline constexpr const char* DROPPER_CONFIG = "config_dropper.json";
inline constexpr const char* PLAYROOMS_CONFIG = "config_playrooms.json";
inline constexpr const char* REPLACE_CONFIG = "config_replace.json";

// The configuration file (in ROOT) of a mode other than Survival; null for Survival and unknown ids.
const char* config_file(std::string_view mode);

// The remembered mode, in ROOT/state.
inline constexpr const char* MODE_FILE = "mode.json";

// Mode id -> title, in display order; its ids are the known modes.
const std::vector<std::pair<std::string, std::string>>& NAMES();
bool is_known(std::string_view mode);
// The title of a known mode; empty for any other id.
std::string title(std::string_view mode);

// The two modes that run on the Parkour engine and its server.
inline constexpr const char* PARKOUR_LIKE[] = {PARKOUR, DROPPER};
bool is_parkour_like(std::string_view mode);

// ROOT/state, the common state folder.
std::filesystem::path state_root();

// The remembered mode, always a known one; "survival" when the file is missing, unreadable,
// not strict UTF-8 JSON (a byte-order mark included) or names no known mode.
std::string current();

// Remembers `mode` for the next start (state/mode.json through mode.tmp). Throws
// std::invalid_argument whose text is the id when it is not a known mode, before writing anything;
// a folder that cannot be made or written throws UserError "The folder <ROOT>/state cannot be
// written (<reason>): ..." and leaves the previous mode.json as it was.
void set_current(const std::string& mode);

// For a start that will keep `files` (names) in `dir`: makes the folder when missing and tries the
// write of each (util/files.hpp probe_write), so a folder that cannot be written refuses the start
// instead of failing the first save, at the latest the one at the close. Throws the same UserError
// as set_current: "The folder <dir> cannot be written (<reason>): Velmora keeps <kept> there."
void require_writable(const std::filesystem::path& dir, const std::vector<std::string>& files,
                      std::string_view kept);

// ROOT/state/<id> for the six modes other than Survival; nullopt for Survival and unknown ids.
// Creates nothing.
std::optional<std::filesystem::path> state_dir(std::string_view mode);

// The configuration of `mode`. Loads the Survival file first (`survival_path`, empty: ROOT's
// config.json) so a broken config.json stops every mode; Survival and unknown ids get it as it is.
// Other modes make their file when absent, load it, complete it in memory with the mode's default
// settings and built-in actions, and take `tiktok` from the Survival file. Throws ConfigError
// (missing Survival file, invalid JSON, failed checks, a mode section that is not an object);
// other read and write failures pass through unchanged.
Json load(const std::string& mode, const std::filesystem::path& survival_path = {});

}  // namespace ostrel::modes
