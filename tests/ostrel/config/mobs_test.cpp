// The mob tables' integrity: the lists are disjoint, every table names known mobs.

#include "ostrel/config/mobs.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ostrel::mobs {
namespace {

TEST(MobTables, CatalogueIsConsistent) {
    // The sizes add up only if no id stands in two lists, since a shared id is counted once in the
    // catalogue.
    EXPECT_EQ(ALL_MOBS().size(), PASSIVE.size() + HOSTILE.size() + BOSSES.size()) << "the lists share an id";
    // A fixed total, to be changed together with the lists.
    EXPECT_EQ(ALL_MOBS().size(), 89u);
    for (const auto& id : ALL_MOBS())
        EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos);

    std::set<std::string_view> tall;
    for (const auto& [id, height] : TALL) {
        EXPECT_TRUE(is_known_mob(id)) << id;
        // insert reports false for an id already seen, so a second height for the same mob fails.
        EXPECT_TRUE(tall.insert(id).second) << id;
    }
    for (auto id : FLYING) EXPECT_TRUE(is_known_mob(id)) << id;
    for (const auto& [alias, id] : MANUAL_ALIASES) EXPECT_TRUE(is_known_mob(id)) << alias;

    EXPECT_EQ(free_height("giant"), 12);
    // A mob without a row of its own gets the default height.
    EXPECT_EQ(free_height("zombie"), DEFAULT_FREE_HEIGHT);
    EXPECT_TRUE(is_flying("ender_dragon"));
    EXPECT_FALSE(is_flying("zombie"));
    EXPECT_TRUE(is_boss("warden"));
    EXPECT_FALSE(is_boss("giant"));
    // Ids are matched by exact case.
    EXPECT_FALSE(is_known_mob("Zombie"));
}

}  // namespace
}  // namespace ostrel::mobs
