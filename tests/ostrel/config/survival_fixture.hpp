#pragma once

// A small Survival config.json that passes the configuration checks, with what the mode files
// must leave behind or carry over: Survival's own actions (a boss, a quantity variant), assigned
// gifts and gift sounds, stamped-looking "_" keys, sections only Survival uses, non-ASCII text.

#include <filesystem>
#include <string>

#include "temp_root.hpp"

namespace ostrel::testing {

inline const char* SURVIVAL_CONFIG = R"({
  "_comment": "kept in the file, never copied to a mode file",
  "tiktok": {"username": "caf\u00e9_live"},
  "minecraft": {
    "rcon_host": "127.0.0.1",
    "rcon_port": 25575,
    "rcon_password": "survival-secret",
    "player": "Steve_01",
    "server_dir": "server"
  },
  "voting": {"window_s": 2.0, "announce": true},
  "mobs": {"max_active": 60, "lifetime_s": 120, "chat_allowed": ["zombie", "cow"], "extra_aliases": {}},
  "bosses": {
    "_rev": 4,
    "max_total": 10,
    "max_per_type": {"wither": 3, "warden": 2, "ender_dragon": 1},
    "min_interval_s": 2.0,
    "lifetime_per_type": {"wither": 120}
  },
  "performance": {"budget": 5},
  "actions": {
    "zombie_3": {"type": "boss", "mob": "zombie", "count": 3},
    "ghast_1": {"type": "boss", "mob": "ghast", "count": 2},
    "zombie_3_x5": {"type": "boss", "mob": "zombie", "count": 5, "_base": "zombie_3"},
    "lucky_kit": {"type": "lucky"}
  },
  "gifts": {"Rose": "zombie_3", "_names": {"5655": "Rose"}},
  "sounds": {"volume": 80, "device": "Lautsprecher \u00ae", "gifts": {"Rose": "rose.wav"}},
  "gameplay": {"daylight": true},
  "world_pool": {"enabled": false}
})";

inline std::filesystem::path write_survival_config(const std::filesystem::path& root) {
    auto path = root / "config.json";
    write_file(path, SURVIVAL_CONFIG);
    return path;
}

}  // namespace ostrel::testing
