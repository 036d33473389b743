/*
 * Reduces a route to one number, the smallest horizontal gap met along it. A cell list or a block
 * store is first sorted into ByLayer, so a sample looks up just the few layers the box reaches
 * instead of every cell. each_position drops the samples outside the height bounds and hands on
 * the rest, and against_cells or the wall measure keeps the minimum. That minimum starts at 99.0,
 * which is therefore the answer when nothing was compared.
 */
#include "ostrel/dropper/clearance.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "ostrel/dropper/flight.hpp"

namespace ostrel::dropper {
namespace {

// The cells grouped by layer, built once per call: one flat array sorted by layer (a counting
// sort, cells of a layer in the order given) with each layer's start, from the lowest layer up.
class ByLayer {
public:
    void reserve(std::size_t n) { pending_.reserve(n); }
    void add(int x, int y, int z) { pending_.push_back({x, y, z}); }
    void build() {
        // With no cells starts_ stays empty, and at() takes that as having no layers at all.
        if (pending_.empty()) return;
        auto [lo, hi] = std::minmax_element(pending_.begin(), pending_.end(),
                                            [](const Pos& a, const Pos& b) { return a.y < b.y; });
        low_ = lo->y;
        // One entry per layer from lowest to highest plus an end mark. Counts go in one place
        // late, so the running sum turns them into starts: cells at layers 10, 12 and 12 give 0 1
        // 0 2, then 0 1 1 3. Layer 11 is the empty range 1 to 1, layer 12 the range 1 to 3.
        starts_.assign(static_cast<std::size_t>(static_cast<long long>(hi->y) - low_ + 2), 0);
        for (const auto& p : pending_) ++starts_[static_cast<std::size_t>(p.y - low_) + 1];
        for (std::size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
        cells_.resize(pending_.size());
        std::vector<std::size_t> fill(starts_.begin(), starts_.end() - 1);
        for (const auto& p : pending_) cells_[fill[static_cast<std::size_t>(p.y - low_)]++] = {p.x, p.z};
    }
    // The span points into cells_, so it must not outlive this object. A layer outside the range
    // gives an empty span, which lets callers ask for layers above or below the blocks.
    std::span<const std::pair<int, int>> at(long long y) const {
        if (starts_.empty() || y < low_ || y >= low_ + static_cast<long long>(starts_.size()) - 1) return {};
        const auto i = static_cast<std::size_t>(y - low_);
        return std::span<const std::pair<int, int>>(cells_).subspan(starts_[i], starts_[i + 1] - starts_[i]);
    }

private:
    struct Pos {
        int x, y, z;
    };
    std::vector<Pos> pending_;
    long long low_ = 0;
    std::vector<std::size_t> starts_;
    std::vector<std::pair<int, int>> cells_;
};

// The route's sample points within the bounds: only the feet height is tested.
template <class Measure>
void each_position(std::span<const State> route, std::optional<double> y_from, std::optional<double> y_to,
                   Measure&& measure) {
    each_sample(route, [&](double x, double y, double z) {
        if (y_from && y > *y_from) return;
        if (y_to && y < *y_to) return;
        measure(x, y, z);
    });
}

double against_cells(std::span<const State> route, const ByLayer& by_y, std::optional<double> y_from,
                     std::optional<double> y_to) {
    double best = 99.0;
    each_position(route, y_from, y_to, [&](double x, double y, double z) {
        const auto first = static_cast<long long>(std::floor(y));
        // The small subtraction keeps a head that just meets a layer boundary out of the next
        // layer: a box top at exactly 66 ends in layer 65.
        const auto last = static_cast<long long>(std::floor((y + HEIGHT) - 1e-09));
        for (long long yy = first; yy <= last; ++yy) {
            for (const auto& [cx, cz] : by_y.at(yy)) {
                // A box spanning x 0.2 to 0.8 is 1.2 from cell 2, which begins at 2. On an axis
                // where the two overlap or touch the gap is 0.0.
                const double dx = std::max({cx - (x + HALF_W), (x - HALF_W) - (cx + 1), 0.0});
                const double dz = std::max({cz - (z + HALF_W), (z - HALF_W) - (cz + 1), 0.0});
                // Hitting a cell needs overlap on both axes, so the larger gap is the one that
                // still protects the player.
                const double d = (dx > 0 || dz > 0) ? std::max(dx, dz) : -1.0;
                best = std::min(best, d);
            }
        }
    });
    return best;
}

}  // namespace

double clearance(std::span<const State> route, std::optional<std::span<const Cell>> cells, int R,
                 std::optional<double> y_from, std::optional<double> y_to) {
    if (cells) {
        ByLayer by_y;
        by_y.reserve(cells->size());
        for (const auto& c : *cells) by_y.add(c.x, c.y, c.z);
        by_y.build();
        return against_cells(route, by_y, y_from, y_to);
    }
    double best = 99.0;
    each_position(route, y_from, y_to, [&](double x, double, double z) {
        const double d =
            std::min({(x - HALF_W) + R, (R + 1) - (x + HALF_W), (z - HALF_W) + R, (R + 1) - (z + HALF_W)});
        best = std::min(best, d);
    });
    return best;
}

double clearance(std::span<const State> route, const Solids& solids, std::optional<double> y_from,
                 std::optional<double> y_to) {
    ByLayer by_y;
    by_y.reserve(solids.cell_count());
    for (const auto& layer : solids.layers())
        for (const auto& c : layer.cells) by_y.add(c.x, layer.y, c.z);
    by_y.build();
    return against_cells(route, by_y, y_from, y_to);
}

}  // namespace ostrel::dropper
