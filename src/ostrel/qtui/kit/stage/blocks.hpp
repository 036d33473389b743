#pragma once

// One colour and one tiny pixel block per game block name, so a block looks the same on the chips,
// the countdown ring and the vote race. Names may be ids (magma_block) or display names (Magma
// Block). Pure functions, GUI thread (they paint).
//
//   stage::paint_block(p, QRectF(11, 11, 14, 14), stage::block_color(name));

#include <QColor>
#include <QRectF>
#include <QString>
#include <array>
#include <string_view>
#include <utility>

class QPainter;

namespace ostrel::qtui::stage {

// Normalised id (trimmed, lower case, spaces as "_") -> colour.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 26> BLOCK_COLORS = {{
    {"tnt", "#E5484D"},           {"water", "#3B82F6"},         {"lava", "#FF7A1A"},
    {"magma", "#C2410C"},         {"magma_block", "#C2410C"},   {"honey", "#F5B70B"},
    {"honey_block", "#F5B70B"},   {"powder_snow", "#E6F0FF"},   {"scaffolding", "#C9A36A"},
    {"iron_bars", "#9CA3AF"},     {"chain", "#6B7280"},         {"glass_pane", "#A5F3FC"},
    {"stone", "#8B8B8B"},         {"grass", "#5BAA3C"},         {"grass_block", "#5BAA3C"},
    {"dirt", "#8A5A3B"},          {"sand", "#E5D59C"},          {"diamond", "#5CE1E6"},
    {"diamond_block", "#5CE1E6"}, {"gold", "#FFC531"},          {"gold_block", "#FFC531"},
    {"sculk_vein", "#0E5967"},    {"lightning_rod", "#D97742"}, {"slime_block", "#78D86A"},
    {"obsidian", "#2B1F4A"},      {"cobweb", "#E5E7EB"},
}};

// Words searched inside names the table lacks, in this order (the first match wins).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 12> BLOCK_HINTS = {{
    {"fence", "#A0784E"},
    {"glass", "#A5F3FC"},
    {"copper", "#D97742"},
    {"oak", "#B8925A"},
    {"spruce", "#6E4B2A"},
    {"birch", "#D8CC94"},
    {"iron", "#C9CED6"},
    {"ore", "#9CA3AF"},
    {"wool", "#F3F4F6"},
    {"concrete", "#94A3B8"},
    {"leaves", "#4E9A3A"},
    {"log", "#7A5530"},
}};

// The table's colour, else the first hint's, else a hue from the name's code points (each times
// its position from 1, modulo 360) at saturation 120 and lightness 150.
QColor block_color(const QString& name);

// The swatch in `r`: the side in `col` darker by 135, the top 45 % in `col`, one highlight pixel
// lighter by 135; hard pixel edges. The painter's state is restored.
void paint_block(QPainter& p, const QRectF& r, const QColor& col);

}  // namespace ostrel::qtui::stage
