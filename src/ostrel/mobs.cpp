/*
 * Answers questions about mob ids by searching the header's constant tables, each scanned from the
 * front except for the union of the three id tables, which is held in a set.
 */
#include "ostrel/mobs.hpp"

#include <algorithm>

namespace ostrel::mobs {

const std::set<std::string, std::less<>>& ALL_MOBS() {
    // The language runs this initialisation once, on the first call, even when several threads
    // arrive together.
    static const std::set<std::string, std::less<>> all = [] {
        std::set<std::string, std::less<>> s;
        for (auto id : PASSIVE) s.emplace(id);
        for (auto id : HOSTILE) s.emplace(id);
        for (auto id : BOSSES) s.emplace(id);
        return s;
    }();
    return all;
}

bool is_known_mob(std::string_view id) { return ALL_MOBS().contains(id); }

bool is_boss(std::string_view id) { return std::find(BOSSES.begin(), BOSSES.end(), id) != BOSSES.end(); }

int free_height(std::string_view id) {
    for (const auto& [mob, height] : TALL)
        if (mob == id) return height;
    return DEFAULT_FREE_HEIGHT;
}

bool is_flying(std::string_view id) { return std::find(FLYING.begin(), FLYING.end(), id) != FLYING.end(); }

}  // namespace ostrel::mobs
