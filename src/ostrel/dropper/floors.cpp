/*
 * Builds one floor across the shaft and measures how closely a route passes its opening. The floor
 * is written in passes, and a later pass may replace blocks of an earlier one: the full layer, the
 * border around the opening, the raised ring, then the portal floor's extras. The order of the
 * passes therefore decides which block remains. The measuring half only reads route samples and
 * touches no level.
 */
#include "ostrel/dropper/floors.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/dropper/flight.hpp"

namespace ostrel::dropper {

double hole_margin(std::span<const State> path, int x0, int z0, int size, int fy, bool frame) {
    const int top = frame ? fy + 2 : fy + 1;
    double best = 99.0;
    each_sample(path, [&](double x, double y, double z) {
        // A sample counts while the feet are below top and the head is above the layer's
        // underside. With fy = 100, feet at 101.5 count only when the frame is included, since top
        // is then 102 instead of 101.
        if (y >= top || y + HEIGHT <= fy) return;
        best = std::min({best, (x - HALF_W) - x0, (x0 + size) - (x + HALF_W), (z - HALF_W) - z0,
                         (z0 + size) - (z + HALF_W)});
    });
    return best;
}

bool _similar(std::string_view a, std::string_view b) { return a == b || (is_white(a) && is_white(b)); }

void floor_solids(Level& lv, int fy, const Hole& hole, bool last) {
    if (lv.floors.empty()) throw std::logic_error("floor_solids: the floor's record must be appended first");
    const int R = lv.p.R;
    const Palette& pal = lv.pal;
    const auto [x0, z0, s] = hole;

    // The repeated names give slab one of the seven indices and the other styles two each.
    // Reordering the list changes which style the same draw selects.
    static constexpr std::array<std::string_view, 7> STYLES{"planks", "planks", "framed", "framed",
                                                            "slab2",  "slab2",  "slab"};
    const std::string style = last ? "portal" : std::string(STYLES[lv.rng.choice(STYLES.size())]);
    lv.floors.back().style = style;

    const std::string& mat = (style == "slab" || style == "portal") ? pal.floor
                             : style == "planks"                    ? pal.planks
                                                                    : pal.floor2;
    auto inside = [x0 = x0, z0 = z0, s = s](int x, int z) {
        return x0 <= x && x < x0 + s && z0 <= z && z < z0 + s;
    };
    for (int x = -R; x <= R; ++x) {
        for (int z = -R; z <= R; ++z) {
            if (inside(x, z)) continue;
            lv.put(x, fy, z, mat);
            if (last) lv.put(x, fy - 1, z, mat);
        }
    }

    // The one-cell border around the opening, x outer, z inner, clipped to the interior.
    std::vector<std::pair<int, int>> ring;
    for (int x = x0 - 1; x <= x0 + s; ++x)
        for (int z = z0 - 1; z <= z0 + s; ++z)
            if (!inside(x, z) && -R <= x && x <= R && -R <= z && z <= R) ring.emplace_back(x, z);

    if (style == "planks")
        for (const auto& [x, z] : ring) lv.put(x, fy, z, pal.log);
    const std::string& frame = _similar(mat, pal.accent) ? pal.struct2 : pal.accent;
    for (const auto& [x, z] : ring) lv.put(x, fy + 1, z, last ? pal.glow : frame);

    if (last) {
        lv.ops.push_back(nlohmann::ordered_json::array({"portal", x0, fy, z0, x0 + s - 1, fy, z0 + s - 1}));
        // The basin is not clipped to the interior: it stands below the floor, in the walls' band.
        for (int x = x0 - 1; x <= x0 + s; ++x)
            for (int z = z0 - 1; z <= z0 + s; ++z)
                for (int y = fy - 5; y <= fy - 2; ++y)
                    if (!inside(x, z) || y == fy - 5) lv.put(x, y, z, "obsidian");
        // Runs after the whole ring was set to glow: even places in the list become frame, odd
        // ones stay glow. An unclipped ring around a 3-wide opening has 16 cells, so 8 of each.
        for (std::size_t i = 0; i < ring.size(); i += 2) lv.put(ring[i].first, fy + 1, ring[i].second, frame);
    }
}

}  // namespace ostrel::dropper
