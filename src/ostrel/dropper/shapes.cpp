/*
 * Shapes are computed as plain lists of cells: a public function makes the draws common to its
 * kinds, then a branch or helper draws the size and position and appends the cells. Bounds are
 * chosen so that shapes stay within the interior columns -R to R. The lists may name a cell twice,
 * and nothing here looks at what the level already holds. Since the generator is shared, the draws
 * made before a kind is examined are as much a part of the result as the cells.
 */
#include "ostrel/dropper/shapes.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace ostrel::dropper {
namespace {

// Both ends can come up, which the bounds below count on.
int draw_int(py::Random& rng, int a, int b) { return static_cast<int>(rng.randint(a, b)); }

// Beams t blocks thick from wall to wall: along x in the z rows k.., along z in the x columns k2...
void beam_cells(std::vector<Cell>& out, std::string_view kind, int y, int R, py::Random& rng,
                const std::string& m) {
    static constexpr std::array<int, 3> THICKNESS{1, 1, 2};
    // The table holds 1 twice, so a thickness of 1 is twice as likely as 2.
    const int t = THICKNESS[rng.choice(THICKNESS.size())];
    // Leaves two free rows at each wall: with R = 7 and t = 2, k runs from -5 to 4 and the last
    // row covered is 5.
    const int k = draw_int(rng, -R + 2, R - 1 - t);  // drawn for "beam_z" too
    if (kind == "beam_x" || kind == "cross")
        for (int x = -R; x <= R; ++x)
            for (int z = k; z < k + t; ++z) out.push_back({x, y, z, m});
    if (kind == "beam_z" || kind == "cross") {
        // A second position, so the arms of a cross need not meet in the middle. Where they meet,
        // the cells are listed twice with the same block.
        const int k2 = draw_int(rng, -R + 2, R - 1 - t);
        for (int z = -R; z <= R; ++z)
            for (int x = k2; x < k2 + t; ++x) out.push_back({x, y, z, m});
    }
}

// Alternating layers of struct and struct2 with glow on the top where x + z is even.
void block_cells(std::vector<Cell>& out, int y, int R, py::Random& rng, const Palette& pal) {
    const int w = draw_int(rng, 2, 4);
    const int d = draw_int(rng, 2, 4);
    const int h = draw_int(rng, 2, 5);
    // The upper bound lets the block touch the far wall without entering it: R = 7 and w = 3 give
    // x0 up to 5, covering 5 to 7.
    const int x0 = draw_int(rng, -R, R - w + 1);
    const int z0 = draw_int(rng, -R, R - d + 1);
    for (int x = x0; x < x0 + w; ++x)
        for (int z = z0; z < z0 + d; ++z)
            for (int yy = y; yy < y + h; ++yy)
                out.push_back({x, yy, z, (yy - y) % 2 == 0 ? pal.struct_ : pal.struct2});
    // The glow is a layer of its own above the h layers, so the block reaches y + h.
    for (int x = x0; x < x0 + w; ++x)
        for (int z = z0; z < z0 + d; ++z)
            if ((x + z) % 2 == 0)
                out.push_back({x, y + h, z, pal.glow});  // C++'s -1 % 2 is -1: odd, as in Python
}

// Strips w rows deep along one or two walls.
void ledge_cells(std::vector<Cell>& out, int y, int R, py::Random& rng, const Palette& pal) {
    static const std::vector<std::string> SIDES{"n", "s", "e", "w"};
    const int w = draw_int(rng, 2, 4);
    const int count = draw_int(rng, 1, 2);
    // The sample holds distinct sides, so two ledges may face each other or share a corner. Its
    // order has no effect, as only membership is tested.
    const auto sides = rng.sample(SIDES, count);
    auto has = [&](const char* side) { return std::find(sides.begin(), sides.end(), side) != sides.end(); };
    const bool n = has("n"), s = has("s"), west = has("w"), e = has("e");
    // One test per cell lists a corner shared by two ledges once. With R = 7 and w = 3, "n" covers
    // z -7 to -5 and "s" covers z 5 to 7.
    for (int x = -R; x <= R; ++x)
        for (int z = -R; z <= R; ++z)
            if ((n && z < -R + w) || (s && z > R - w) || (west && x < -R + w) || (e && x > R - w))
                out.push_back({x, y, z, pal.struct2});
}

// A 2 by 2 column hanging from the floor above, ending in one glow block.
void hang_cells(std::vector<Cell>& out, int R, py::Random& rng, const Palette& pal, int upper) {
    const int x0 = draw_int(rng, -R, R - 1);
    const int z0 = draw_int(rng, -R, R - 1);
    const int ln = draw_int(rng, 3, 7);
    // With upper = 100 and ln = 3, layers 99 and 98 get four cells each and the glow hangs at 97
    // under one of the four columns.
    for (int i = 0; i < ln - 1; ++i)
        for (int x = x0; x <= x0 + 1; ++x)
            for (int z = z0; z <= z0 + 1; ++z) out.push_back({x, upper - 1 - i, z, pal.struct_});
    out.push_back({x0, upper - ln, z0, pal.glow});
}

}  // namespace

std::vector<Cell> obstacle(std::string_view kind, int y, int R, py::Random& rng, const Palette& pal,
                           int upper) {
    // Checked before the first draw, so an unknown kind throws with the generator unmoved.
    if (kind != "beam_x" && kind != "beam_z" && kind != "cross" && kind != "block" && kind != "ledge" &&
        kind != "hang")
        throw std::invalid_argument("unknown Dropper obstacle '" + std::string(kind) + "'");
    const std::array<const std::string*, 3> blocks{&pal.struct_, &pal.struct2, &pal.accent};
    const std::string& m = *blocks[rng.choice(blocks.size())];  // drawn for every kind
    std::vector<Cell> out;
    if (kind == "block")
        block_cells(out, y, R, rng, pal);
    else if (kind == "ledge")
        ledge_cells(out, y, R, rng, pal);
    else if (kind == "hang")
        hang_cells(out, R, rng, pal, upper);
    else
        beam_cells(out, kind, y, R, rng, m);
    return out;
}

std::vector<Cell> structure(std::string_view kind, int y, int R, py::Random& rng, const Palette& pal) {
    const std::string& m = pal.struct_;
    const std::array<std::pair<int, int>, 4> corners{{{-R, -R}, {-R, R}, {R, -R}, {R, R}}};
    const auto [cx, cz] = corners[rng.choice(corners.size())];
    // sx and sz point from the chosen corner into the shaft, so the same offsets work in all four
    // corners.
    const int sx = cx < 0 ? 1 : -1;
    const int sz = cz < 0 ? 1 : -1;
    const int off = draw_int(rng, 0, 3);  // drawn for every kind
    std::vector<Cell> out;
    if (kind == "L") {
        const int h = draw_int(rng, 3, 6);
        // The bend comes first, then two cells along x and two along z. With R = 7, corner (-7,
        // -7) and off = 1, the bend is (-6, -6) and the arms end at (-4, -6) and (-6, -4).
        const std::array<std::pair<int, int>, 5> base{{{cx + sx * off, cz + sz * off},
                                                       {cx + sx * (off + 1), cz + sz * off},
                                                       {cx + sx * (off + 2), cz + sz * off},
                                                       {cx + sx * off, cz + sz * (off + 1)},
                                                       {cx + sx * off, cz + sz * (off + 2)}}};
        for (const auto& [x, z] : base)
            for (int yy = y; yy < y + h; ++yy) out.push_back({x, yy, z, m});
        // base[0] is the bend, the one column that is lit.
        out.push_back({base[0].first, y + h, base[0].second, pal.glow});
    } else if (kind == "steps") {
        // A stair two cells wide that falls away from the corner along x: columns i = 0 to 3 are
        // 4, 3, 2 and 1 high.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 2; ++j)
                for (int yy = y; yy <= y + 3 - i; ++yy)
                    out.push_back({cx + sx * i, yy, cz + sz * j, i % 2 == 1 ? pal.struct2 : pal.struct_});
    } else {
        // At least one cell in from both walls. These three draws must stay in the order x, z, h.
        const int x = cx + sx * draw_int(rng, 1, 4);
        const int z = cz + sz * draw_int(rng, 1, 4);
        const int h = draw_int(rng, 2, 5);
        for (int yy = y; yy < y + h; ++yy) out.push_back({x, yy, z, pal.struct2});
        out.push_back({x, y + h, z, pal.glow});
    }
    return out;
}

}  // namespace ostrel::dropper
