// The level table file of the parkour maps, from the map's own level function and the checked
// starts shipped with the program.

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "ostrel/dropper/world.hpp"
#include "ostrel/parkour/maps.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::parkour {

namespace fs = std::filesystem;

namespace {

// A world folder's own name, also when the path ends in a separator.
std::string folder_name(const fs::path& dir) {
    const fs::path p = dir.lexically_normal();
    return (p.has_filename() ? p.filename() : p.parent_path().filename()).string();
}

// A hand-written matcher of AREA_RE: outside text never meets a backtracking regular-expression matcher, which recurses
// once per character, and the numbers are read with a checked conversion.
class AreaScanner {
public:
    explicit AreaScanner(std::string_view text) : s_(text) {}

    struct Match {
        Area area{};
        long long level = 0;
        std::size_t end = 0;
    };

    // The match that starts at `at`, if any. Throws std::out_of_range for a number beyond 64 bits.
    std::optional<Match> at(std::size_t at) const {
        std::size_t i = at;
        if (!lit(i, "@") || i >= s_.size() || (s_[i] != 'a' && s_[i] != 's')) return std::nullopt;
        ++i;
        Match m;
        static constexpr const char* keys[] = {"[x=", ",y=", ",z=", ",dx=", ",dy=", ",dz="};
        for (int k = 0; k < 6; ++k) {
            if (!lit(i, keys[k])) return std::nullopt;
            const auto n = integer(i, true);
            if (!n) return std::nullopt;
            m.area[static_cast<std::size_t>(k)] = *n;
        }
        if (!lit(i, "]")) return std::nullopt;
        std::size_t j = i;
        if (lit(j, " run scoreboard players set @s")) i = j;
        if (!lit(i, " level ")) return std::nullopt;
        const std::size_t digits = i;
        while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9') ++i;
        if (i == digits) return std::nullopt;
        // \b after the digits: no further word character of any script.
        std::size_t k = i;
        if (i < s_.size() && py_isword(utf8_next(s_, k))) return std::nullopt;
        std::size_t d = digits;
        m.level = *integer(d, false);
        m.end = i;
        return m;
    }

private:
    bool lit(std::size_t& i, std::string_view text) const {
        if (s_.substr(i, text.size()) != text) return false;
        i += text.size();
        return true;
    }

    // -?\d+ (sign only when `signed_ok`), checked against 64 bits.
    std::optional<long long> integer(std::size_t& i, bool signed_ok) const {
        const std::size_t begin = i;
        if (signed_ok && i < s_.size() && s_[i] == '-') ++i;
        const std::size_t digits = i;
        while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9') ++i;
        if (i == digits) return std::nullopt;
        long long v = 0;
        const auto [end, ec] = std::from_chars(s_.data() + begin, s_.data() + i, v);
        if (ec != std::errc() || end != s_.data() + i) throw std::out_of_range(std::string(s_.substr(begin, i - begin)));
        return v;
    }

    std::string_view s_;
};

// One group of "-?[\d.]+" read as Python's float() and truncated toward zero.
long long teleport_number(std::string_view group, const std::string& fn) {
    double v = 0.0;
    const auto [end, ec] = std::from_chars(group.data(), group.data() + group.size(), v);
    if (ec != std::errc() || end != group.data() + group.size() || !std::isfinite(v) || std::fabs(v) >= 9.0e18)
        throw std::invalid_argument(fn + ": \"" + std::string(group) + "\" is not a number");
    return static_cast<long long>(std::trunc(v));
}

// A file of the map's tables as UTF-8 text. Text that is not UTF-8 is named with its fault; a file
// that cannot be read names itself already.
std::string read_map_text(const fs::path& file) {
    try {
        return read_text(file);
    } catch (const fs::filesystem_error&) {
        throw;
    } catch (const std::runtime_error& e) {
        if (!std::string_view(e.what()).starts_with("'utf-8' codec")) throw;
        throw std::invalid_argument(file.string() + " is not UTF-8 text: " + e.what());
    }
}

}  // namespace

fs::path function_file(const fs::path& map_dir, std::string_view ref) {
    const std::size_t colon = ref.find(':');
    if (colon == std::string_view::npos)
        throw std::invalid_argument("function reference without a namespace: " + std::string(ref));
    const std::string ns(ref.substr(0, colon));
    const std::string path(ref.substr(colon + 1));
    return map_dir / "datapacks" / "main" / "data" / ns / "function" / (path + ".mcfunction");
}

std::vector<Area> level_areas(const fs::path& map_dir, std::string_view fn) {
    const std::string ref = fn.find(':') == std::string_view::npos ? "main:" + std::string(fn) : std::string(fn);
    const std::string text = read_map_text(function_file(map_dir, ref));
    const AreaScanner scanner(text);
    std::map<long long, Area> by_level;
    for (std::size_t i = text.find('@'); i != std::string::npos; i = text.find('@', i)) {
        std::optional<AreaScanner::Match> m;
        try {
            m = scanner.at(i);
        } catch (const std::out_of_range& e) {
            throw std::invalid_argument(folder_name(map_dir) + ": the number " + e.what() + " in " + std::string(fn) +
                                        " is too large");
        }
        if (!m) {
            ++i;
            continue;
        }
        Area a = m->area;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // A negative extent reaches back from the corner: turn it around, each axis by itself.
            if (a[axis + 3] < 0) {
                a[axis] += a[axis + 3];
                a[axis + 3] = -a[axis + 3];
            }
        }
        by_level[m->level] = a;
        i = m->end;
    }
    const bool exact = by_level.size() == 100 && by_level.begin()->first == 1 && by_level.rbegin()->first == 100;
    if (!exact)
        throw std::invalid_argument(folder_name(map_dir) + ": " + std::to_string(by_level.size()) +
                                    " of 100 level areas found in " + std::string(fn));
    std::vector<Area> areas;
    areas.reserve(100);
    for (const auto& [level, area] : by_level) areas.push_back(area);
    return areas;
}

Teleport start_teleport(const fs::path& map_dir, std::string_view start_fn) {
    const std::string fn(start_fn);
    const std::string text = read_map_text(function_file(map_dir, fn));
    // The first "tp @s" followed by four groups of -?[\d.]+, one blank apart.
    for (std::size_t i = text.find("tp @s"); i != std::string::npos; i = text.find("tp @s", i + 1)) {
        std::size_t j = i + 5;
        std::array<std::string_view, 4> groups;
        bool ok = true;
        for (std::string_view& g : groups) {
            if (j >= text.size() || text[j] != ' ') {
                ok = false;
                break;
            }
            const std::size_t begin = ++j;
            if (j < text.size() && text[j] == '-') ++j;
            const std::size_t body = j;
            while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == '.')) ++j;
            if (j == body) {
                ok = false;
                break;
            }
            g = std::string_view(text).substr(begin, j - begin);
        }
        if (!ok) continue;
        Teleport t{};
        for (std::size_t k = 0; k < 4; ++k) t[k] = teleport_number(groups[k], fn);
        return t;
    }
    throw std::invalid_argument(fn + ": no \"tp @s x y z yaw\" line");
}

Json table(std::string_view map_id) {
    const fs::path file = MAPS_DIR() / (std::string(map_id) + ".json");
    const std::string text = read_map_text(file);
    if (text.empty()) throw std::invalid_argument(file.string() + " is empty");
    if (text.starts_with("\xEF\xBB\xBF"))
        throw std::invalid_argument(file.string() +
                                    " begins with a byte-order mark; it must be UTF-8 without one");
    try {
        return parse_json(text);
    } catch (const JsonSyntaxError& e) {
        throw std::invalid_argument(file.string() + " is not valid JSON: " + e.what());
    }
}

Json checked_starts(std::string_view map_id) {
    const Json t = table(map_id);
    const std::string file = std::string(map_id) + ".json";
    if (!t.is_object() || !t.contains("starts") || !t["starts"].is_array())
        throw std::invalid_argument(file + " has no \"starts\" list");
    Json starts = Json::array();
    for (const Json& entry : t["starts"]) {
        Json start = Json::array();
        for (const char* key : {"x", "y", "z", "yaw"}) {
            if (!entry.is_object() || !entry.contains(key) || !entry[key].is_number())
                throw std::invalid_argument(file + ": start " + std::to_string(starts.size() + 1) + " has no number \"" +
                                            key + "\"");
            start.push_back(entry[key]);
        }
        start.push_back(0);
        starts.push_back(std::move(start));
    }
    if (starts.size() != 100)
        throw std::invalid_argument(file + " has " + std::to_string(starts.size()) + " starts");
    return starts;
}

fs::path write_tables(std::string_view map_id, const fs::path& world_dir) {
    const MapInfo& info = map_info(map_id);
    const fs::path target = world_dir / "velmora_levels.json";
    if (is_dropper(map_id)) {
        dropper::world::write_tables(world_dir, std::nullopt, map_id);
        return target;
    }
    if (map_id == DEFAULT) {
        // Parkour Paradise 3 carries its levels and starts in its own functions.
        fs::remove(target);
        return target;
    }
    const Json shipped = table(map_id);
    Json regions = Json::array();
    for (const Area& a : level_areas(world_dir, info.levels_fn)) regions.push_back(a);
    Json out = Json::object();
    out["map"] = info.id;
    out["name"] = info.name;
    out["creator"] = info.creator;
    out["regions"] = std::move(regions);
    out["starts"] = checked_starts(map_id);
    if (shipped.is_object())
        for (const char* key : {"checkpoints", "finish", "native_finale"})
            if (shipped.contains(key)) out[key] = shipped[key];
    const std::string text = dump_line(out);
    // Written in place: it is written again before every start, which repairs a write cut short.
    detail::write_in_place(target, text);
    return target;
}

}  // namespace ostrel::parkour
