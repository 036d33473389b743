#pragma once

// Shared steps of the mode packages' default_config: how a new mode configuration is carved out
// of the loaded Survival configuration. Included by .cpp files only (needs the full JSON header).

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/util/json.hpp"

namespace ostrel::modes_common {

// Python truthiness of a member: absent, null, false, 0, "" and empty containers are false.
inline bool truthy_member(const Json& obj, const char* key) {
    if (!obj.is_object()) return false;
    auto it = obj.find(key);
    if (it == obj.end()) return false;
    const Json& v = *it;
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer() || v.is_number_unsigned()) return v.get<long long>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
    return true;
}

// Every top-level section whose name does not begin with "_", deep-copied in the file's order;
// the keys stamped in by loading (_path, _tiktok_path, _survival_path) stay behind.
inline Json copy_public_sections(const Json& survival) {
    Json cfg = Json::object();
    if (!survival.is_object()) return cfg;
    for (const auto& [key, value] : survival.items()) {
        if (!key.empty() && key[0] == '_') continue;
        cfg[key] = value;
    }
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

}  // namespace ostrel::modes_common
