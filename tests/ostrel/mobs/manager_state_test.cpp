// Manager state: session ids and uids, settings read live from the shared configuration, boss slots,
// and the world freeze.

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <set>

#include "manager_fixture.hpp"
#include "ostrel/config/config.hpp"

namespace ostrel::testing {
namespace {

using log::Level;

// Checks the state a manager keeps in memory while the test drives the clock and the configuration
// by hand. Tests edit cfg in place and ask the manager again, so a setting cached at construction
// would show up as a stale answer. The boss and regular trackers are filled directly with put(),
// which lets slot checks and age shifts be tested without spawning. Tests that expect silence look
// at the command queue and the captured log messages as well as at return values.
class ManagerStateTest : public ManagerTest {};

TEST_F(ManagerStateTest, SessionIdsAndUids) {
    EXPECT_TRUE(std::regex_match(sid(), std::regex("[0-9a-f]{4}"))) << sid();
    std::set<std::string> sids{sid()};
    // Each temporary manager draws its own id. With the fixture's id that makes six draws, and
    // asking for five distinct values tolerates one collision.
    for (int i = 0; i < 5; ++i) sids.insert(MobManager(*mc, cfg, clock).sid());
    EXPECT_GE(sids.size(), 5u) << "six draws of 65,536 ids should (almost) never repeat this much";

    MobManager other(*mc, cfg, clock);
    EXPECT_EQ(other.new_uid(), "ttlive_" + other.sid() + "_1");
    EXPECT_EQ(other.new_uid(), "ttlive_" + other.sid() + "_2");
    // The counter belongs to the manager: the two uids drawn from the other one do not advance
    // this one, which still starts at 1.
    EXPECT_EQ(mobs->new_uid(), uid(1));
    EXPECT_TRUE(take_commands().empty()) << "construction sends nothing";
}

TEST_F(ManagerStateTest, SettingsAreReadAtEveryUse) {
    EXPECT_EQ(mobs->mode(), "void");
    cfg["mobs"].erase("cleanup_mode");
    EXPECT_EQ(mobs->mode(), "void");
    cfg["mobs"]["cleanup_mode"] = "kill";
    EXPECT_EQ(mobs->mode(), "kill");

    cfg["mobs"]["max_active"] = 12.7;
    // A fractional limit is cut, not rounded: 12.7 gives 12.
    EXPECT_EQ(mobs->max_active(), 12);
    cfg["mobs"]["max_active"] = 40;  // a live change needs no call to the manager
    EXPECT_EQ(mobs->max_active(), 40);
    cfg["mobs"]["max_active"] = "abc";
    // The bad value is reported when the limit is asked for, not when it is stored. A missing
    // limit throws as well, whereas a missing lifetime falls back to 60 s.
    EXPECT_THROW(mobs->max_active(), ConfigError);
    cfg["mobs"].erase("max_active");
    EXPECT_THROW(mobs->max_active(), ConfigError);

    cfg["mobs"]["lifetime_s"] = 90;
    EXPECT_EQ(mobs->lifetime(), 90.0);
    cfg["mobs"]["lifetime_s"] = "45.5";
    // A number written as a string is accepted and keeps its fraction.
    EXPECT_EQ(mobs->lifetime(), 45.5);
    cfg["mobs"].erase("lifetime_s");
    EXPECT_EQ(mobs->lifetime(), 60.0);
}

// The lookup goes from the kind's own entry to the common lifetime_s and then to 0. An entry of 0
// is a real value, so the warden must not fall through to 300.
TEST_F(ManagerStateTest, BossLifetimes) {
    cfg["bosses"]["lifetime_per_type"] = {{"warden", 0}, {"wither", "120"}};
    cfg["bosses"]["lifetime_s"] = 300;
    EXPECT_EQ(mobs->boss_lifetime("warden"), 0.0) << "a kind's entry wins even when it is 0";
    EXPECT_EQ(mobs->boss_lifetime("wither"), 120.0);
    EXPECT_EQ(mobs->boss_lifetime("ender_dragon"), 300.0);
    cfg["bosses"].erase("lifetime_per_type");
    cfg["bosses"].erase("lifetime_s");
    for (const char* b : {"warden", "wither", "ender_dragon"}) EXPECT_EQ(mobs->boss_lifetime(b), 0.0) << b;
}

TEST_F(ManagerStateTest, TimeOfDayAndEpoch) {
    EXPECT_EQ(hms(static_cast<double>(EPOCH)), "22:13:20");
    // The fraction is dropped: 20 + 10.9 seconds shows as 30, not 31.
    EXPECT_EQ(hms(EPOCH + 10.9), "22:13:30");
    // POSIX TZ strings count west as positive, so CET-1 is one hour ahead of UTC. tzset() makes
    // the C library pick up the change.
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(hms(static_cast<double>(EPOCH)), "23:13:20");
    // A born time plus a huge configured lifetime: shown as unknown, not converted.
    for (double t : {1e20, -1e20, 1e17, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(hms(t), "--:--:--") << t;
}

TEST_F(ManagerStateTest, BossSlots) {
    struct Case {
        const char* name;
        Json bosses;
        std::vector<std::string> tracked;
        std::string mob;
        SlotCheck want;
    };
    // Eighteen wardens fill the total while no wither is tracked, so a refusal for a wither can
    // come only from the total.
    const std::vector<std::string> eighteen(18, "warden");
    const std::vector<std::string> ten_withers(10, "wither");
    const std::vector<Case> cases = {
        {"total reached before any kind test",
         {{"max_total", 18}, {"max_per_type", {{"wither", 30}}}},
         eighteen,
         "wither",
         {false, "boss cap 18 reached"}},
        {"total written as configured",
         {{"max_total", 18.0}},
         eighteen,
         "wither",
         {false, "boss cap 18.0 reached"}},
        {"kind reached",
         {{"max_total", 18}, {"max_per_type", {{"wither", 10}}}},
         ten_withers,
         "wither",
         {false, "wither cap 10 reached"}},
        {"kind limit cut to a whole number",
         {{"max_total", 18}, {"max_per_type", {{"wither", 10.9}}}},
         ten_withers,
         "wither",
         {false, "wither cap 10 reached"}},
        {"no per-type map", {{"max_total", 18}}, ten_withers, "wither", {true, ""}},
        {"other kinds do not count",
         {{"max_total", 18}, {"max_per_type", {{"warden", 10}}}},
         ten_withers,
         "warden",
         {true, ""}},
        {"kind without entry falls back to the total",
         {{"max_total", 10}, {"max_per_type", {{"warden", 1}}}},
         std::vector<std::string>(9, "wither"),
         "wither",
         {true, ""}},
    };
    for (const auto& c : cases) {
        cfg["bosses"] = c.bosses;
        // The cases share one manager, so bosses left from the previous case would count towards
        // this one. In the last case 9 withers stay under the total of 10, and the warden limit of
        // 1 does not touch them.
        mobs->bosses().clear();
        for (const auto& m : c.tracked) mobs->bosses().put({mobs->new_uid(), m, "boss", 0.0, 0.0});
        const SlotCheck got = mobs->boss_slot_free(c.mob);
        EXPECT_EQ(got.free, c.want.free) << c.name;
        EXPECT_EQ(got.reason, c.want.reason) << c.name;
    }
    EXPECT_TRUE(take_commands().empty());
}

TEST_F(ManagerStateTest, FreezeHoldsEveryTrackedAge) {
    mobs->regular().put({uid(1), "zombie", "reg", 1000.0, WALL_START});
    mobs->bosses().put({uid(2), "wither", "boss", 1000.0, WALL_START});

    mobs->set_frozen(false);  // never frozen: nothing happens
    EXPECT_TRUE(cap.messages().empty());

    // Repeating the frozen state must neither log again nor restart the hold. If it did,
    // frozen_since() would be 1040 instead of 1000.
    for (int i = 0; i < 3; ++i) {
        mobs->set_frozen(true);
        advance(20);
    }
    EXPECT_EQ(messages(Level::WARNING),
              std::vector<std::string>{
                  "World is frozen (/tick freeze): viewer mob and boss lifetimes are on hold"});
    EXPECT_EQ(mobs->frozen_since(), 1000.0);

    // While frozen neither the clean-up nor the sweep sends anything, whatever the ages.
    advance(1000);
    // Empties the queue so that the check below sees only what the clean-up and the sweep send.
    server.clear_commands();
    run(mobs->cleanup_tick());
    run(mobs->sweep_leftovers());
    EXPECT_TRUE(take_commands().empty());
    EXPECT_EQ(mobs->regular().size(), 1u);

    mobs->set_frozen(false);
    EXPECT_TRUE(cap.contains(Level::WARNING, "World unfrozen after 1060s: lifetimes continue"));
    EXPECT_FALSE(mobs->frozen_since());
    EXPECT_EQ(mobs->frozen_total(), 1060.0);
    // The hold lasted 3 * 20 + 1000 = 1060 s, and each spawn time moves forward by that much: 1000
    // + 1060 = 2060. The age is therefore the same as when the freeze began.
    EXPECT_EQ(mobs->regular().front().spawned, 2060.0);
    EXPECT_EQ(mobs->bosses().front().spawned, 2060.0);

    mobs->set_frozen(true);
    advance(60);
    mobs->set_frozen(false);
    EXPECT_TRUE(cap.contains(Level::WARNING, "World unfrozen after 60s: lifetimes continue"));
    // The second hold adds only its own 60 s to the 1060 s already counted.
    EXPECT_EQ(mobs->frozen_total(), 1120.0);
}

}  // namespace
}  // namespace ostrel::testing
