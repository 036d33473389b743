/*
 * Looks things up in the shell's constant tables by linear scan, comparing ids exactly and with
 * case, and works out the window's opening size; nothing here keeps state.
 */
#include "ostrel/qtui/shell/tables.hpp"

#include <algorithm>

namespace ostrel::qtui::shell {

const ModeInfo* mode_info(std::string_view mode) {
    for (const ModeInfo& m : MODE_INFO)
        if (m.id == mode) return &m;
    return nullptr;
}

int mode_index(std::string_view mode) {
    for (std::size_t i = 0; i < MODE_ORDER.size(); ++i)
        if (MODE_ORDER[i] == mode) return static_cast<int>(i);
    return -1;
}

std::vector<std::string> tabs_for(std::string_view mode) {
    std::vector<std::string> out;
    auto take = [&out](const auto& list) {
        for (std::string_view t : list) out.emplace_back(t);
    };
    // "survival" and any id not named in these branches end in the last one, so an unknown mode
    // still gets a usable list.
    if (mode == "parkour" || mode == "dropper")
        take(PARKOUR_TABS);
    else if (mode == "horror" || mode == "playrooms")
        take(HORROR_TABS);
    else if (mode == "blocks")
        take(BLOCKS_TABS);
    else if (mode == "replace")
        take(REPLACE_TABS);
    else
        take(TABS);
    out.emplace_back("Library");
    return out;
}

// A 1920 x 1080 area gives 1600 x 940; 1366 x 768 gives 1306 x 720, since 768 - 60 = 708 is under
// the floor.
QSize first_size(const std::optional<QRect>& available) {
    if (!available || available->isNull()) return {1600, 900};
    // The minimum size (1100 x 720) still holds over this.
    return {std::max(1100, std::min(1600, available->width() - 60)),
            std::max(720, std::min(940, available->height() - 60))};
}

std::string_view engine_label(std::string_view mode) {
    if (mode == "horror") return "UNITY GAME";
    if (mode == "playrooms") return "PLAYROOMS ON STEAM";
    return "MINECRAFT JAVA EDITION";
}

}  // namespace ostrel::qtui::shell
