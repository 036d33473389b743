// The crater's geometry. This unit is compiled with -ffp-contract=off: every multiplication and
// subtraction of the layer and half-width arithmetic is rounded on its own, so the box lists come
// out exactly the same on every machine (a fused multiply-add moves a half-width across a whole
// number now and then).

#include <algorithm>
#include <cmath>
#include <tuple>

#include "ostrel/util/pyvalue.hpp"
#include "ostrel/world/nuke.hpp"

namespace ostrel::nuke {

namespace {

// One rectangle of a z-row: x from cx - h to cx + h, y from ylo to yhi.
struct Rect {
    int h;
    int ylo;
    int yhi;
    bool operator==(const Rect&) const = default;
};

// A slice of the crater across z. `dz` is the offset from the centre, while the rects hold
// absolute y; rects of one row may overlap, their union being the slice.
struct Row {
    int dz;
    std::vector<Rect> rects;
};

// One horizontal disc of the crater: absolute height `y` and its radius, kept unrounded until the
// half-widths are cut.
struct Layer {
    int y;
    double r;
};

}  // namespace

// Never below 2, so crater_fills can take a depth of 0 to mean "use this default" and still divide
// by the result.
int default_depth(int radius, double factor) {
    const double product = static_cast<double>(radius) * factor;
    return std::max(2, static_cast<int>(py::round_half_even(product)));
}

// Both ends are inclusive. -5..5 with -1..1 kept gives -5..-2 and 2..5; a `keep` that covers the
// whole range gives an empty list.
std::vector<Interval> _cut(int x1, int x2, std::optional<Interval> keep) {
    if (!keep || keep->second < x1 || keep->first > x2) return {{x1, x2}};
    std::vector<Interval> out;
    if (x1 <= keep->first - 1) out.emplace_back(x1, keep->first - 1);
    if (keep->second + 1 <= x2) out.emplace_back(keep->second + 1, x2);
    return out;
}

// Parts come out wholly inside or wholly outside the protected z range, which the containment test
// in crater_fills relies on. `cuts` holds the start of each part plus one past the end: 0..10 with
// 3..5 protected gives cuts 0, 3, 6, 11 and parts 0..2, 3..5, 6..10.
std::vector<Interval> _split_z(int z0, int z1, const Columns& protect) {
    std::vector<int> cuts{z0, z1 + 1};
    if (z0 < protect.z1 && protect.z1 <= z1) cuts.push_back(protect.z1);
    if (z0 < protect.z2 + 1 && protect.z2 + 1 <= z1) cuts.push_back(protect.z2 + 1);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<Interval> out;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) out.emplace_back(cuts[i], cuts[i + 1] - 1);
    return out;
}

std::vector<Box> crater_fills(int cx, int cy, int cz, int radius, int y_min, int y_max, int depth,
                              std::optional<Columns> protect) {
    if (depth == 0) depth = default_depth(radius);

    std::vector<Layer> layers;
    for (int dy = -depth; dy <= radius; ++dy) {
        const int y = cy + dy;
        if (y < y_min || y > y_max) continue;
        // Below the centre the height is scaled by `depth`, above it by `radius`, so the two
        // halves differ in shape. With radius 10 and depth 4, dy = -2 and dy = 5 both give a disc
        // radius of about 8.66.
        const double k = dy < 0 ? static_cast<double>(dy) / depth : static_cast<double>(dy) / radius;
        const double k2 = k * k;
        const double rest = 1.0 - k2;
        const double r = static_cast<double>(radius) * std::sqrt(std::max(0.0, rest));
        if (r >= 0.5) layers.push_back({y, r});
    }

    std::vector<Row> rows;
    std::vector<std::pair<int, int>> widths;  // (y, half-width) of the row's layers
    for (int dz = -radius; dz <= radius; ++dz) {
        widths.clear();
        const double dz2 = static_cast<double>(dz * dz);
        for (const Layer& layer : layers) {
            const double r2 = layer.r * layer.r;
            // The disc does not reach this row; going on would take the root of a negative number.
            if (r2 < dz2) continue;
            const double span = r2 - dz2;
            widths.emplace_back(layer.y, static_cast<int>(std::sqrt(span)));
        }
        if (widths.empty()) continue;
        std::vector<int> hs;
        for (const auto& w : widths) hs.push_back(w.second);
        std::sort(hs.begin(), hs.end());
        hs.erase(std::unique(hs.begin(), hs.end()), hs.end());
        Row row{dz, {}};
        // The discs narrow away from the centre height, so those at least `h` wide are consecutive
        // and one y range holds them. Radius 3 and depth 2 at dz = 0 give half-widths 2, 3, 2, 2
        // for dy -1..2: h = 2 spans dy -1..2 and h = 3 only dy 0.
        for (int h : hs) {
            int lo = 0, hi = 0;
            bool any = false;
            for (const auto& [y, w] : widths) {
                if (w < h) continue;
                if (!any) lo = y;
                hi = y;
                any = true;
            }
            row.rects.push_back({h, lo, hi});
        }
        rows.push_back(std::move(row));
    }

    std::vector<Box> boxes;
    std::size_t i = 0;
    while (i < rows.size()) {
        // Neighbouring rows with equal rects merge into one z run, which keeps the box count down.
        std::size_t j = i + 1;
        while (j < rows.size() && rows[j].dz == rows[j - 1].dz + 1 && rows[j].rects == rows[i].rects) ++j;
        const int z0 = cz + rows[i].dz;
        const int z1 = cz + rows[j - 1].dz;
        for (const Rect& rect : rows[i].rects) {
            const std::vector<Interval> zparts =
                protect ? _split_z(z0, z1, *protect) : std::vector<Interval>{{z0, z1}};
            for (const auto& [za, zb] : zparts) {
                // Set only for parts inside the protected z range; the columns are then spared at
                // every height.
                std::optional<Interval> keep;
                if (protect && protect->z1 <= za && zb <= protect->z2)
                    keep = Interval{protect->x1, protect->x2};
                for (const auto& [x1, x2] : _cut(cx - rect.h, cx + rect.h, keep)) {
                    long long area = static_cast<long long>(x2 - x1 + 1) * (zb - za + 1);
                    std::vector<Interval> slabs;
                    // Even one layer of this footprint exceeds the limit, so it is cut into slabs
                    // one block thick in z, and `area` becomes that of one slab.
                    if (area > FILL_LIMIT) {
                        for (int z = za; z <= zb; ++z) slabs.emplace_back(z, z);
                        area = x2 - x1 + 1;
                    } else {
                        slabs.emplace_back(za, zb);
                    }
                    // Layers of y per box. With a limit of 1000, an area of 210 would allow 4; the
                    // minimum of 1 keeps the y loop advancing.
                    const int step = static_cast<int>(std::max<long long>(1, FILL_LIMIT / area));
                    for (const auto& [s1, s2] : slabs)
                        for (long long y = rect.ylo; y <= rect.yhi; y += step)
                            boxes.push_back({x1, static_cast<int>(y), s1, x2,
                                             static_cast<int>(std::min<long long>(rect.yhi, y + step - 1)),
                                             s2});
                }
            }
        }
        i = j;
    }
    return boxes;
}

}  // namespace ostrel::nuke
