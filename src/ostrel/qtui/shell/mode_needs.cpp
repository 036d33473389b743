#include "ostrel/qtui/shell/mode_needs.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "ostrel/blocks/setup.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/config/modes/replace.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/server/setup_checks.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/read.hpp"

namespace ostrel::qtui::shell {

namespace fs = std::filesystem;

namespace {

const char* const FELNOR = "Felnor.jar";

// A configuration file as it is on disk; an empty object where it is absent or unreadable.
Json read_or_empty(const fs::path& file) {
    try {
        std::error_code ec;
        if (fs::exists(file, ec)) return load_config(file);
    } catch (const std::exception&) {
        // The mode's own start says what is wrong with its file.
    }
    return Json::object();
}

// The configuration `mode` runs with, as far as its folders go: the running one's when it is that
// mode, else its own file.
Json config_of(std::string_view mode, const Json& running) {
    if (json_is_text(json_member(running, "mode"), mode) ||
        (mode == modes::SURVIVAL && !json_member(running, "_survival_path").is_string()))
        return running;
    if (mode == modes::SURVIVAL) return read_or_empty(json_member(running, "_survival_path").get<std::string>());
    return read_or_empty(ROOT() / modes::config_file(mode));
}

// The folder `minecraft.server_dir` names, or `fallback` under ROOT where the section names none.
fs::path server_folder(const Json& cfg, const char* fallback) {
    try {
        if (json_member(cfg, "minecraft").is_object()) return ostrel::setup::server_dir(cfg);
    } catch (const std::exception&) {
        // A value that is no text: the mode's default folder.
    }
    return ROOT() / fallback;
}

// Whether a block mode's server gets the plugin: the newest of the program's and its source
// server's copies goes into its folder at each start, and a copy already there is kept.
bool block_plugin_found(std::string_view mode, const Json& cfg) {
    const Json& source = json_member(json_member(cfg, mode), "source_server");
    const fs::path src = ostrel::blocks::abs(source.is_string() && !source.get<std::string>().empty()
                                         ? fs::path(source.get<std::string>())
                                         : fs::path("server"));
    const char* own = mode == modes::REPLACE ? ostrel::replace::SERVER_DIR : ostrel::blocks::SERVER_DIR;
    return ostrel::blocks::newest_plugin(src).has_value() || is_file(server_folder(cfg, own) / "plugins" / FELNOR);
}

std::string parkour_needs(std::string_view mode, const Json& cfg) {
    const fs::path sd = ostrel::parkour::server_dir(cfg);
    std::string map = ostrel::parkour::map_of(cfg);
    if (mode == modes::DROPPER && map != "dropper" && map != "dropper_short") map = "dropper";
    bool has_map = false;
    try {
        has_map = ostrel::parkour::map_installed(sd, map);
    } catch (const std::exception&) {
    }
    const bool has_plugin = is_file(sd / "plugins" / fs::path(ostrel::parkour::PLUGIN()).filename());
    if (!has_plugin && !has_map) return BOTH_MISSING;
    if (!has_plugin) return PLUGIN_MISSING;
    if (!has_map) return MAPS_MISSING;
    if (!is_file(sd / "paper.jar") || !is_file(sd / "server.properties")) return SETUP_NEEDED;
    return {};
}

}  // namespace

std::string minecraft_needs(std::string_view mode, const Json& running_cfg) {
    if (modes::is_parkour_like(mode)) return parkour_needs(mode, config_of(mode, running_cfg));
    if (mode == modes::SURVIVAL) {
        // Survival's start never installs a missing plugin: its folder has it or the mode lacks it.
        const Json cfg = config_of(mode, running_cfg);
        return is_file(server_folder(cfg, "server") / "plugins" / FELNOR) ? std::string() : PLUGIN_MISSING;
    }
    if (mode == modes::BLOCKS || mode == modes::REPLACE)
        return block_plugin_found(mode, config_of(mode, running_cfg)) ? std::string() : PLUGIN_MISSING;
    return {};
}

}  // namespace ostrel::qtui::shell
