/*
 * Builds the catalogue of worlds once, on first use, and answers lookups in it by id. Its rows
 * combine fixed names and functions with the texts of map_sources(); the credits come from there
 * or from the default map's row. References and pointers handed out lead into static objects, so
 * callers may keep them.
 */
#include "ostrel/parkour/maps.hpp"

#include <algorithm>
#include <stdexcept>

#include "ostrel/parkour/map_sources.hpp"
#include "ostrel/util/paths.hpp"

namespace ostrel::parkour {

// Default member values of MapInfo call this while MAPS() is still being built, so it must not go
// through MAPS() itself.
const std::string& DEFAULT_CREATOR() { return map_sources().default_creator; }
const std::string& DEFAULT_SITE() { return map_sources().default_site; }

const std::vector<MapInfo>& MAPS() {
    static const std::vector<MapInfo> maps = [] {
        const MapSources& s = map_sources();
        MapInfo l100_2{"l100_2", "100 Levels 2", "100 Levels 2", s.l100_2_page, "", "l100_2", "game:setlevel"};
        l100_2.creator = s.l100_2_creator;
        l100_2.site = s.l100_2_site;
        l100_2.start_fn = "game:start";
        l100_2.zip_glob = "100-levels-2*.zip";
        l100_2.made_for = "1.21.10";
        // The Dropper worlds are the program's own: nothing to download, no level function.
        auto dropper = [](const char* id, const char* name) {
            // The id doubles as the world folder. Creator, site and start function are then
            // overwritten, or the row would keep the Parkour Paradise defaults.
            MapInfo m{id, name, "", "", "", id, ""};
            m.creator = "Velmora";
            m.site = "";
            m.start_fn = "";
            return m;
        };
        // The world folder need not equal the id: "pp3" lives in "parkour". Keep folders distinct,
        // as a running server's map is recognised by its folder.
        return std::vector<MapInfo>{
            {"pp1", "Parkour Paradise 1", "Parkour Paradise", s.pp1_page, s.pp1_url, "pp1", "main:setlevel"},
            {"pp2", "Parkour Paradise 2", "Parkour Paradise 2", s.pp2_page, s.pp2_url, "pp2", "main:setlevel"},
            {"pp3", "Parkour Paradise 3", "Parkour Paradise 3", s.pp3_page, s.pp3_url, "parkour", "main:set_level"},
            l100_2,
            dropper("dropper", "Dropper"),
            dropper("dropper_short", "Dropper Short"),
        };
    }();
    return maps;
}

std::filesystem::path MAPS_DIR() { return ROOT() / "parkour_plugin" / "maps"; }

bool is_dropper(std::string_view map_id) {
    // Looks in DROPPER_ORDER, not in the catalogue: a new Dropper row missing there would be
    // handled as a parkour map.
    return std::find(DROPPER_ORDER.begin(), DROPPER_ORDER.end(), map_id) != DROPPER_ORDER.end();
}

const MapInfo* find_map(std::string_view map_id) {
    for (const MapInfo& m : MAPS())
        if (m.id == map_id) return &m;
    return nullptr;
}

const MapInfo& map_info(std::string_view map_id) {
    if (const MapInfo* m = find_map(map_id)) return *m;
    throw std::out_of_range("no parkour map '" + std::string(map_id) + "'");
}

// Needs a row for DEFAULT in the catalogue; without one map_info throws here.
const std::string& MAP_NAME() { return map_info(DEFAULT).name; }
const std::string& MAP_AUTHOR() { return map_sources().map_author; }
const std::string& MAP_PAGE() { return map_info(DEFAULT).page; }
const std::string& MAP_URL() { return map_info(DEFAULT).url; }
const std::string& MAP_TERMS() { return map_sources().map_terms; }
const std::string& ATTRIBUTION() { return map_sources().attribution; }

}  // namespace ostrel::parkour
