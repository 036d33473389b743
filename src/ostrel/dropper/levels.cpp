/*
 * Turns a variant name into a list of level settings and that list into finished level specs. Both
 * variants start from the same 99 entries; the Short one then rewrites their drops and flags
 * before its own finale is appended. Designing walks the plan in order and sends an entry with
 * windmill settings to the two-part composer, and the rest through derived parameters to the
 * general designer.
 */
#include "ostrel/dropper/levels.hpp"

#include <algorithm>
#include <cmath>

#include "ostrel/dropper/design.hpp"
#include "ostrel/dropper/hash.hpp"
#include "ostrel/dropper/params.hpp"
#include "ostrel/dropper/records.hpp"
#include "ostrel/dropper/spinner.hpp"

namespace ostrel::dropper {
namespace {

using Dict = py::Value::Dict;
using List = py::Value::List;

py::Value windmill(Dict settings) { return py::Value(std::move(settings)); }

// Levels 1 to 99 of both variants: the prototypes, then the ramp from 0.15 up to the cap.
std::vector<LevelEntry> first_99() {
    std::vector<LevelEntry> out;
    out.reserve(COUNT);
    for (const auto& proto : PROTOTYPES)
        out.push_back(
            {std::string(proto.pal), proto.d, proto.drop, std::string(proto.name), py::Value(Dict{})});
    for (int n = 4; n < COUNT; ++n) {
        // t runs from 0 at level 4 to 1 at level 99. The ramp reaches the cap at t = 0.58: level
        // 59 has t = 55/95 and gets 0.449, level 60 and later get 0.45. The drop keeps growing
        // over the whole range, from 700 to 950.
        const double t = static_cast<double>(n - 4) / static_cast<double>(COUNT - 5);
        const double ramp = 0.15 + (MAX_DIFFICULTY - 0.15) * std::min(1.0, t / 0.58);
        const double d = py::round_half_even(std::min(MAX_DIFFICULTY, ramp), 3);
        const int drop = static_cast<int>(std::nearbyint(700 + 250 * t));  // halves to even
        const std::string pal(ROTATION[static_cast<std::size_t>((n - 4) % 22)]);
        out.push_back({pal, d, drop, PALETTES().at(pal).name, py::Value(Dict{})});
    }
    return out;
}

}  // namespace

// Built on the first call and shared afterwards, so the returned reference stays valid for the
// rest of the program. Part 1 has 6 floors and one windmill, part 2 has 4 floors and three.
const py::Value& SHORT_FINALE() {
    static const py::Value finale = py::Value::tuple({
        py::Value::tuple({6, List{windmill({{"speed", 4}, {"dir", 1}, {"arms", 6}})}}),
        py::Value::tuple({4, List{windmill({{"speed", 5}, {"dir", 1}, {"arms", 6}}),
                                  windmill({{"speed", 4},
                                            {"dir", -1},
                                            {"phase", 45},
                                            {"gap", 64},
                                            {"floor_before", true},
                                            {"arms", 6}}),
                                  windmill({{"speed", 3},
                                            {"dir", 1},
                                            {"phase", 35},
                                            {"gap", 64},
                                            {"floor_before", true},
                                            {"arms", 6}})}}),
    });
    return finale;
}

std::vector<LevelEntry> level_list(std::string_view variant) {
    auto plan = first_99();
    if (variant != "dropper_short") {
        plan.push_back({"finale", MAX_DIFFICULTY, FINALE_DROP, PALETTES().at("finale").name,
                        py::Value(Dict{{"R", 9}, {"obstacles", py::Value::tuple({3, 4})}, {"decor", 1.0}})});
        return plan;
    }
    for (std::size_t k = 0; k < plan.size(); ++k) {
        auto& entry = plan[k];
        // drop / 2 is exact; the halving rounds halves to even.
        const int halved = static_cast<int>(std::nearbyint(entry.drop / 2.0));
        // The first ten levels lose SHORT_LESS twice. Level 1 goes from 680 to 340 and then 220,
        // level 99 from 950 to 475 and then 415. No entry of the present plan comes down to the
        // lower bound of 160.
        entry.drop = std::max(160, halved - SHORT_LESS - (k < 10 ? SHORT_LESS : 0));
        Dict extra = entry.extra.as_dict();
        extra.emplace_back("tight_end", true);
        entry.extra = py::Value(std::move(extra));
    }
    // Must follow the loop, which would otherwise halve and shorten this value too; it replaces
    // the 330 computed for level 2.
    plan[1].drop = 300;
    // The drop of 0 is never used for designing: the composer is given only the number, name and
    // windmill settings, and adds up the drops of its two parts.
    plan.push_back({"finale", MAX_DIFFICULTY, 0, "Grand Finale: Windmills",
                    py::Value(Dict{{"windmills", SHORT_FINALE()}})});
    return plan;
}

Json windmill_finale(int n, const std::string& name, const py::Value& parts) {
    const auto& both = parts.is_tuple() ? parts.as_tuple() : parts.as_list();
    auto part = [&](std::size_t i) -> const List& {
        return both.at(i).is_tuple() ? both.at(i).as_tuple() : both.at(i).as_list();
    };
    Json spec = design_spinner_part(n, "finale", 9, static_cast<int>(part(0).at(0).as_int()), part(0).at(1),
                                    name + " (part 1)");
    Json second = design_spinner_part(n + 1, "finale", 9, static_cast<int>(part(1).at(0).as_int()),
                                      part(1).at(1), name + " (part 2)");
    spec["name"] = name;
    Json part2 = Json::object();
    for (const char* key :
         {"start", "start_box", "portal", "region", "kill_y", "half", "portal_rgb", "spinners"})
        part2[key] = second.at(key);
    spec["part2"] = part2;
    for (Json& op : second["ops"]) spec["ops"].push_back(std::move(op));
    spec["drop"] = spec["drop"].get<int>() + second["drop"].get<int>();
    spec["seconds"] = py::round_half_even(spec["seconds"].get<double>() + second["seconds"].get<double>(), 1);
    Json check = Json::object();
    // This refers into spec, so both uses below must copy from it before the combined check
    // replaces route_check.
    const Json& first_check = spec["route_check"];
    check["ok"] = !first_check["ok"].get<bool>() ? first_check["ok"] : second["route_check"]["ok"];
    check["part1"] = first_check;
    check["part2"] = second["route_check"];
    spec["route_check"] = std::move(check);
    // Computed last because it has to cover the operations of both parts. Name, drop, seconds and
    // route check do not enter the hash directly.
    spec["hash"] = design_hash(Json::array({spec["ops"], spec["spinners"], std::move(part2)}));
    return spec;
}

std::vector<Json> levels(const std::optional<std::vector<int>>& only, std::string_view variant) {
    std::vector<Json> out;
    const auto plan = level_list(variant);
    for (std::size_t k = 0; k < plan.size(); ++k) {
        const int i = static_cast<int>(k) + 1;
        // The plan drives the loop, so the result follows level order: a request for 100, 3, 3
        // yields level 3 and then level 100.
        if (only && !only->empty() && std::find(only->begin(), only->end(), i) == only->end()) continue;
        const LevelEntry& e = plan[k];
        const py::Value* windmills = nullptr;
        if (e.extra.is_dict())
            for (const auto& [key, value] : e.extra.as_dict())
                if (key.is_str() && key.as_str() == "windmills") windmills = &value;
        if (windmills && truthy(*windmills))
            out.push_back(windmill_finale(i, e.name, *windmills));
        else
            out.push_back(design(i, e.pal, params_for(e.d, e.drop, e.extra), e.name).spec);
    }
    return out;
}

}  // namespace ostrel::dropper
