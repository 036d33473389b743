// The Parkour controller's frame, its notes ring and the punch bar, against the simulated server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>

#include "kept_file_rows.hpp"
#include "ostrel/parkour/run.hpp"
#include "ostrel/server/rcon.hpp"
#include "parkour_fixture.hpp"

namespace ostrel::parkour {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::read_file;
using testing::write_file;

class ParkourAppTest : public testing::ParkourTest {
protected:
    // The server goes offline while it carries out the first command beginning with `prefix`:
    // that reply is never sent and no reconnection succeeds until the test puts it online again.
    void go_offline_at(const std::string& prefix) {
        auto fired = std::make_shared<std::atomic<bool>>(false);
        server.on_prefix(prefix, [this, fired](const std::string&, MockWorldState&) {
            if (!fired->exchange(true)) server.set_online(false);
            return std::string();
        });
    }
};

TEST_F(ParkourAppTest, ConstructionAsOneTable) {
    for (const Json& map : {Json(), Json(""), Json("pp9")}) {
        SCOPED_TRACE(map.dump());
        if (map.is_null())
            cfg["parkour"].erase("map");
        else
            cfg["parkour"]["map"] = map;
        ParkourApp& a = make_app();
        EXPECT_EQ(a.map_id, "pp3");
        EXPECT_EQ(a.map_name, "Parkour Paradise 3");
        EXPECT_EQ(a.run_file, root() / "state" / "parkour" / "parkour_run.json");
        EXPECT_EQ(a.levels, 100);
        EXPECT_EQ(a.mode_id(), "");
    }
    use_dropper("dropper_short");
    ParkourApp& d = make_app();
    EXPECT_EQ(d.map_id, "dropper_short");
    EXPECT_EQ(d.run_file, root() / "state" / "dropper" / "parkour_run_dropper_short.json");
    EXPECT_EQ(d.levels, 100);
}

TEST_F(ParkourAppTest, TheSavedCountdownGoesOn) {
    write_file(
        state_dir() / "parkour_run.json",
        R"({"level": 7, "reset": {"viewer": "anna", "gift": "Rose", "test": false, "total": 30, "remaining": 25, "started": 1700000000.5}})");
    ParkourApp& a = make_app();
    EXPECT_EQ(a.level(), 7);
    ASSERT_TRUE(a.reset);
    EXPECT_EQ(a.reset->remaining, 25.0);
    EXPECT_EQ(a.reset->viewer, "anna");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ParkourAppTest, AnOldQueueIsDroppedAndSavedAtOnce) {
    write_file(state_dir() / "parkour_run.json", R"({"level": 3, "queue": [{}, {}, {}]})");
    make_app();
    EXPECT_THAT(log.lines(),
                ElementsAre("WARNING 3 RESET(s) queued by an older version were dropped (only one "
                            "countdown at a time now)"));
    const Json saved = parse_json(read_file(state_dir() / "parkour_run.json"));
    EXPECT_EQ(saved["queue"], Json::array());
    EXPECT_EQ(saved["level"], 3);

    // A save that cannot write ends the construction.
    write_file(state_dir() / "parkour_run.json", R"({"queue": [1]})");
    fs::create_directories(state_dir() / "parkour_run.tmp");
    EXPECT_THROW(make_app(), std::exception);
}

// A damaged run file (a streamer at level 57, cut in the middle) goes aside as a numbered copy
// before anything is saved. When no copy can be made it stays where it is, and no save, the
// shut-down's included, writes over it until one can.
TEST_F(ParkourAppTest, ADamagedRunFileIsKeptBeforeTheFirstSave) {
    const fs::path file = state_dir() / "parkour_run.json";
    testing::check_damaged_file_is_kept({
        .file = file,
        .damaged = R"({"level": 57, "completed": false, "be)",
        .why = "Unterminated string starting at: line 1 column 35",
        .instead = "a fresh run",
        .reset =
            [&] {
                app.reset();
                fs::remove_all(state_dir());
                fs::create_directories(state_dir());
            },
        .make = [&] { EXPECT_EQ(make_app().level(), 0); },
        .save = [&] { app->save_run(); },
        .log = &log,
        .refused =
            [&] {
                run(app->shutdown());
                const auto lines = log.take();
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_TRUE(
                    lines[0].starts_with("ERROR Could not save the parkour run: no copy of " + file.string()))
                    << lines[0];
            },
    });
}

TEST_F(ParkourAppTest, PkIsTheRunningSection) {
    ParkourApp& a = make_app();
    cfg["parkour"]["punch_bar"] = true;
    EXPECT_EQ(a.pk()["punch_bar"], true);
    EXPECT_EQ(&a.pk(), &cfg["parkour"]);
}

TEST_F(ParkourAppTest, TheRingKeepsTwentyNotes) {
    ParkourApp& a = make_app();
    for (int i = 1; i <= 21; ++i) {
        a.note("note " + std::to_string(i));
        clock.advance(0.5);
    }
    ASSERT_EQ(a.notes().size(), 20u);
    EXPECT_EQ(a.notes().front().id, 2);
    EXPECT_EQ(a.notes().back(), (Note{21, "note 21", "white", clock.wall() - 0.5}));
    EXPECT_TRUE(server.commands().empty());
}

TEST_F(ParkourAppTest, NotifyAsOneTable) {
    // No player: the note only.
    ParkourApp& a = make_app();
    run(a.notify("+2 LEVELS", "green"));
    EXPECT_EQ(a.notes().size(), 1u);
    EXPECT_TRUE(take_commands().empty());

    // With the plugin.
    ParkourApp& b = connected_app();
    take_commands();
    run(b.notify("+2 LEVELS", "green"));
    EXPECT_THAT(take_commands(), ElementsAre("vlpk note Steve green +2 LEVELS"));

    // A plugin too old for notes: the action-bar title too.
    with_plugin([](mock_parkour::ParkourPlugin& p) { p.old = true; });
    run(b.notify("+2 LEVELS", "green"));
    EXPECT_THAT(
        take_commands(),
        ElementsAre("vlpk note Steve green +2 LEVELS",
                    R"(title Steve actionbar {"text": "+2 LEVELS", "color": "green", "bold": true})"));

    // The connection dropped mid-send: the note is in the ring, the error reaches the caller.
    go_offline_at("vlpk note ");
    EXPECT_THROW(run(b.notify("PUNCH 2", "red")), RconError);
    EXPECT_EQ(b.notes().back().text, "PUNCH 2");
}

TEST(ParkourAppLevelText, Texts) {
    EXPECT_EQ(ParkourApp::level_text(1), "+1 LEVEL");
    EXPECT_EQ(ParkourApp::level_text(-1), "-1 LEVEL");
    EXPECT_EQ(ParkourApp::level_text(5), "+5 LEVELS");
    EXPECT_EQ(ParkourApp::level_text(-10), "-10 LEVELS");
}

TEST_F(ParkourAppTest, PunchBarWantedAsOneTable) {
    struct Case {
        std::string map;
        Json punch_bar;  // null: not set
        bool want;
    };
    for (const Case& c : {Case{"dropper", nullptr, true}, Case{"dropper_short", nullptr, true},
                          Case{"dropper", false, false}, Case{"dropper", 0, false},
                          Case{"pp3", nullptr, false}, Case{"pp3", true, true}, Case{"pp3", "", false}}) {
        SCOPED_TRACE(c.map + " " + c.punch_bar.dump());
        cfg["parkour"]["map"] = c.map;
        cfg["parkour"].erase("punch_bar");
        ParkourApp& a = make_app();
        if (!c.punch_bar.is_null()) cfg["parkour"]["punch_bar"] = c.punch_bar;
        EXPECT_EQ(a.punch_bar_wanted(), c.want);
    }
}

TEST_F(ParkourAppTest, PunchBarWithThePlugin) {
    use_dropper();
    ParkourApp& a = connected_app();
    take_commands();
    run(a.sync_punch_bar());
    EXPECT_THAT(take_commands(), ElementsAre("vlpk punchbar on", "bossbar remove velmora:punches"));
    EXPECT_THAT(log.take(), ElementsAre("INFO Top of the screen: PUNCHES ON"));
    for (int call = 2; call <= 9; ++call) run(a.sync_punch_bar());
    EXPECT_TRUE(take_commands().empty());
    run(a.sync_punch_bar());  // the 10th
    EXPECT_THAT(take_commands(), ElementsAre("vlpk punchbar on"));
    run(a.sync_punch_bar(true));  // forced: the 11th
    EXPECT_THAT(take_commands(), ElementsAre("vlpk punchbar on"));
    for (int call = 12; call <= 19; ++call) run(a.sync_punch_bar());
    EXPECT_TRUE(take_commands().empty());
    run(a.sync_punch_bar());  // the 20th
    EXPECT_THAT(take_commands(), ElementsAre("vlpk punchbar on"));
    EXPECT_TRUE(log.take().empty());

    a.run.punches_off = true;
    run(a.sync_punch_bar(true));
    EXPECT_THAT(take_commands(), ElementsAre("vlpk punchbar off"));
    EXPECT_THAT(log.take(), ElementsAre("INFO Top of the screen: PUNCHES OFF"));

    // Another player joins and becomes the target.
    server.world().remove_player(testing::STEVE);
    server.world().add_player("Alex");
    run(mc->resolve_player(""));
    take_commands();
    run(a.sync_punch_bar());
    EXPECT_THAT(take_commands(), ElementsAre("vlpk punchbar off"));
    EXPECT_THAT(log.take(), ElementsAre("INFO Top of the screen: PUNCHES OFF"));
}

TEST_F(ParkourAppTest, PunchBarHiddenOnAParkourMap) {
    ParkourApp& a = connected_app();
    take_commands();
    run(a.sync_punch_bar());
    EXPECT_THAT(take_commands(), ElementsAre("vlpk punchbar hide", "bossbar remove velmora:punches"));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ParkourAppTest, PunchBarFallBackAsOneTable) {
    with_plugin([](mock_parkour::ParkourPlugin& p) { p.old = true; });
    const std::vector<std::string> sets_on = {
        R"(bossbar set velmora:punches name {"text": "PUNCHES: ON", "color": "green", "bold": true})",
        "bossbar set velmora:punches color green",
        "bossbar set velmora:punches style progress",
        "bossbar set velmora:punches max 1",
        "bossbar set velmora:punches value 1",
        "bossbar set velmora:punches players @a",
        "bossbar set velmora:punches visible true"};

    // Not wanted, nothing shown before: no remove, the hidden state recorded.
    ParkourApp& hidden = connected_app();
    take_commands();
    run(hidden.sync_punch_bar());
    EXPECT_THAT(take_commands(), ElementsAre("vlpk punchbar hide"));
    EXPECT_EQ(hidden._punch_bar_sent, (ParkourApp::BarState{false, false, "Steve"}));

    // Wanted, no bar on the server: made, then set up; the bar reads PUNCHES: ON in green.
    use_dropper();
    ParkourApp& a = connected_app();
    take_commands();
    run(a.sync_punch_bar());
    std::vector<std::string> want = {
        "vlpk punchbar on", "bossbar get velmora:punches visible",
        R"(bossbar add velmora:punches {"text": "PUNCHES: ON", "color": "green", "bold": true})"};
    want.insert(want.end(), sets_on.begin(), sets_on.end());
    EXPECT_EQ(take_commands(), want);
    with_plugin([](mock_parkour::ParkourPlugin& p) {
        const auto& bar = p.bars.at("velmora:punches");
        EXPECT_THAT(bar.name, ::testing::HasSubstr("PUNCHES: ON"));
        EXPECT_EQ(bar.color, "green");
        EXPECT_TRUE(bar.visible);
    });
    EXPECT_THAT(log.take(), ElementsAre("INFO Top of the screen: PUNCHES ON"));

    // The bar already there: the probe and the seven sets.
    run(a.sync_punch_bar(true));
    want = {"vlpk punchbar on", "bossbar get velmora:punches visible"};
    want.insert(want.end(), sets_on.begin(), sets_on.end());
    EXPECT_EQ(take_commands(), want);

    // Punches off: red.
    a.run.punches_off = true;
    run(a.sync_punch_bar(true));
    const auto off = take_commands();
    EXPECT_EQ(off[2],
              R"(bossbar set velmora:punches name {"text": "PUNCHES: OFF", "color": "red", "bold": true})");
    EXPECT_EQ(off[3], "bossbar set velmora:punches color red");

    // The connection lost during the sets: nothing recorded, so the next call sends again.
    a.run.punches_off = false;
    const auto before = a._punch_bar_sent;
    go_offline_at("bossbar set velmora:punches max");
    EXPECT_THROW(run(a.sync_punch_bar()), RconError);
    EXPECT_EQ(a._punch_bar_sent, before);
    server.set_online(true);
    take_commands();
    run(a.sync_punch_bar());
    EXPECT_FALSE(take_commands().empty());
}

}  // namespace
}  // namespace ostrel::parkour
