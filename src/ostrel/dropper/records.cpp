/*
 * Provides the palettes levels are coloured with and the block store they are built in. The
 * palettes sit in one shared table that is searched by key. The store groups blocks into layers by
 * height: layer_at_ maps a height to a layer number, layers_ holds that layer's cells in the order
 * they were first placed, and index_ under the same number maps a column to its place in the cell
 * list. Writing and removing must keep these three in step, because lookups go through the maps
 * and trust the places they find there.
 */
#include "ostrel/dropper/records.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace ostrel::dropper {

bool is_white(std::string_view block) {
    return std::find(WHITES.begin(), WHITES.end(), block) != WHITES.end();
}

// Shorthand for a palette whose accent and log are the same block, passed once as frame. The
// parameters do not follow the field order of Palette: portal comes before the two struct blocks,
// and pattern, cell and band stand at the end. Nearly all are strings, so two swapped arguments
// still compile and only show as wrong colours.
Palette _p(std::string name, std::string a, std::string b, std::string frame, std::string floor,
           std::string floor2, std::string planks, std::string light, std::string portal, std::string struct_,
           std::string struct2, std::string glow, std::string pattern, int cell, std::string band) {
    // frame is copied into both fields rather than moved, since a move into accent would leave log
    // with an unspecified text. Designated initializers must stay in the declaration order of
    // Palette.
    return Palette{.name = std::move(name),
                   .a = std::move(a),
                   .b = std::move(b),
                   .accent = frame,
                   .floor = std::move(floor),
                   .floor2 = std::move(floor2),
                   .planks = std::move(planks),
                   .log = frame,
                   .light = std::move(light),
                   .portal = std::move(portal),
                   .pattern = std::move(pattern),
                   .cell = cell,
                   .band = std::move(band),
                   .struct_ = std::move(struct_),
                   .struct2 = std::move(struct2),
                   .glow = std::move(glow)};
}

PaletteTable::PaletteTable(std::vector<Entry> entries) : entries_(std::move(entries)) {}

// The test for keys that may be absent; at() throws for those.
bool PaletteTable::contains(std::string_view key) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
}

// Scans in table order, so the first entry would win if a key appeared twice. The result refers
// into the table and lives as long as the table does; for the one returned by PALETTES() that is
// the rest of the program.
const Palette& PaletteTable::at(std::string_view key) const {
    for (const auto& [k, pal] : entries_)
        if (k == key) return pal;
    throw std::out_of_range("no Dropper palette '" + std::string(key) + "'");
}

// Built on the first call, with initialization that C++ makes safe across threads. The level plan
// looks up every ROTATION key and "finale" here, so renaming or removing one of them makes
// level_list throw. The name of a palette is also the title of the levels 4 to 99 that use it, so
// editing it renames those levels.
const PaletteTable& PALETTES() {
    static const PaletteTable table({
        {"lavender_peach", Palette{.name = "Lavender & Peach",
                                   .a = "purple_wool",
                                   .b = "white_terracotta",
                                   .accent = "quartz_bricks",
                                   .floor = "smooth_quartz",
                                   .floor2 = "pink_concrete",
                                   .planks = "oak_planks",
                                   .log = "quartz_bricks",
                                   .light = "sea_lantern",
                                   .portal = "#C49BFF",
                                   .pattern = "checker",
                                   .cell = 2,
                                   .band = "",
                                   .struct_ = "quartz_block",
                                   .struct2 = "magenta_concrete",
                                   .glow = "pearlescent_froglight"}},
        {"turquoise_coral", Palette{.name = "Turquoise & Coral",
                                    .a = "cyan_concrete",
                                    .b = "white_concrete",
                                    .accent = "orange_concrete",
                                    .floor = "white_concrete",
                                    .floor2 = "light_blue_concrete",
                                    .planks = "birch_planks",
                                    .log = "orange_concrete",
                                    .light = "ochre_froglight",
                                    .portal = "#3FF0FF",
                                    .pattern = "checker",
                                    .cell = 3,
                                    .band = "",
                                    .struct_ = "orange_concrete",
                                    .struct2 = "yellow_concrete",
                                    .glow = "ochre_froglight"}},
        {"sunset_pink", Palette{.name = "Sunset Pink & Orange",
                                .a = "magenta_concrete",
                                .b = "orange_concrete",
                                .accent = "yellow_concrete",
                                .floor = "white_concrete",
                                .floor2 = "pink_concrete",
                                .planks = "cherry_planks",
                                .log = "yellow_concrete",
                                .light = "pearlescent_froglight",
                                .portal = "#FF5FD0",
                                .pattern = "band",
                                .cell = 2,
                                .band = "gold_block",
                                .struct_ = "lime_concrete",
                                .struct2 = "light_blue_concrete",
                                .glow = "verdant_froglight"}},
        {"emerald_gold", _p("Emerald & Gold", "green_concrete", "yellow_concrete", "gold_block",
                            "white_concrete", "lime_concrete", "jungle_planks", "ochre_froglight", "#FFD23F",
                            "white_concrete", "lime_concrete", "ochre_froglight", "checker", 3)},
        {"midnight_violet",
         _p("Midnight & Violet", "blue_concrete", "purple_concrete", "yellow_concrete", "white_concrete",
            "light_blue_concrete", "dark_oak_planks", "sea_lantern", "#9F7BFF", "magenta_concrete",
            "cyan_concrete", "pearlescent_froglight", "band", 2, "amethyst_block")},
        {"burgundy_rose",
         _p("Burgundy & Rose", "red_concrete", "pink_concrete", "yellow_concrete", "white_concrete",
            "pink_terracotta", "cherry_planks", "pearlescent_froglight", "#FF4F7B", "white_concrete",
            "magenta_concrete", "pearlescent_froglight", "checker", 3)},
        {"sky_snow", _p("Light Blue & White", "light_blue_concrete", "white_concrete", "orange_concrete",
                        "white_concrete", "cyan_concrete", "birch_planks", "sea_lantern", "#7FD8FF",
                        "blue_concrete", "yellow_concrete", "pearlescent_froglight")},
        {"lime_teal", _p("Lime & Teal", "lime_concrete", "cyan_concrete", "magenta_concrete",
                         "white_concrete", "yellow_concrete", "bamboo_planks", "verdant_froglight", "#8CFF3F",
                         "magenta_concrete", "orange_concrete", "verdant_froglight", "checker", 3)},
        {"candy", _p("Bubblegum & Sky", "pink_concrete", "light_blue_concrete", "magenta_concrete",
                     "white_concrete", "yellow_concrete", "cherry_planks", "pearlescent_froglight", "#FF8FE0",
                     "lime_concrete", "purple_concrete", "pearlescent_froglight")},
        {"lemon_grape",
         _p("Lemon & Grape", "yellow_concrete", "purple_concrete", "magenta_concrete", "white_concrete",
            "lime_concrete", "birch_planks", "ochre_froglight", "#C77DFF", "cyan_concrete", "orange_concrete",
            "ochre_froglight", "band", 2, "white_concrete")},
        {"ocean_sand", _p("Ocean & Sand", "blue_concrete", "smooth_sandstone", "orange_concrete",
                          "white_concrete", "light_blue_concrete", "oak_planks", "sea_lantern", "#3F8CFF",
                          "yellow_concrete", "cyan_concrete", "sea_lantern", "checker", 3)},
        {"cherry_cream", _p("Cherry & Cream", "red_concrete", "white_concrete", "light_blue_concrete",
                            "white_concrete", "pink_concrete", "cherry_planks", "pearlescent_froglight",
                            "#FF3F5F", "pink_concrete", "light_blue_concrete", "pearlescent_froglight")},
        {"tangerine_navy",
         _p("Tangerine & Navy", "orange_concrete", "blue_concrete", "lime_concrete", "white_concrete",
            "yellow_concrete", "spruce_planks", "ochre_froglight", "#FF9A3F", "cyan_concrete",
            "yellow_concrete", "ochre_froglight", "checker", 3)},
        {"mint_rose", _p("Mint & Rose", "lime_terracotta", "pink_concrete", "magenta_concrete",
                         "white_concrete", "light_blue_concrete", "birch_planks", "pearlescent_froglight",
                         "#7DFFB0", "magenta_concrete", "cyan_concrete", "verdant_froglight")},
        {"royal_gold",
         _p("Royal Purple & Gold", "purple_concrete", "yellow_concrete", "cyan_concrete", "white_concrete",
            "light_blue_concrete", "dark_oak_planks", "ochre_froglight", "#FFC83F", "gold_block",
            "magenta_concrete", "ochre_froglight", "band", 2, "gold_block")},
        {"violet_lavender",
         _p("Deep Violet & Lavender", "purple_concrete", "purpur_block", "yellow_concrete", "white_concrete",
            "pink_concrete", "dark_oak_planks", "pearlescent_froglight", "#B07DFF", "light_blue_concrete",
            "yellow_concrete", "pearlescent_froglight", "checker", 3)},
        {"aqua_coral", _p("Aqua & Coral", "cyan_concrete", "pink_concrete", "yellow_concrete",
                          "white_concrete", "light_blue_concrete", "acacia_planks", "sea_lantern", "#3FFFE0",
                          "orange_concrete", "magenta_concrete", "ochre_froglight")},
        {"forest_cream", _p("Forest & Cream", "green_concrete", "smooth_sandstone", "orange_concrete",
                            "white_concrete", "lime_concrete", "spruce_planks", "ochre_froglight", "#5FFF6F",
                            "yellow_concrete", "light_blue_concrete", "verdant_froglight", "checker", 3)},
        {"flamingo_sky",
         _p("Flamingo & Sky", "magenta_concrete", "light_blue_concrete", "yellow_concrete", "white_concrete",
            "pink_concrete", "cherry_planks", "pearlescent_froglight", "#FF5FC8", "lime_concrete",
            "orange_concrete", "pearlescent_froglight", "band", 2, "white_concrete")},
        {"sunflower_sky", _p("Sunflower & Sky", "yellow_concrete", "light_blue_concrete", "magenta_concrete",
                             "white_concrete", "orange_concrete", "birch_planks", "ochre_froglight",
                             "#FFE03F", "blue_concrete", "lime_concrete", "ochre_froglight", "checker", 3)},
        {"coral_peach", _p("Coral & Peach", "orange_terracotta", "white_terracotta", "cyan_concrete",
                           "white_concrete", "pink_concrete", "acacia_planks", "pearlescent_froglight",
                           "#FF8A5F", "light_blue_concrete", "magenta_concrete", "pearlescent_froglight")},
        {"lavender_blush",
         _p("Lavender & Blush", "purple_wool", "pink_concrete", "yellow_concrete", "white_concrete",
            "light_blue_concrete", "cherry_planks", "pearlescent_froglight", "#D49BFF", "magenta_concrete",
            "cyan_concrete", "pearlescent_froglight", "checker", 3)},
        {"finale", _p("Grand Finale: Royal Gold", "purple_concrete", "yellow_concrete", "gold_block",
                      "white_concrete", "magenta_concrete", "dark_oak_planks", "ochre_froglight", "#FFD700",
                      "gold_block", "light_blue_concrete", "ochre_froglight", "band", 2, "gold_block")},
    });
    return table;
}

// Places a block or replaces the one already there. A replaced cell keeps its original place in
// the layer's list, so the order tells when a position was first filled, not when it last changed.
// floor_solids relies on replacement when it lays borders over a finished layer.
void Solids::put(int x, int y, int z, std::string block) {
    // The layer count before insertion is the number a new layer will get. Writing first at y = 10
    // and then at y = 5 gives layers 0 and 1: numbers follow first use, not height.
    auto [at, added] = layer_at_.try_emplace(y, layers_.size());
    if (added) {
        layers_.push_back(Layer{y, {}});
        // Grows together with layers_, so that one number addresses both the cells and their
        // index.
        index_.emplace_back();
    }
    auto& cells = layers_[at->second].cells;
    // The current cell count is the place the new cell takes in the push_back below. When the
    // column is already indexed, the map keeps its old place and that cell is rewritten instead.
    auto [hit, fresh] = index_[at->second].try_emplace(key(x, z), cells.size());
    if (fresh)
        cells.push_back(Entry{x, z, std::move(block)});
    else
        cells[hit->second].block = std::move(block);
}

// Removes a block, or does nothing when the position is empty. The layer itself remains even after
// its last cell is gone, so layer(y) then returns an empty layer and not null, and a later put
// reuses it.
void Solids::clear(int x, int y, int z) {
    auto at = layer_at_.find(y);
    if (at == layer_at_.end()) return;
    auto& index = index_[at->second];
    auto hit = index.find(key(x, z));
    if (hit == index.end()) return;
    auto& cells = layers_[at->second].cells;
    // Copied out first, because erasing the map entry invalidates hit.
    const std::size_t gone = hit->second;
    index.erase(hit);
    // Erasing in place keeps the remaining cells in placement order, which swapping in the last
    // cell would not. The cost is a pass over the rest of the layer: with cells A, B, C, removing
    // B puts C at place 1, and its index entry has to drop from 2 to 1.
    cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(gone));
    // The cells after the removed one moved up by one place.
    for (std::size_t i = gone; i < cells.size(); ++i) index[key(cells[i].x, cells[i].z)] = i;
}

// Returns the block at a position, or null when there is none. The pointer leads into the cell
// list, so use it before the next put or clear: adding or erasing cells can move them, and
// replacing the block changes the text it points to.
const std::string* Solids::find(int x, int y, int z) const {
    auto at = layer_at_.find(y);
    if (at == layer_at_.end()) return nullptr;
    const auto& index = index_[at->second];
    auto hit = index.find(key(x, z));
    return hit == index.end() ? nullptr : &layers_[at->second].cells[hit->second].block;
}

// Null means that nothing was ever put at this height; a layer whose blocks were all cleared is
// still returned. Its cells come in placement order, not sorted by position.
const Solids::Layer* Solids::layer(int y) const {
    auto at = layer_at_.find(y);
    return at == layer_at_.end() ? nullptr : &layers_[at->second];
}

// Counts on each call by adding up the layers; a position written several times counts once.
std::size_t Solids::cell_count() const {
    std::size_t n = 0;
    for (const auto& l : layers_) n += l.cells.size();
    return n;
}

// Takes over the generator in the state it is passed in, and later draws such as the floor styles
// advance this copy. The same starting state and the same order of draws are therefore needed to
// repeat a level.
Level::Level(int n_, std::string name_, Palette pal_, Params p_, py::Random rng_)
    : n(n_), name(std::move(name_)), pal(std::move(pal_)), p(p_), rng(std::move(rng_)) {}
// The move constructor and destructor are defaulted here, where the full JSON header is included,
// because moving or destroying the operations a level holds needs the complete JSON type.
Level::Level(Level&&) = default;
Level::~Level() = default;

}  // namespace ostrel::dropper
