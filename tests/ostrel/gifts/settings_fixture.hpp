#pragma once

// Configurations for the gift settings tests, built on the shipped config.json.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "ostrel/gifts/settings.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

inline std::filesystem::path shipped_config_path() {
    return std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json";
}

// The shipped configuration (golden_apples gives 3, totem is worn in the off-hand, god_kit has
// many items), without "_path".
inline Json shipped_config() { return parse_json(read_file(shipped_config_path())); }

// The shipped actions plus the two Playrooms kinds: an amount action with "n" 250 and one
// without an amount; "gifts" holds only what a test puts there.
inline Json rules_config() {
    Json cfg = Json::object();
    cfg["actions"] = shipped_config()["actions"];
    cfg["actions"]["pr_add_balls"] = Json::parse(R"({"type": "playrooms", "op": "add", "n": 250})");
    cfg["actions"]["pr_reset"] = Json::parse(R"({"type": "playrooms", "op": "reset"})");
    cfg["gifts"] = Json::object();
    return cfg;
}

}  // namespace ostrel::testing
