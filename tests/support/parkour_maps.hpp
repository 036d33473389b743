#pragma once

// The Parkour setup tests' maps: archives of a map as its creator packs it (made with libarchive at
// test time), the shipped level tables the installation reads, and a shipped Dropper table that is
// current, so a Dropper world is made without designing.

#include <filesystem>
#include <string>
#include <vector>

#include "archive_fixture.hpp"
#include "ostrel/dropper/world.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/util/json.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

// A Java 25 runtime as the vendor packs it: a top folder with bin/java, the legal texts with an
// in-folder link, and a loose file beside the folder.
inline const std::string JAVA25 =
    "#!/bin/sh\necho 'openjdk version \"25.0.1\" 2025-10-21' >&2\necho 'OpenJDK 64-Bit Server VM' >&2\n";
inline const std::string JAVA17 =
    "#!/bin/sh\necho 'openjdk version \"17.0.9\" 2023-10-17' >&2\necho 'OpenJDK 64-Bit Server VM' >&2\n";
inline const std::string JRE_TOP = "jdk-25.0.1+8-jre";

inline std::vector<Member> runtime_members(const std::string& java = JAVA25) {
    return {
        {JRE_TOP + "/", Member::Dir},
        {JRE_TOP + "/bin/", Member::Dir},
        {JRE_TOP + "/bin/java", Member::File, java, 0755},
        {JRE_TOP + "/legal/", Member::Dir},
        {JRE_TOP + "/legal/java.base/", Member::Dir},
        {JRE_TOP + "/legal/java.base/LICENSE", Member::File, "GPLv2 with the Classpath Exception\n"},
        {JRE_TOP + "/legal/java.desktop/", Member::Dir},
        {JRE_TOP + "/legal/java.desktop/LICENSE", Member::Symlink, "../java.base/LICENSE"},
        {"NOTICE.txt", Member::File, "beside the folder\n"},
    };
}

// The 100 level areas of a map's level function.
inline std::string level_function() {
    std::string text = "# level areas\n";
    for (int level = 1; level <= 100; ++level)
        text += "execute as @a[x=" + std::to_string(level * 11) +
                ",y=64,z=0,dx=9,dy=5,dz=9] run scoreboard players set @s level " + std::to_string(level) +
                "\n";
    return text;
}

// A shipped table with 100 starts.
inline std::string shipped_table() {
    std::string s = R"({"starts": [)";
    for (int i = 1; i <= 100; ++i)
        s += (i > 1 ? ", " : "") + std::string(R"({"x": )") + std::to_string(i) +
             R"(, "y": 64, "z": 0, "yaw": 90})";
    return s + "]}";
}

// The members of a map archive under `top` (default: the catalogue's), with what the map's level
// system needs, a session.lock and a game-rule function of an older version.
inline std::vector<Member> map_members(const std::string& map_id, std::string top = "") {
    const parkour::MapInfo& info = parkour::map_info(map_id);
    if (top.empty()) top = info.zip_top;
    const std::string t = top + "/";
    std::vector<Member> m = {
        {t, Member::Dir},
        {t + "level.dat", Member::File, "level data of " + map_id},
        {t + "session.lock", Member::File, "lock"},
        {parkour::_fn_path(t, info.levels_fn), Member::File, level_function()},
        {parkour::_fn_path(t, "main:rules"), Member::File, "gamerule keepInventory true\n"},
    };
    if (map_id == "pp3")
        m.push_back({parkour::_fn_path(t, "main:set_spawnpoint"), Member::File, "spawnpoint\n"});
    if (map_id == "l100_2")
        m.push_back({parkour::_fn_path(t, "common:ingame/checkpoint/checkpoint/set"), Member::File, "cp\n"});
    return m;
}

inline std::string map_zip(const std::string& map_id, const std::vector<Member>& extra = {},
                           std::string top = "") {
    std::vector<Member> m = map_members(map_id, top);
    m.insert(m.end(), extra.begin(), extra.end());
    return make_archive(m, true, true);
}

// The shipped level tables of the parkour maps under ROOT.
inline void ship_tables() {
    for (const char* id : {"pp1", "pp2", "l100_2"})
        write_file(parkour::MAPS_DIR() / (std::string(id) + ".json"), shipped_table());
}

// A shipped Dropper table of `variant` with the current design key.
inline void ship_dropper(const std::string& variant = "dropper", int levels = 3) {
    Json t = Json::object();
    t["version"] = 1;
    t["key"] = dropper::world::design_key(variant);
    Json ls = Json::array();
    for (int n = 1; n <= levels; ++n) {
        Json lv = Json::object();
        lv["n"] = n;
        lv["name"] = "shipped";
        lv["start"] = Json::array({64 * n, 1000, -6, 0, 55});
        lv["region"] = Json::array({64 * n - 8, 292, -8, 16, 719, 16});
        ls.push_back(std::move(lv));
    }
    t["levels"] = std::move(ls);
    write_file(dropper::world::SHIPPED_BY_VARIANT().at(variant), dump_line(t));
}

}  // namespace ostrel::testing
