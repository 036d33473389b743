#pragma once

// Shared steps of the mode packages' default_config: how a new mode configuration is carved out
// of the loaded Survival configuration; and the outside games' link port setting. Included by .cpp
// files only (needs the full JSON header).

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/config/config.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::modes_common {

// Python truthiness of a member: absent, null, false, 0, "" and empty containers are false.
inline bool truthy_member(const Json& obj, const char* key) { return py_truthy(json_member(obj, key)); }

// Every top-level section whose name does not begin with "_", deep-copied in the file's order;
// the keys stamped in by loading (_path, _tiktok_path, _survival_path) stay behind, and so does the
// signing service's key: a mode takes its TikTok settings from config.json, so the key would only
// be a second copy of a secret in the clear.
inline Json copy_public_sections(const Json& survival) {
    Json cfg = Json::object();
    if (!survival.is_object()) return cfg;
    for (const auto& [key, value] : survival.items()) {
        if (!key.empty() && key[0] == '_') continue;
        cfg[key] = value;
    }
    if (auto tiktok = cfg.find("tiktok"); tiktok != cfg.end() && tiktok->is_object())
        tiktok->erase("sign_api_key");
    return cfg;
}

// The mode's own game-server folder, with no stored RCON password (it is then read from that
// server's server.properties).
inline void point_at_server(Json& cfg, const std::string& server_dir) {
    Json& mc = cfg["minecraft"];
    if (!mc.is_object()) mc = Json::object();
    mc["server_dir"] = server_dir;
    mc["server_properties"] = server_dir + "/server.properties";
    mc["rcon_password"] = "";
}

// Survival's actions completed with the mode's own; a name Survival already has keeps its settings.
inline Json& merge_actions(Json& cfg, const Json& own) {
    Json& actions = cfg["actions"];
    if (!actions.is_object()) actions = Json::object();
    for (const auto& [name, action] : own.items()) {
        if (!actions.contains(name)) actions[name] = action;
    }
    return actions;
}

template <class Pred>
void drop_actions(Json& actions, Pred drop) {
    std::vector<std::string> gone;
    for (const auto& [name, action] : actions.items()) {
        if (drop(action)) gone.push_back(name);
    }
    for (const auto& name : gone) actions.erase(name);
}

// No gift assigned, no display names known yet.
inline Json empty_gifts() { return Json{{"_names", Json::object()}}; }

// The sound settings stay; the sounds assigned to Survival's gifts do not.
inline void drop_gift_sounds(Json& cfg) {
    Json& sounds = cfg["sounds"];
    if (!sounds.is_object()) sounds = Json::object();
    sounds.erase("gifts");
}

inline void voting_window_one_second(Json& cfg) {
    Json& voting = cfg["voting"];
    if (!voting.is_object()) voting = Json::object();
    voting["window_s"] = 1.0;
}

// A mode played on Survival's rules: no gift assigned yet, the sound settings without Survival's
// gift sounds, and a one-second voting window.
inline void fresh_gifts_short_votes(Json& cfg) {
    cfg["gifts"] = empty_gifts();
    drop_gift_sounds(cfg);
    voting_window_one_second(cfg);
}

// A mode with its own controls only: its own actions, no gift assigned, no sound settings.
inline void own_actions_only(Json& cfg, const Json& own) {
    cfg["actions"] = own;
    cfg["gifts"] = empty_gifts();
    cfg["sounds"] = Json::object();
}

// The countdown window settings shared by Block Destruction and Chunk Replacement.
inline Json countdown_timer(int warn_s, int danger_s) {
    return Json{
        {"size", 260},
        {"text_size", 100},
        {"ring", 18},
        {"ring_color", "#22C55E"},
        {"warn_color", "#F59E0B"},
        {"danger_color", "#EF4444"},
        {"track_color", "#1F2937"},
        {"face_color", "#0B0F14"},
        {"text_color", "#FFFFFF"},
        {"number_ring", true},
        {"digits", "digital"},
        {"warn_s", warn_s},
        {"danger_s", danger_s},
        {"background", "green"},
        {"bg_color", "#FF00FF"},
        {"on_top", true},
        {"show_label", true},
        {"geometry", nullptr},
    };
}

// The game link's port, "bridge_port" of the mode's `section`: `fallback` without the section or
// the key; a whole number from 0 to 65535 (0: the system picks), also as a float (8790.0).
// Throws ConfigError "'<section>.bridge_port' must be a whole number" for anything else.
inline int bridge_port(const Json& cfg, const std::string& section, int fallback) {
    const Json& port = json_member(json_member(cfg, section), "bridge_port");
    if (port.is_null()) return fallback;
    if (auto whole = json_whole(port); whole && *whole >= 0 && *whole <= 65535)
        return static_cast<int>(*whole);
    if (port.is_number_float()) {
        const double v = port.get<double>();
        if (std::isfinite(v) && v == std::trunc(v) && v >= 0 && v <= 65535) return static_cast<int>(v);
    }
    throw ConfigError("'" + section + ".bridge_port' must be a whole number");
}

}  // namespace ostrel::modes_common
