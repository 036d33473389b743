/*
 * Translates a level from shaft coordinates into the operations and numbers of its spec. The
 * operation list goes from the shell to the lights, the solid cells and last the portal, so
 * whatever shares a position with the shell comes after it. Each x is shifted by the level's own
 * offset, while y and z stay as they are. The list is hashed once complete and then moved into the
 * spec, which is filled up with the route check, the layout and the notes.
 */
#include "ostrel/dropper/emit.hpp"

#include <array>
#include <stdexcept>
#include <utility>

#include "ostrel/dropper/hash.hpp"
#include "ostrel/dropper/verify.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::dropper {

std::vector<std::string> LevelSpec::keys() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : spec.items()) out.push_back(k);
    if (level) out.emplace_back("_level");
    return out;
}

namespace {

// Built element by element: an initializer list copies every element once more, and a level has
// thousands of these.
Json fill(int x1, int y1, int z1, int x2, int y2, int z2, const std::string& block) {
    Json op(Json::value_t::array);
    auto& a = op.get_ref<Json::array_t&>();
    a.reserve(8);
    a.emplace_back("fill");
    for (int v : {x1, y1, z1, x2, y2, z2}) a.emplace_back(v);
    a.emplace_back(block);
    return op;
}

}  // namespace

Json emit(const Level& lv) {
    // The shaft's bottom, the portal and the drop are all taken from the last floor.
    if (lv.floors.empty()) throw std::invalid_argument("emit: the level has no floors");
    const int R = lv.p.R;
    const Palette& pal = lv.pal;
    // Levels stand side by side along x, SPACING apart by number.
    const int cx = lv.n * SPACING;
    const Floor& last = lv.floors.back();
    const int bottom = last.y - 6;
    const int roof = TOP_Y + 9;
    // The walls stand one cell outside the playable range: for R = 5 they are at -6 and 6 around
    // the cells -5 to 5.
    const int W = R + 1;

    const std::vector<CellRun> runs = cell_runs(lv.solids);
    Json ops = Json::array();
    ops.get_ref<Json::array_t&>().reserve(runs.size() + 64 + (roof - bottom) + lv.ops.size());
    // A palette without its own band uses the accent block.
    const std::string& band = pal.band.empty() ? pal.accent : pal.band;
    for (const auto& [x1, z1, x2, z2] : {std::array{-W, -W, W, -W}, std::array{-W, W, W, W},
                                         std::array{-W, -W, -W, W}, std::array{W, -W, W, W}})
        ops.push_back(Json::array(
            {"wall", cx + x1, bottom, z1, cx + x2, roof, z2, pal.pattern, pal.cell, pal.a, pal.b, band}));
    // Two light strips at each corner, one in either wall at the last cell before the corner. They
    // replace wall cells, so they must follow the walls, and they stop one layer below the roof.
    for (int sx : {-1, 1})
        for (int sz : {-1, 1}) {
            ops.push_back(fill(cx + sx * W, bottom, sz * R, cx + sx * W, roof - 1, sz * R, pal.light));
            ops.push_back(fill(cx + sx * R, bottom, sz * W, cx + sx * R, roof - 1, sz * W, pal.light));
        }
    for (int s : {-1, 1}) {
        ops.push_back(fill(cx + s * W, bottom, 0, cx + s * W, roof - 1, 0, pal.light));
        ops.push_back(fill(cx, bottom, s * W, cx, roof - 1, s * W, pal.light));
    }
    ops.push_back(fill(cx - W, roof, -W, cx + W, roof, W, pal.floor));
    // Every third cell from -R + 1, replacing roof blocks: for R = 5 that is -4, -1 and 2 on both
    // axes.
    for (int x = -R + 1; x < R; x += 3)
        for (int z = -R + 1; z < R; z += 3) ops.push_back(fill(cx + x, roof, z, cx + x, roof, z, pal.light));
    ops.push_back(fill(cx - W, bottom - 1, -W, cx + W, bottom - 1, W, "obsidian"));
    static const std::string air_light = "light[level=15]";
    for (int y = bottom + 2; y < roof - 1; y += 6)
        for (const auto& [lx, lz] : {std::pair{-R + 2, -R + 2}, std::pair{R - 2, R - 2},
                                     std::pair{-R + 2, R - 2}, std::pair{R - 2, -R + 2}, std::pair{0, 0}}) {
            // The four corner lights come every six layers, the middle one just where y is a
            // multiple of 12: of 24, 30 and 36 it skips 30.
            if (lx == 0 && lz == 0 && y % 12 != 0) continue;
            ops.push_back(fill(cx + lx, y, lz, cx + lx, y, lz, air_light));
        }
    for (const CellRun& r : cell_runs(lv.solids))
        ops.push_back(fill(cx + r.x, r.y, r.z1, cx + r.x, r.y, r.z2, *r.block));
    // Of the level's own operations only the portal ones are passed on. Entries 1 and 4 are the x
    // coordinates, hence the shift on those two alone.
    for (const Json& op : lv.ops)
        if (op.at(0) == "portal")
            ops.push_back(Json::array({"portal", cx + op.at(1).get<int>(), op.at(2), op.at(3),
                                       cx + op.at(4).get<int>(), op.at(5), op.at(6)}));

    const auto [hx, hz, hs] = last.hole;
    const int fy = last.y;
    Json spec = Json::object();
    spec["n"] = lv.n;
    spec["name"] = lv.name;
    spec["palette"] = pal.name;
    spec["difficulty"] = py::round_half_even(lv.p.d, 3);
    spec["center"] = Json::array({cx, 0});
    spec["half"] = R;
    spec["start"] = Json::array({cx, TOP_Y, -R + 1, 0, 55});
    spec["start_box"] = Json::array({cx - 1, TOP_Y - 1, -R, cx + 1, TOP_Y + 3, -R + 2});
    // Both corners are inclusive, hence the - 1: an opening at 2 of size 3 covers cx + 2 to cx +
    // 4.
    spec["portal"] = Json::array({cx + hx, fy, hz, cx + hx + hs - 1, fy, hz + hs - 1});
    spec["portal_rgb"] = pal.portal;
    // The last three numbers are extents, not a second corner, so they carry no cx. From bottom -
    // 2 the height reaches roof + 2.
    spec["region"] = Json::array({cx - W, bottom - 2, -W, 2 * W, roof - bottom + 4, 2 * W});
    spec["kill_y"] = bottom - 1;
    spec["drop"] = TOP_Y - fy;
    spec["floors"] = lv.floors.size();
    // Twenty route states make a second: 250 states give 12.5.
    spec["seconds"] = py::round_half_even(static_cast<double>(lv.route.size()) / 20.0, 1);
    // Must be taken before ops is moved away on the next line. It covers the operations alone, so
    // a changed name or difficulty number leaves it as it was.
    const std::string hash = design_hash(ops);
    spec["ops"] = std::move(ops);
    spec["hash"] = hash;
    spec["route_check"] = verify(lv);
    Json layout = Json::array();
    for (const Floor& f : lv.floors) {
        Json rec = Json::object();
        rec["y"] = f.y;
        rec["hole"] = Json::array({f.hole.x0, f.hole.z0, f.hole.size});
        rec["style"] = f.style;
        layout.push_back(std::move(rec));
    }
    spec["layout"] = std::move(layout);
    spec["obstacles"] = lv.notes;
    return spec;
}

LevelSpec emit(Level&& lv, bool keep) {
    // The spec is built from a read-only view before the level is moved, since moving first would
    // leave nothing to describe. Without keep the level is not moved at all.
    LevelSpec out{emit(static_cast<const Level&>(lv)), std::nullopt};
    if (keep) out.level.emplace(std::move(lv));
    return out;
}

}  // namespace ostrel::dropper
