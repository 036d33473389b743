/*
 * Measures how much room a finished level's route leaves, lists a solids store as runs of equal
 * blocks, and lays out the victory stage. The three functions do not call one another and share no
 * state. The check reads floors, route and solids of one level. The run listing sorts pointers set
 * aside for it, so the store keeps its own order.
 */
#include "ostrel/dropper/verify.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <utility>

#include "ostrel/dropper/clearance.hpp"
#include "ostrel/dropper/floors.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::dropper {

Json verify(const Level& lv) {
    if (lv.floors.empty()) throw std::invalid_argument("verify: the level has no floors");
    if (lv.route.empty()) throw std::invalid_argument("verify: the level has no route");
    const std::span<const State> route(lv.route);
    // The start platform and the first steps off it are not measured.
    const auto part = route.subspan(1);
    const double y_from = TOP_Y - 3;
    const double obstacle = clearance(part, lv.solids, y_from);
    const double wall = clearance(part, std::nullopt, lv.p.R, y_from);
    // The 99.0 never reaches the result: there is at least one floor, and the first one replaces
    // it whatever its margin, so a margin above 99 is not capped.
    double margin = 99.0;
    bool first = true;
    for (const Floor& f : lv.floors) {
        const double m = hole_margin(route, f.hole.x0, f.hole.z0, f.hole.size, f.y, true);
        margin = first ? m : std::min(margin, m);
        first = false;
    }
    const State& end = route.back();
    const Hole& h = lv.floors.back().hole;
    // The whole body must fit, edges included: the centre may lie from x0 + HALF_W to x0 + size -
    // HALF_W, and likewise in z.
    const bool in_portal = h.x0 <= end.x - HALF_W && end.x + HALF_W <= h.x0 + h.size &&
                           h.z0 <= end.z - HALF_W && end.z + HALF_W <= h.z0 + h.size;
    Json out = Json::object();
    out["obstacle_clearance"] = py::round_half_even(obstacle, 2);
    out["wall_clearance"] = py::round_half_even(wall, 2);
    out["min_hole_margin"] = py::round_half_even(margin, 2);
    out["ends_in_portal"] = in_portal;
    // Tested on the raw values: a clearance of 0.004 is reported as 0.0 and still passes.
    out["ok"] = obstacle > 0 && wall > 0 && margin > 0;
    return out;
}

std::vector<CellRun> cell_runs(const Solids& solids) {
    std::vector<const Solids::Layer*> layers;
    layers.reserve(solids.layers().size());
    for (const auto& layer : solids.layers()) layers.push_back(&layer);
    std::sort(layers.begin(), layers.end(), [](const auto* a, const auto* b) { return a->y < b->y; });

    std::vector<CellRun> runs;
    std::vector<const Solids::Entry*> cells;
    for (const Solids::Layer* layer : layers) {
        cells.clear();
        for (const auto& c : layer->cells) cells.push_back(&c);
        // One sort by (x, z) gives every column's z in rising order; (x, z) is unique in a layer.
        std::sort(cells.begin(), cells.end(),
                  [](const auto* a, const auto* b) { return a->x != b->x ? a->x < b->x : a->z < b->z; });
        // Cells at z 1, 2, 3, 5 holding A, A, B, B give the runs 1..2, 3..3 and 5..5: a new block
        // or a gap ends a run.
        for (std::size_t i = 0; i < cells.size();) {
            std::size_t j = i;
            while (j + 1 < cells.size() && cells[j + 1]->x == cells[i]->x &&
                   cells[j + 1]->z == cells[j]->z + 1 && cells[j + 1]->block == cells[i]->block)
                ++j;
            // The pointer leads to the entry in the store, not into `cells`, so clearing `cells`
            // for the next layer does no harm; the store must outlive the runs unchanged.
            runs.push_back(CellRun{layer->y, cells[i]->x, cells[i]->z, cells[j]->z, &cells[i]->block});
            i = j + 1;
        }
    }
    return runs;
}

Json victory_stage(std::string_view pal_key) {
    const Palette& pal = PALETTES().at(pal_key);
    constexpr int y = 400;
    Json ops = Json::array();
    for (int dx = -7; dx <= 7; ++dx) {
        for (int dz = -7; dz <= 7; ++dz) {
            const std::string* block;
            // Inside the border, floor_div puts -3..-1 in one square and 0..2 in the next; plain
            // division would send -2..2 all to 0 and make the middle square five wide.
            if (std::max(std::abs(dx), std::abs(dz)) == 7)
                block = (dx + dz) % 2 == 0 ? &pal.light : &pal.accent;
            else
                block = (floor_div(dx, 3) + floor_div(dz, 3)) % 2 != 0 ? &pal.a : &pal.b;
            const int x = VICTORY_X + dx;
            ops.push_back(Json::array({"fill", x, y, dz, x, y, dz, *block}));
        }
    }
    return ops;
}

}  // namespace ostrel::dropper
