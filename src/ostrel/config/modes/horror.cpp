/*
 * Supplies the Horror mode's defaults and action tables, finds the game's executable, derives the
 * first configuration from Survival's and saves changed settings. Saving runs settings_path, then
 * the file step, then the memory step; an exception in one keeps the later ones from running. The
 * tables are built on first use and shared by reference, so callers copy them before changing
 * anything.
 */
#include "ostrel/config/modes/horror.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "ostrel/config/modes/block_settings.hpp"
#include "ostrel/config/modes/modes_common.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/read.hpp"

namespace ostrel::horror {

const Json& DEFAULT_SETTINGS() {
    static const Json settings = Json{
        {"_rev", SETTINGS_REV},
        {"reset_seconds", 60},
        {"punch_force", 1.0},
        {"game_path", ""},
        {"bridge_port", 8790},
        {"auto_launch", false},
        {"overlay_background", "dark"},
        {"overlay_color", "#FF00FF"},
        {"web_port", 8778},
    };
    return settings;
}

// Only up and down carry "n", the number of levels; the other ops take no count.
const Json& ACTIONS() {
    static const Json actions = Json{
        {"vorn_up_1", {{"type", "horror"}, {"op", "up"}, {"n", 1}}},
        {"vorn_down_1", {{"type", "horror"}, {"op", "down"}, {"n", 1}}},
        {"vorn_up_5", {{"type", "horror"}, {"op", "up"}, {"n", 5}}},
        {"vorn_down_5", {{"type", "horror"}, {"op", "down"}, {"n", 5}}},
        {"vorn_reset", {{"type", "horror"}, {"op", "reset"}}},
        {"vorn_save", {{"type", "horror"}, {"op", "save"}}},
        {"vorn_punch", {{"type", "horror"}, {"op", "punch"}}},
    };
    return actions;
}

// Seven actions share these five ops, since up and down each appear with n 1 and n 5. An op added
// to ACTIONS belongs here too.
const std::set<std::string>& OPS() {
    static const std::set<std::string> ops{"up", "down", "reset", "save", "punch"};
    return ops;
}

// Keyed by the same names as ACTIONS, one label for each, so the two tables change together.
const Json& LABELS() {
    static const Json labels = Json{
        {"vorn_up_1", "UP 1"},          {"vorn_down_1", "DOWN 1"}, {"vorn_up_5", "UP 5"},
        {"vorn_down_5", "DOWN 5"},      {"vorn_reset", "RESET"},   {"vorn_save", "SAVE RESET"},
        {"vorn_punch", "PUNCH (crow)"},
    };
    return labels;
}

// Collects the possible places in order of preference and returns the first that is a file. A
// configured game_path that no longer exists raises no error; the search just moves on to the
// standard folders.
std::optional<std::filesystem::path> find_game(const Json& cfg) {
    std::vector<std::filesystem::path> candidates;
    if (cfg.is_object()) {
        const auto hz = cfg.find("horror");
        if (hz != cfg.end() && hz->is_object()) {
            const auto path = hz->find("game_path");
            // The default game_path is "", which adds no candidate.
            if (path != hz->end() && path->is_string() && !path->get_ref<const std::string&>().empty())
                candidates.emplace_back(path->get<std::string>());
        }
    }
    const std::string exe(EXE_NAME);
    std::filesystem::path root = ROOT();
    // With the trailing slash, parent_path would only strip the slash, and the next line would
    // look inside the installation folder instead of beside it. For /opt/ostrel the first standard
    // place is under /opt/Murkfall/Build/Murkfall.
    if (!root.has_filename()) root = root.parent_path();  // "/opt/ostrel/" is "/opt/ostrel"
    candidates.push_back(root.parent_path() / "Murkfall" / "Build" / "Murkfall" / exe);
    candidates.push_back(root / "games" / "Murkfall" / exe);
    // Always under the absolute data folder: a relative "Programs/..." would take whatever file
    // lies under the folder the program was started from.
    candidates.push_back(local_app_data() / "Programs" / "Murkfall" / exe);
    for (const auto& c : candidates)
        if (is_file(c)) return c;
    return std::nullopt;
}

Json default_config(const Json& survival) {
    Json cfg = modes_common::copy_public_sections(survival);
    // Replaces the action table, so none of Survival's actions remain, unlike the block mode,
    // which merges them.
    modes_common::own_actions_only(cfg, ACTIONS());
    for (const char* section : {"gameplay", "world_pool", "parkour"}) cfg.erase(section);
    cfg["horror"] = DEFAULT_SETTINGS();
    cfg["mode"] = "horror";
    return cfg;
}

std::filesystem::path settings_path(const Json& cfg) {
    const auto it = cfg.is_object() ? cfg.find("horror") : cfg.end();
    // The order of the tests matters: the iterator is dereferenced only once it is known to point
    // at a member.
    if (!cfg.is_object() || it == cfg.end() || !it->is_object())
        throw std::invalid_argument("the configuration has no \"horror\" section");
    return block_settings::config_path(cfg);
}

// The block modes' section writer serves: without a "timer" key it sets each key as given.
void write_settings(const std::filesystem::path& path, const Json& values) {
    // Values that are not an object are refused here before the file is opened.
    block_settings::write_values(path, "horror", values);
}

void merge_settings(Json& cfg, const Json& values) { block_settings::merge_into(cfg, "horror", values); }

void save_settings(Json& cfg, const Json& values) {
    // The path is worked out before the write starts, so a configuration without the section never
    // reaches the file.
    write_settings(settings_path(cfg), values);
    merge_settings(cfg, values);
}

}  // namespace ostrel::horror
