/*
 * Derives the Chunk Replacement configuration from the Survival one, and reads and saves its
 * "replace" section. Reading lays the stored values over the defaults into a new object, so `cfg`
 * may hold a partial section. Saving goes to the file and then to memory, and both steps hand the
 * merge rules to block_settings.
 */
#include "ostrel/config/modes/replace.hpp"

#include <nlohmann/json.hpp>

#include "ostrel/config/modes/block_settings.hpp"
#include "ostrel/config/modes/modes_common.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::replace {

const Json& DEFAULT_SETTINGS() {
    static const Json settings = Json{
        {"_rev", SETTINGS_REV},
        {"round_s", 5},
        {"match_mode", "exact"},
        {"typo_tolerance", true},
        // A whole area of lit TNT can freeze the server.
        {"disabled", Json::array({"tnt"})},
        {"extra_aliases", Json::object()},
        {"effects", true},
        {"budget_ms", 12},
        {"area_size", 16},
        {"align", "grid"},
        {"announce_rounds", false},
        {"announce_gifts", true},
        {"pause_hotkey", "Ctrl+Shift+P"},
        {"auto_pause_menu", true},
        {"pause_on_focus_loss", true},
        {"pause_on_death", true},
        {"daytime", true},
        {"warden_mode", "persistent"},
        {"narrator", true},
        {"narrator_volume", 80},
        {"timer", modes_common::countdown_timer(3, 2)},
    };
    return settings;
}

const Json& ACTIONS() {
    static const Json actions = Json{
        {"air_chunk", {{"type", "chunk"}, {"fill", "air"}}},
        {"lava_chunk", {{"type", "chunk"}, {"fill", "lava"}}},
        {"cobweb_chunk", {{"type", "chunk"}, {"fill", "cobweb"}}},
        {"black_hole", {{"type", "chunk"}, {"fill", "black_hole"}}},
    };
    return actions;
}

Json default_config(const Json& survival) {
    Json cfg = modes_common::copy_public_sections(survival);
    // With an empty password the RCON settings read it from this mode's own server.properties,
    // so the new file never carries the Survival server's password.
    modes_common::point_at_server(cfg, SERVER_DIR);

    // Merged before the sweep, which therefore passes over the four chunk actions too; they stay,
    // having neither "_base" nor the type "boss".
    Json& actions = modes_common::merge_actions(cfg, ACTIONS());
    // Quantity variants and boss actions do not exist in this mode.
    modes_common::drop_actions(actions, [](const Json& a) {
        // The order of the tests matters: reading a missing key of a const object with [] is
        // undefined, so contains() comes first. {"type": "boss"} is dropped, {"type": "chunk",
        // "fill": "air"} is kept.
        return modes_common::truthy_member(a, "_base") ||
               (a.is_object() && a.contains("type") && a["type"] == "boss");
    });

    modes_common::fresh_gifts_short_votes(cfg);
    for (const char* section : {"parkour", "horror", "blocks", "playrooms"}) cfg.erase(section);
    // The assignment copies the shared table, so later changes to `cfg` do not reach the defaults.
    cfg[MODE] = DEFAULT_SETTINGS();
    cfg["mode"] = MODE;
    return cfg;
}

Json settings(const Json& cfg) {
    // The defaults are the base and the stored section wins: a stored area_size of 20 stays, 18
    // reads as 16.
    return block_settings::merged(DEFAULT_SETTINGS(), json_member(cfg, MODE), AREA_SIZES, REMOVED_SETTINGS);
}

void write_settings(const std::filesystem::path& path, const Json& values) {
    block_settings::write_values(path, MODE, values);
}

void merge_settings(Json& cfg, const Json& values) { block_settings::merge_into(cfg, MODE, values); }

void save_settings(Json& cfg, const Json& values) {
    write_settings(block_settings::config_path(cfg), values);
    merge_settings(cfg, values);
}

}  // namespace ostrel::replace
