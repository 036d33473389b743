/*
 * Builds the block mode's configuration from Survival's and reads and saves its settings section.
 * defaults, settings and save_settings ask hands_over first and pass a Chunk Replacement
 * configuration on to the replace namespace. default_config, write_settings and merge_settings do
 * not ask and work on the "blocks" section whatever the mode is.
 */
#include "ostrel/config/modes/blocks.hpp"

#include <nlohmann/json.hpp>

#include "ostrel/config/modes/block_settings.hpp"
#include "ostrel/config/modes/modes_common.hpp"
#include "ostrel/config/modes/replace.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::blocks {

const Json& DEFAULT_SETTINGS() {
    static const Json settings = Json{
        {"_rev", SETTINGS_REV},
        {"round_s", 60},
        {"match_mode", "exact"},
        {"any_vanilla_block", true},
        {"disabled", Json::array()},
        {"extra_aliases", Json::object()},
        {"physics", false},
        {"effects", true},
        {"budget_ms", 8},
        {"announce_rounds", true},
        {"announce_gifts", true},
        {"pause_hotkey", "Ctrl+Shift+P"},
        {"auto_pause_menu", true},
        {"pause_on_focus_loss", true},
        {"pause_on_death", true},
        {"daytime", true},
        {"lucky_help", 70},
        {"lucky_harm", 30},
        {"warden_mode", "persistent"},
        {"narrator", false},
        {"narrator_volume", 80},
        {"area_size", 16},
        {"timer", modes_common::countdown_timer(10, 5)},
    };
    return settings;
}

// The double braces matter: a list of key and value pairs becomes a JSON object, so even the
// one-member lucky_block needs the outer pair.
const Json& ACTIONS() {
    static const Json actions = Json{
        {"lucky_block", {{"type", "lucky"}}},
        {"ghast_1", {{"type", "boss"}, {"mob", "ghast"}, {"count", 1}}},
        {"wither_skeleton_1", {{"type", "boss"}, {"mob", "wither_skeleton"}, {"count", 1}}},
    };
    return actions;
}

Json default_config(const Json& survival) {
    Json cfg = modes_common::copy_public_sections(survival);
    modes_common::point_at_server(cfg, SERVER_DIR);

    // Survival's actions plus the mode's own; quantity variants made for gift assignments go.
    Json& actions = modes_common::merge_actions(cfg, ACTIONS());
    // Runs on the merged table and goes by truthiness, so an action whose "_base" is null or ""
    // stays.
    modes_common::drop_actions(actions,
                               [](const Json& a) { return modes_common::truthy_member(a, "_base"); });

    // The gift table is replaced whole, so no assignment is left naming a variant dropped above.
    modes_common::fresh_gifts_short_votes(cfg);
    cfg.erase("parkour");
    cfg.erase("horror");
    // Set after the copy, so a "blocks" section that came along from Survival is replaced, not
    // merged.
    cfg[MODE] = DEFAULT_SETTINGS();
    cfg["mode"] = MODE;
    return cfg;
}

// The type test must come first, because get_ref throws on a value that is not a string.
bool hands_over(const Json& cfg) {
    const Json& mode = json_member(cfg, "mode");
    return mode.is_string() && mode.get_ref<const std::string&>() == replace::MODE;
}

const Json& defaults(const Json& cfg) {
    return hands_over(cfg) ? replace::DEFAULT_SETTINGS() : DEFAULT_SETTINGS();
}

// A stored {"area_size": 18, "timer": {"warn_s": 12}} reads as area_size 16 with warn_s 12 and the
// default danger_s 5.
Json settings(const Json& cfg) {
    if (hands_over(cfg)) return replace::settings(cfg);
    return block_settings::merged(DEFAULT_SETTINGS(), json_member(cfg, MODE), AREA_SIZES);
}

void write_settings(const std::filesystem::path& path, const Json& values) {
    block_settings::write_values(path, MODE, values);
}

void merge_settings(Json& cfg, const Json& values) { block_settings::merge_into(cfg, MODE, values); }

void save_settings(Json& cfg, const Json& values) {
    if (hands_over(cfg)) {
        // The early return keeps the values out of the "blocks" section of a Chunk Replacement
        // configuration.
        replace::save_settings(cfg, values);
        return;
    }
    write_settings(block_settings::config_path(cfg), values);
    merge_settings(cfg, values);
}

}  // namespace ostrel::blocks
