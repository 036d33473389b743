/*
 * Builds the Playrooms configuration out of the Survival one and stores later changes to it. The
 * fixed tables are function-local statics, built at their first use and then handed out by const
 * reference, so callers share one copy. A save is a file step followed by a memory step; the
 * combined functions keep that order, so an exception from the file step leaves `cfg` as it was.
 * Settings are merged key by key through block_settings, while the follow value is swapped whole.
 */
#include "ostrel/config/modes/playrooms.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/config/modes/block_settings.hpp"
#include "ostrel/config/modes/modes_common.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::playrooms {

std::string_view loader_host() { return OSTREL_LOADER_HOST; }

std::string bepinex_url() {
    if (loader_host().empty()) return {};
    return "https://" + std::string(loader_host()) + std::string(BEPINEX_PATH);
}

const std::map<std::string, std::string>& LABELS() {
    // A std::map iterates by key, not in the order written here: pr_add_balls, pr_instant_reset,
    // pr_remove_balls, pr_reset, pr_save.
    static const std::map<std::string, std::string> labels = {{"pr_add_balls", "ADD BALLS"},
                                                              {"pr_remove_balls", "REMOVE BALLS"},
                                                              {"pr_reset", "RESET"},
                                                              {"pr_save", "SAVE RESET"},
                                                              {"pr_instant_reset", "INSTANT RESET"}};
    return labels;
}

const std::set<std::string>& AMOUNT_OPS() {
    static const std::set<std::string> ops = {"add", "remove"};
    return ops;
}

const log::Logger& logger() {
    static const log::Logger l("playrooms");
    return l;
}

const Json& DEFAULT_SETTINGS() {
    // The JSON library reads a braced list as an object when each element is a pair that starts
    // with a string; one entry of another shape would turn the whole table into an array.
    static const Json settings = Json{
        {"_rev", SETTINGS_REV},
        {"monsters", true},
        {"reset_seconds", 60},
        {"game_dir", ""},
        {"bridge_port", 8795},
        {"overlay_background", "dark"},
        {"overlay_color", "#FF00FF"},
        {"web_port", 8779},
        {"counter", true},
        {"counter_room", true},
        {"counter_scale", 100},
        {"notify_in_game", true},
        {"notify_game_size", 68},
        {"notify_game_y", 66},
        {"notify_game_lines", 4},
        {"notify_background", "custom"},
        {"notify_color", "#FF00FF"},
        {"notify_font_size", 64},
        {"notify_spacing", 14},
        {"notify_duration", 3.0},
        {"notify_align", "center"},
        {"notify_anchor", "top"},
        {"notify_margin", 24},
        {"notify_width", 600},
        {"notify_height", 900},
        {"notify_on_top", true},
        {"notify_max_queue", 60},
    };
    return settings;
}

const Json& ACTIONS() {
    static const Json actions = Json{
        {"pr_add_balls", {{"type", "playrooms"}, {"op", "add"}, {"n", DEFAULT_AMOUNT}}},
        {"pr_remove_balls", {{"type", "playrooms"}, {"op", "remove"}, {"n", DEFAULT_AMOUNT}}},
        {"pr_reset", {{"type", "playrooms"}, {"op", "reset"}}},
        {"pr_save", {{"type", "playrooms"}, {"op", "save"}}},
        {"pr_instant_reset", {{"type", "playrooms"}, {"op", "instant_reset"}}},
    };
    return actions;
}

const std::set<std::string>& OPS() {
    // Covers the op of each entry in ACTIONS and both AMOUNT_OPS; a new op with an amount belongs
    // in both sets.
    static const std::set<std::string> ops{"add", "remove", "reset", "save", "instant_reset"};
    return ops;
}

Json default_config(const Json& survival) {
    Json cfg = modes_common::copy_public_sections(survival);
    modes_common::own_actions_only(cfg, ACTIONS());
    // Erasing an absent key does nothing, so a Survival file without these sections is fine.
    // "playrooms" needs no erasing, as the assignment below replaces it.
    for (const char* section : {"gameplay", "world_pool", "parkour", "horror", "blocks", "replace"}) {
        cfg.erase(section);
    }
    cfg["playrooms"] = DEFAULT_SETTINGS();
    cfg["mode"] = "playrooms";
    return cfg;
}

void check_settings(const Json& cfg) {
    if (!json_member(cfg, "playrooms").is_object())
        throw std::invalid_argument("the configuration has no Playrooms settings");
}

void write_settings(const std::filesystem::path& path, const Json& values) {
    block_settings::write_values(path, "playrooms", values);
}

void merge_settings(Json& cfg, const Json& values) {
    // Checked again here because the memory step can be called on its own.
    check_settings(cfg);
    block_settings::merge_into(cfg, "playrooms", values);
}

void save_settings(Json& cfg, const Json& values) {
    // Checked before the file is written: a missing section found only by merge_settings would
    // leave the file ahead of memory.
    check_settings(cfg);
    write_settings(block_settings::config_path(cfg), values);
    merge_settings(cfg, values);
}

void write_follow(const std::filesystem::path& path, const Json& value) {
    write_config_section(path, "follow", value);
}

// Assignment adds a missing "follow" key, so this step needs no check like that of the settings.
void merge_follow(Json& cfg, const Json& value) { cfg["follow"] = value; }

void save_follow(Json& cfg, const Json& value) {
    write_follow(block_settings::config_path(cfg), value);
    merge_follow(cfg, value);
}

}  // namespace ostrel::playrooms
