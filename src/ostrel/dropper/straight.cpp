#include "ostrel/dropper/straight.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

namespace ostrel::dropper {
namespace {

// One layer the check walks (top first, the start platform's layers left out): its cells, and the
// index of the floor it is, when it is the next floor.
struct WalkedLayer {
    const Solids::Layer* cells;
    int floor;  // -1 when the layer is not the next floor
};

}  // namespace

std::vector<StraightRun> straight_runs(const Level& lv) {
    const int R = lv.p.R;
    const auto& floors = lv.floors;
    const int nfloors = static_cast<int>(floors.size());

    std::vector<const Solids::Layer*> ys;
    for (const auto& layer : lv.solids.layers()) ys.push_back(&layer);
    std::sort(ys.begin(), ys.end(), [](const auto* a, const auto* b) { return a->y > b->y; });

    // The next-floor index moves with the layers alone, the same for every position: walk it once.
    std::vector<WalkedLayer> walk;
    int fi = 0;
    for (const auto* layer : ys) {
        if (layer->y > TOP_Y - 3) continue;
        const bool is_floor = fi < nfloors && floors[static_cast<std::size_t>(fi)].y == layer->y;
        walk.push_back({layer, is_floor ? fi : -1});
        while (fi < nfloors && floors[static_cast<std::size_t>(fi)].y >= layer->y) ++fi;
    }

    // Every cell a position tests lies within -R - 1 .. R (the box never leaves the interior by
    // more than the low-side case). Per walked layer and x column, the solid z rows as bits.
    const int lo = -R - 2, side = 2 * R + 5;
    if (side > 64) throw std::invalid_argument("straight_runs: the shaft is too wide");
    auto inside = [&](int v) { return v >= lo && v < lo + side; };
    const auto width = static_cast<std::size_t>(side);
    std::vector<std::uint64_t> rows(walk.size() * width, 0);
    for (std::size_t i = 0; i < walk.size(); ++i)
        for (const auto& c : walk[i].cells->cells)
            if (inside(c.x) && inside(c.z))
                rows[i * width + static_cast<std::size_t>(c.x - lo)] |= std::uint64_t{1} << (c.z - lo);
    // The cells of a box: from the floor of its low edge to the floor of its high edge less 1e-9,
    // computed in doubles as written.
    auto cells_of = [](double centre) {
        return std::make_pair(static_cast<int>(std::floor(centre - 0.3)),
                              static_cast<int>(std::floor((centre + 0.3) - 1e-09)));
    };
    auto bits = [&](std::pair<int, int> range) {
        std::uint64_t m = 0;
        for (int v = range.first; v <= range.second; ++v) m |= std::uint64_t{1} << (v - lo);
        return m;
    };

    // The grid offsets, computed in doubles as written: 4R + 1 of them.
    const int n = static_cast<int>(std::trunc(((2 * R + 1) - 0.6) / 0.5)) + 1;
    std::vector<StraightRun> out;
    // Per x position, the layers that matter for it: a layer with no solid in the tested x
    // columns that is not the next floor neither counts nor ends a run.
    struct Step {
        std::uint64_t rows;  // the solid z rows of the tested x columns
        int floor;
    };
    std::vector<Step> column;
    column.reserve(walk.size());
    for (int ix = 0; ix < n; ++ix) {
        const double x = (-R + 0.3) + ix * 0.5;
        const auto [cx0, cx1] = cells_of(x);
        column.clear();
        for (std::size_t i = 0; i < walk.size(); ++i) {
            std::uint64_t m = 0;
            for (int a = cx0; a <= cx1; ++a) m |= rows[i * width + static_cast<std::size_t>(a - lo)];
            if (m || walk[i].floor >= 0) column.push_back({m, walk[i].floor});
        }
        for (int iz = 0; iz < n; ++iz) {
            const double z = (-R + 0.3) + iz * 0.5;
            const std::uint64_t zs = bits(cells_of(z));
            int run = 0;
            std::optional<int> start;
            std::pair<int, std::optional<int>> best{0, 0};
            for (const auto& layer : column) {
                if (layer.rows & zs) {
                    if (run > best.first) best = {run, start};
                    run = 0;
                    start.reset();
                } else if (layer.floor >= 0) {
                    if (!start) start = layer.floor;
                    ++run;
                }
            }
            if (run > best.first) best = {run, start};
            // A run of two or more always has its start.
            if (best.first >= 2) out.push_back({best.first, x, z, *best.second});
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.floors > b.floors; });
    return out;
}

}  // namespace ostrel::dropper
