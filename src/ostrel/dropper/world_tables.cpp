// The level tables of a Dropper world and the one-call preparation.

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/dropper/hash.hpp"
#include "ostrel/dropper/records.hpp"
#include "ostrel/dropper/verify.hpp"
#include "ostrel/dropper/world.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/read.hpp"

namespace ostrel::dropper::world {

namespace fs = std::filesystem;

namespace {

using List = py::Value::List;

// Python's repr of a palette record: every field as `field=` and its repr, in declaration order.
std::string palette_text(const Palette& p) {
    // The names and their order are part of the hashed text: renaming, moving or adding a field
    // changes every design key and so puts all existing tables out of date. "struct" differs from
    // its member struct_ because the word is reserved in C++.
    const std::array<std::pair<const char*, py::Value>, 16> fields{{
        {"name", p.name},
        {"a", p.a},
        {"b", p.b},
        {"accent", p.accent},
        {"floor", p.floor},
        {"floor2", p.floor2},
        {"planks", p.planks},
        {"log", p.log},
        {"light", p.light},
        {"portal", p.portal},
        {"pattern", p.pattern},
        {"cell", p.cell},
        {"band", p.band},
        {"struct", p.struct_},
        {"struct2", p.struct2},
        {"glow", p.glow},
    }};
    std::string out = "Palette(";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ", ";
        out += fields[i].first;
        out += '=';
        out += py::repr(fields[i].second);
    }
    return out + ")";
}

bool known_variant(std::string_view variant) {
    return std::any_of(VARIANTS.begin(), VARIANTS.end(), [&](const auto& v) { return v.first == variant; });
}

void check_variant(std::string_view variant) {
    if (!known_variant(variant))
        throw std::invalid_argument("Unknown Dropper variant '" + std::string(variant) + "'");
}

// MAP_ID takes its name from NAME, whatever title VARIANTS gives it; the other variants take
// theirs from VARIANTS.
std::string table_name(std::string_view variant) {
    if (variant == MAP_ID) return std::string(NAME);
    for (const auto& [id, title] : VARIANTS)
        if (id == variant) return std::string(title);
    throw std::invalid_argument("Unknown Dropper variant '" + std::string(variant) + "'");
}

// The table at `path` when it is UTF-8 JSON; nothing when it is missing, unreadable or broken.
std::optional<Json> read_table(const fs::path& path) {
    // Every failure becomes "no table", so write_tables moves on to its next source instead of
    // stopping.
    try {
        const std::string bytes = read_file(path, TEXT_FILE_MB);
        if (utf8_error(bytes)) return std::nullopt;
        return parse_json(bytes);
    } catch (const std::exception&) {
        return std::nullopt;  // missing, no regular file, over 16 MB, broken
    }
}

// A table the plugin can build from: an object of the current key whose "levels" is a list of
// objects each holding the lists "start" and "region". Anything else is designed anew rather than
// trusted, so a damaged file cannot stop every later start.
bool usable(const Json& table, const std::string& key) {
    // Each type is tested before the value is used as that type: get_ref on a key that is not a
    // string would throw instead of returning false.
    if (!table.is_object()) return false;
    const auto k = table.find("key");
    if (k == table.end() || !k->is_string() || k->get_ref<const std::string&>() != key) return false;
    const auto levels = table.find("levels");
    if (levels == table.end() || !levels->is_array()) return false;
    // "start" and "region" are what write_level_table reads with at(), which throws when one is
    // missing. An empty list of levels passes.
    return std::all_of(levels->begin(), levels->end(), [](const Json& lv) {
        if (!lv.is_object()) return false;
        const auto s = lv.find("start");
        const auto r = lv.find("region");
        return s != lv.end() && s->is_array() && r != lv.end() && r->is_array();
    });
}

void write_level_table(const fs::path& world, std::string_view variant, const std::string& name,
                       const Json& levels) {
    // The two lists run in parallel: entry i of each belongs to level i.
    Json starts = Json::array();
    Json regions = Json::array();
    for (const Json& lv : levels) {
        starts.push_back(lv.at("start"));
        regions.push_back(lv.at("region"));
    }
    Json out = Json::object();
    out["map"] = std::string(variant);
    out["name"] = name;
    out["creator"] = "Velmora";
    out["starts"] = std::move(starts);
    out["regions"] = std::move(regions);
    _write(world / "velmora_levels.json", out);
}

// The spec keys that go into the world table. "route_check" is not among them, so it is read from
// the full spec before the cut.
constexpr std::array<const char*, 14> KEPT{"n",          "name",   "palette",  "hash",   "start",
                                           "start_box",  "portal", "region",   "kill_y", "half",
                                           "portal_rgb", "ops",    "spinners", "part2"};

Json level_object(const Json& spec) {
    Json out = Json::object();
    // A key the spec lacks is left out rather than written as null, so a level without windmills
    // need not carry "spinners".
    for (const char* key : KEPT)
        if (const auto it = spec.find(key); it != spec.end()) out[key] = *it;
    return out;
}

std::vector<Json> design_levels(std::string_view variant, const Designer& designer) {
    // An empty std::function tests false, which selects the built-in designer.
    if (designer) return designer(variant);
    return levels(std::nullopt, variant);
}

}  // namespace

fs::path SHIPPED() { return ROOT() / "parkour_plugin" / "dropper_levels.json"; }

std::map<std::string, fs::path, std::less<>> SHIPPED_BY_VARIANT() {
    return {{"dropper", SHIPPED()},
            {"dropper_short", ROOT() / "parkour_plugin" / "dropper_short_levels.json"}};
}

std::string design_key_text(std::string_view variant, int design_version, int short_version) {
    std::vector<std::string> texts;
    for (const auto& [key, pal] : PALETTES()) texts.push_back(palette_text(pal));
    // Sorting makes the text independent of the order in which PALETTES holds its entries.
    std::sort(texts.begin(), texts.end());
    List palettes(texts.begin(), texts.end());

    // The plan, unlike the palettes, keeps its order: swapping two levels changes the key.
    List plan;
    for (const LevelEntry& e : level_list(variant))
        plan.push_back(py::Value::tuple({e.pal, e.d, e.drop, e.name, e.extra}));

    // The short version stays out of this text, so raising it leaves the MAP_ID tables current,
    // while raising design_version outdates the tables of every variant.
    if (variant == MAP_ID)
        return py::repr(py::Value::tuple({design_version, std::move(plan), std::move(palettes)}));
    return py::repr(py::Value::tuple(
        {design_version, short_version, std::string(variant), std::move(plan), std::move(palettes)}));
}

std::string design_key(std::string_view variant) {
    check_variant(variant);
    return sha1_16(design_key_text(variant));
}

// Tries three sources in turn: the world's own table, the shipped one, then the designer. Only
// given or newly designed specs pass through the route check below; a table with the current key
// is taken as it is.
Json write_tables(const fs::path& world, std::optional<std::vector<Json>> specs, std::string_view variant,
                  const Designer& designer) {
    // Checked before anything touches the disk, so an unknown variant leaves no folder behind.
    check_variant(variant);
    fs::create_directories(world);
    const fs::path table_path = world / "dropper_levels.json";
    // The preparation thread, the server's start and the start guard's repair may all write one
    // world's tables; they share the ".tmp" names, so one at a time. A later caller finds the
    // earlier one's table current.
    const FileWriteLock lock(table_path);
    const std::string key = design_key(variant);
    const std::string name = table_name(variant);

    // Given specs skip both existing tables, even current ones, and replace the world's table.
    if (!specs) {
        // Copies the path, because the map is a temporary that ends with this statement. The
        // lookup is not tested: every id in VARIANTS needs an entry in SHIPPED_BY_VARIANT.
        const auto shipped = SHIPPED_BY_VARIANT().find(variant)->second;
        if (auto own = read_table(table_path); own && usable(*own, key)) {
            // Written again even when the main table is current, so a lost or outdated
            // velmora_levels.json is restored at the next call.
            write_level_table(world, variant, name, (*own)["levels"]);
            return std::move((*own)["levels"]);
        }
        if (auto from = read_table(shipped); from && usable(*from, key)) {
            // The shipped table is copied whole, its "victory" part included, so nothing is built
            // here.
            _write(table_path, *from);
            write_level_table(world, variant, name, (*from)["levels"]);
            return std::move((*from)["levels"]);
        }
        specs = design_levels(variant, designer);
    }

    // All failures are gathered before the throw, so one message names them all: levels 3 and 17
    // give "Dropper levels [3, 17] failed the route check". The world's earlier tables stay as
    // they were.
    List failed;
    for (const Json& spec : *specs) {
        const Json& check = spec.at("route_check");
        if (!check.at("ok").get<bool>()) failed.push_back(spec.at("n").get<std::int64_t>());
    }
    if (!failed.empty())
        throw std::runtime_error("Dropper levels " + py::repr(py::Value(std::move(failed))) +
                                 " failed the route check");

    Json levels = Json::array();
    // Copies the kept keys, since the full specs are still to be returned.
    for (const Json& spec : *specs) levels.push_back(level_object(spec));
    // Must come before `levels` is moved into the table. If the call ends between the two writes,
    // the main table is still the old one and the next call does both again.
    write_level_table(world, variant, name, levels);

    Json victory = Json::object();
    victory["ops"] = victory_stage();
    // The middle of the stage's centre block, one layer above the stage itself, which lies at 400.
    victory["at"] = Json::array({VICTORY_X + 0.5, 401, 0.5});
    Json table = Json::object();
    table["version"] = 1;
    table["key"] = key;
    table["levels"] = std::move(levels);
    table["victory"] = std::move(victory);
    _write(table_path, table);

    Json out = Json::array();
    for (Json& spec : *specs) out.push_back(std::move(spec));
    return out;
}

// The info file comes last, so a design that fails leaves no new one behind.
std::string prepare(const fs::path& world, std::string_view variant, const Designer& designer) {
    check_variant(variant);
    install_pack(world);
    const Json levels = write_tables(world, std::nullopt, variant, designer);
    const std::string name = table_name(variant);
    Json info = Json::object();
    info["map"] = name;
    info["creator"] = "Velmora";
    info["source"] = "built by Velmora (level designer)";
    // The number of levels, not the list.
    info["levels"] = levels.size();
    // A path with a trailing slash has an empty filename: "worlds/drop/" is first turned into
    // "worlds/drop", and the info file becomes "worlds/velmora_parkour_drop.json".
    const fs::path folder = world.has_filename() ? world : world.parent_path();
    write_atomic(folder.parent_path() / ("velmora_parkour_" + folder.filename().string() + ".json"),
                 dump_indented(info, 1));
    return name + ": " + std::to_string(levels.size()) +
           " levels designed; the server builds them on its first start (about a minute).";
}

}  // namespace ostrel::dropper::world
