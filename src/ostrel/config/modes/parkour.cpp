/*
 * Supplies the Parkour mode's defaults, action tables and first configuration, and saves its
 * settings section. A save passes through check_settings, write_settings and merge_settings in
 * that order, so memory changes only after the file step has returned. The section writer is its
 * own: each given key replaces the stored value whole, with no key merged member by member.
 */
#include "ostrel/config/modes/parkour.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/modes_common.hpp"
#include "ostrel/util/files.hpp"

namespace ostrel::parkour {

const Json& DEFAULT_SETTINGS() {
    static const Json settings = Json{
        {"_rev", SETTINGS_REV},       {"map", "pp3"},
        {"victory_enabled", true},    {"victory_volume", 100},
        {"reset_seconds", 60},        {"punch_arrows", 1},
        {"punch_power", 2},           {"punch_gap_ticks", 12},
        {"punch_cooldown_s", 0.0},    {"overlay_background", "dark"},
        {"overlay_color", "#FF00FF"}, {"auto_reset_lava", true},
        {"auto_reset_void", true},    {"unstuck_hotkey", "Ctrl+Shift+U"},
        {"web_port", 8778},
    };
    return settings;
}

// Ten actions over eight ops; "n" goes only with up and down. A new entry also needs its label in
// LABELS and its op in OPS.
const Json& ACTIONS() {
    static const Json actions = Json{
        {"pk_up_1", {{"type", "parkour"}, {"op", "up"}, {"n", 1}}},
        {"pk_down_1", {{"type", "parkour"}, {"op", "down"}, {"n", 1}}},
        {"pk_up_5", {{"type", "parkour"}, {"op", "up"}, {"n", 5}}},
        {"pk_down_5", {{"type", "parkour"}, {"op", "down"}, {"n", 5}}},
        {"pk_reset", {{"type", "parkour"}, {"op", "reset"}}},
        {"pk_save", {{"type", "parkour"}, {"op", "save"}}},
        {"pk_punch", {{"type", "parkour"}, {"op", "punch"}}},
        {"pk_punch_toggle", {{"type", "parkour"}, {"op", "punch_toggle"}}},
        {"pk_final", {{"type", "parkour"}, {"op", "final"}}},
        {"pk_instant_reset", {{"type", "parkour"}, {"op", "instant_reset"}}},
    };
    return actions;
}

const Json& LABELS() {
    static const Json labels = Json{
        {"pk_up_1", "UP 1"},
        {"pk_down_1", "DOWN 1"},
        {"pk_up_5", "UP 5"},
        {"pk_down_5", "DOWN 5"},
        {"pk_reset", "RESET"},
        {"pk_save", "SAVE RESET"},
        {"pk_punch", "PUNCH"},
        {"pk_punch_toggle", "PUNCHES ON/OFF"},
        {"pk_final", "TO FINAL LEVEL"},
        {"pk_instant_reset", "INSTANT RESET"},
    };
    return labels;
}

// A set, so the order here carries no meaning; instant_reset and reset are separate ops.
const std::set<std::string>& OPS() {
    static const std::set<std::string> ops{"up",    "down",         "reset", "save",
                                           "punch", "punch_toggle", "final", "instant_reset"};
    return ops;
}

// Works on a deep copy, so the Survival configuration stays as it was. Sections not touched below,
// such as "voting", keep Survival's values.
Json default_config(const Json& survival) {
    Json cfg = modes_common::copy_public_sections(survival);

    // This reference points into cfg and is last used before other sections are added or erased,
    // so it does not depend on those changes leaving it valid. Keys of the section that are not
    // set here keep Survival's values.
    Json& mc = cfg["minecraft"];
    if (!mc.is_object()) mc = Json::object();
    mc["server_dir"] = SERVER_DIR;
    mc["server_properties"] = std::string(SERVER_DIR) + "/server.properties";
    // Replaces the port copied from Survival, which belongs to the other server.
    mc["rcon_port"] = RCON_PORT;
    // No stored password: it is read from the server.properties the Parkour preparation writes.
    mc["rcon_password"] = "";
    mc["server_ram_min"] = "1G";
    mc["server_ram_max"] = "3G";
    mc["announce_in_chat"] = false;
    // The mode has no fixed player name; the controller finds the player on its server.
    mc.erase("player");

    // Replaces the actions and empties gifts and sounds, so no gift is left assigned to an action
    // this mode lacks.
    modes_common::own_actions_only(cfg, ACTIONS());
    // Erasing a key that is absent does nothing, so a Survival file without these sections works
    // too.
    cfg.erase("gameplay");
    cfg.erase("world_pool");
    cfg["parkour"] = DEFAULT_SETTINGS();
    cfg["mode"] = "parkour";
    return cfg;
}

// Validates a save without changing anything and returns the file to write. A missing section is a
// ConfigError, while bad values or a missing path are std::invalid_argument, so a caller can tell
// them apart.
std::filesystem::path check_settings(const Json& cfg, const Json& values) {
    if (!values.is_object()) throw std::invalid_argument("settings values must be a JSON object");
    const Json section = cfg.is_object() ? cfg.value("parkour", Json()) : Json();
    if (!section.is_object()) throw ConfigError("The parkour settings cannot be saved in this mode.");
    // value() throws on anything but an object; the section test above has already proved that cfg
    // is one.
    const Json path = cfg.value("_path", Json());
    if (!path.is_string() || path.get_ref<const std::string&>().empty())
        throw std::invalid_argument("the configuration names no file to save into");
    return std::filesystem::path(path.get<std::string>());
}

void write_settings(const std::filesystem::path& path, const Json& values) {
    // Checked again because this step can be called without check_settings.
    if (!values.is_object()) throw std::invalid_argument("settings values must be a JSON object");
    edit_config(path, [&](Json& doc) {
        // An absent section is created, but one of the wrong type is refused before any key is
        // set, so its content is not replaced.
        if (!doc.contains("parkour")) doc["parkour"] = Json::object();
        Json& stored = doc["parkour"];
        if (!stored.is_object())
            throw ConfigError(path.filename().string() + ": 'parkour' must be a JSON object");
        // Given {"punch_power": 3}, only that key changes; punch_arrows and the rest keep what the
        // file holds, even where memory differs.
        for (const auto& [key, value] : values.items()) stored[key] = value;
    });
}

void merge_settings(Json& cfg, const Json& values) {
    Json& section = cfg["parkour"];
    // check_settings refused a configuration without the section: memory mirrors what was written.
    if (!section.is_object()) section = Json::object();
    // Copies the given keys only, so other edits made to the file do not show up in memory through
    // a save.
    for (const auto& [key, value] : values.items()) section[key] = value;
}

void save_settings(Json& cfg, const Json& values) {
    // The inner call runs first, so a refused save never opens the file.
    write_settings(check_settings(cfg, values), values);
    merge_settings(cfg, values);
}

}  // namespace ostrel::parkour
