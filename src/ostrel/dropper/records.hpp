#pragma once

// The Dropper designer's shared vocabulary: the air-physics and player-box constants, the level
// frame, the palettes, the difficulty record, the player state and the `Level` one level is built
// on, with its block store.
//
// The level frame: coordinates relative to one level, in blocks, y up; x and z cell 0 is the
// shaft's middle column and the interior runs from -R to R. Cell i spans [i, i + 1). A player
// position is the middle of the bottom of the player's box (x +- HALF_W, z +- HALF_W, y to
// y + HEIGHT).
//
// PALETTES and the constants are built once and never written, so any thread may read them; a
// `Level` belongs to the one call that builds it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ostrel/util/pyrandom.hpp"

namespace ostrel::dropper {

inline constexpr double GRAVITY = 0.08;    // fall acceleration per tick
inline constexpr double VDRAG = 0.98;      // vertical drag factor per tick
inline constexpr double HDRAG = 0.91;      // horizontal air friction factor per tick
inline constexpr double AIR_ACCEL = 0.02;  // horizontal acceleration of full air control per tick
inline constexpr double HALF_W = 0.3;      // half width of the player's box
inline constexpr double HEIGHT = 1.8;      // height of the player's box
inline constexpr int TOP_Y = 1000;         // the start platform is layer TOP_Y - 1
inline constexpr int SPACING = 64;         // level n's shaft is n * SPACING along x
inline constexpr int VICTORY_X = -96;      // x of the victory stage

// The white-looking blocks that count as alike when a floor's look is compared with the accent.
inline constexpr std::array<std::string_view, 8> WHITES{
    "birch_planks",  "quartz_block", "quartz_bricks",  "smooth_sandstone",
    "smooth_quartz", "calcite",      "white_concrete", "white_terracotta"};
bool is_white(std::string_view block);

// One level style. Immutable; the last eight fields have defaults, so it can be written with
// designated initialisers in field order.
struct Palette {
    const std::string name;
    const std::string a;
    const std::string b;
    const std::string accent;
    const std::string floor;
    const std::string floor2;
    const std::string planks;
    const std::string log;
    const std::string light = "sea_lantern";
    const std::string portal = "#B98CFF";
    const std::string pattern = "checker";
    const int cell = 3;
    const std::string band = "";
    const std::string struct_ = "quartz_block";  // the field `struct`
    const std::string struct2 = "quartz_bricks";
    const std::string glow = "pearlescent_froglight";
};

// The palette maker behind most entries of PALETTES: `frame` fills both `accent` and `log`, and
// the structure blocks come before the wall pattern. Its `cell` defaults to 2, not the record's 3.
Palette _p(std::string name, std::string a, std::string b, std::string frame, std::string floor,
           std::string floor2, std::string planks, std::string light, std::string portal, std::string struct_,
           std::string struct2, std::string glow, std::string pattern = "checker", int cell = 2,
           std::string band = "");

// PALETTES: the 23 level styles by key, in the tables' order ("finale" last).
class PaletteTable {
public:
    using Entry = std::pair<std::string, Palette>;

    explicit PaletteTable(std::vector<Entry> entries);
    // Throws std::out_of_range naming the key when the table lacks it.
    const Palette& at(std::string_view key) const;
    bool contains(std::string_view key) const;
    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
};
const PaletteTable& PALETTES();

using IntPair = std::pair<int, int>;  // (low, high)

// How hard one level is. Made by params_for (params.hpp); the defaults hold for a record made
// directly.
struct Params {
    double d = 0.0;
    int drop = 0;
    int R = 7;
    IntPair hole{4, 5};
    int portal = 3;
    IntPair gaps{24, 34};
    double effort = 0.5;
    double hole_margin = 1.0;
    double obstacle_margin = 1.5;
    IntPair obstacles{0, 1};
    IntPair decoys{0, 0};
    double decor = 0.5;
    double ring_floors = 0.0;
    bool tight_end = false;
};

// One player state of the reference flight: position and velocity in blocks per tick.
struct State {
    double x;
    double y;
    double z;
    double vx = 0.0;
    double vy = 0.0;
    double vz = 0.0;
};

// A square opening: lowest x cell, lowest z cell, side in cells.
struct Hole {
    int x0;
    int z0;
    int size;
    bool operator==(const Hole&) const = default;
};

// One floor of a level, top floor first. `style` stays empty until the floor is laid: "planks",
// "framed", "slab2", "slab", "portal", or "ring" once the decoration has made it a ring floor.
struct Floor {
    int y;
    Hole hole;
    bool last = false;
    std::string style;
};

// The form in which obstacle, structure and decoration code hands cells around.
struct Cell {
    int x;
    int y;
    int z;
    std::string block;
    bool operator==(const Cell&) const = default;
};

// The solid cells of a level: layers in first-insertion order, cells within a layer in
// first-insertion order. Storing into a present cell changes its block in place; a cell removed
// and stored again goes last in its layer; a layer whose last cell went keeps its entry.
class Solids {
public:
    struct Entry {
        int x;
        int z;
        std::string block;
    };
    struct Layer {
        int y;
        std::vector<Entry> cells;
    };

    void put(int x, int y, int z, std::string block);
    void clear(int x, int y, int z);

    // The block at (x, y, z), or nullptr when the cell is empty.
    const std::string* find(int x, int y, int z) const;
    bool solid(int x, int y, int z) const { return find(x, y, z) != nullptr; }
    // The layer's cells, or nullptr when it never had an entry.
    const Layer* layer(int y) const;

    const std::vector<Layer>& layers() const { return layers_; }
    std::size_t cell_count() const;

private:
    static std::uint64_t key(int x, int z) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) |
               static_cast<std::uint32_t>(z);
    }
    std::vector<Layer> layers_;
    std::unordered_map<int, std::size_t> layer_at_;                      // y -> position in layers_
    std::vector<std::unordered_map<std::uint64_t, std::size_t>> index_;  // per layer: (x, z) -> cell
};

// The record one level is built on, from the first platform block to the level spec.
struct Level {
    Level(int n, std::string name, Palette pal, Params p, py::Random rng);
    Level(Level&&);
    ~Level();

    int n;
    std::string name;
    Palette pal;
    Params p;
    py::Random rng;
    Solids solids;
    std::vector<State> route;
    std::vector<Floor> floors;
    std::vector<nlohmann::ordered_json> ops;  // block operations in the order appended
    std::vector<std::string> notes;

    void put(int x, int y, int z, std::string block) { solids.put(x, y, z, std::move(block)); }
    void clear(int x, int y, int z) { solids.clear(x, y, z); }
};

}  // namespace ostrel::dropper
