// The Block Destruction controller's core: construction, settings, chat votes, pause reasons,
// start, the title rule, the pause-menu detection and the summary.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "block_app_fixture.hpp"
#include "ostrel/blocks/block_list.hpp"
#include "ostrel/blocks/menuwatch.hpp"
#include "ostrel/platform/desktop.hpp"

namespace ostrel::blocks {
namespace {

using testing::ALEX;
using testing::BlockAppTest;
using Strings = std::vector<std::string>;

// Checks how a BlockApp is built from its settings and block list, how it counts chat votes, and
// which reasons pause its rounds. A test writes to the fixture's settings section or state folder,
// makes an app or calls apply_settings, and then reads the public state. The block list is read at
// construction, so the cases that vary it need a new app each. PauseTest adds ways to lose the
// server and to report the player dead. The last test checks upper_name alone, with no app.
void write_file(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST_F(BlockAppTest, ConstructionReadsTheVotableListOnce) {
    struct Case {
        const char* what;
        std::optional<std::string> file;
        Strings want;
    };
    // A file that is missing, empty, malformed or of the wrong shape gives an empty list and no
    // exception. Within an array, entries that are not strings are skipped: ["stone", 5] keeps
    // just stone.
    const Case cases[] = {
        {"no file", std::nullopt, {}},
        {"two ids", R"(["stone", "dirt"])", {"stone", "dirt"}},
        {"not JSON", "stone, dirt", {}},
        {"an object", R"({"a": "stone"})", {}},
        {"empty", "", {}},
        {"a number among the ids", R"(["stone", 5])", {"stone"}},
        {"not UTF-8", "[\"st\xff\"]", {}},
    };
    for (const auto& c : cases) {
        // The previous row left a file behind, so it has to go first or the "no file" case would
        // read it.
        std::filesystem::remove(state / "block_types.json");
        if (c.file) write_file(state / "block_types.json", *c.file);
        BlockApp& b = make_block_app();
        EXPECT_EQ(b.vanilla(), c.want) << c.what;
        EXPECT_EQ(*b.block_types()->get(), c.want) << c.what;
        // A different, valid list is put in place before the settings change. If apply_settings
        // read the file, gravel would turn up here.
        write_file(state / "block_types.json", R"(["gravel"])");
        b.apply_settings();
        EXPECT_EQ(b.vanilla(), c.want) << c.what << ": a settings change reads no file";
    }
    // Bad files are passed over without an info line or a warning, and construction sends nothing
    // to the server.
    EXPECT_TRUE(server.commands().empty());
    EXPECT_TRUE(app_messages(log::Level::INFO).empty());
    EXPECT_TRUE(app_messages(log::Level::WARNING).empty());
}

TEST_F(BlockAppTest, RoundLengthIsANumberWithinBounds) {
    // Numbers are held between 5 and 3600 s, so 0 and -3 become 5 and 100000 becomes 3600.
    // Anything that is not a number gives the default of 60, and true counts as such, not as 1.
    const std::pair<Json, double> cases[] = {
        {90, 90.0}, {0, 5.0}, {-3, 5.0}, {100000, 3600.0}, {"abc", 60.0}, {nullptr, 60.0}, {true, 60.0},
    };
    for (const auto& [value, want] : cases) {
        section()["round_s"] = value;
        BlockApp& b = make_block_app();
        EXPECT_EQ(b.round_clock().duration, want) << value.dump();
        EXPECT_EQ(b.round_clock().remaining, want) << value.dump();
    }
}

TEST_F(BlockAppTest, ChatComments) {
    BlockApp& b = connected_block_app(false);
    // A tick with no reasons leaves the clock running. The ASSERT stops the test here if it is
    // paused, since the vote counts below would then mean nothing.
    b.round_clock().tick(0.1, b.pause_reasons());
    ASSERT_FALSE(b.round_clock().paused());

    b.on_comment("v1", "anna", "stone");
    EXPECT_EQ(b.stats().comments, 1);
    EXPECT_EQ(b.stats().votes, 1);
    EXPECT_EQ(b.bstats()["votes"], 1);
    // One viewer may vote repeatedly within a round: five votes from v2 and one from v1 make 6.
    // Capitals and the exclamation mark do not prevent the match.
    for (int i = 0; i < 5; ++i) b.on_comment("v2", "ben", "Stone!");
    EXPECT_EQ(b.round_clock().counts.get("stone"), 6);
    // Chat that names no block is a comment but not a vote, so comments go to 7 and votes stay at
    // 6.
    b.on_comment("v1", "anna", "hello");
    EXPECT_EQ(b.stats().comments, 7);
    EXPECT_EQ(b.stats().votes, 6);

    // While worlds are switched the comment is counted, but it does not get as far as the clock,
    // so ignored_paused stays 0. With the clock itself paused, below, the same comment is turned
    // away there and ignored_paused becomes 1.
    b.set_switching(true);
    b.on_comment("v1", "anna", "stone");
    EXPECT_EQ(b.stats().comments, 8);
    EXPECT_EQ(b.stats().votes, 6);
    EXPECT_EQ(b.round_clock().ignored_paused, 0);
    b.set_switching(false);

    b.round_clock().tick(0.1, {"paused"});
    b.on_comment("v1", "anna", "stone");
    EXPECT_EQ(b.stats().comments, 9);
    EXPECT_EQ(b.stats().votes, 6);
    EXPECT_EQ(b.bstats()["votes"], 6);
    EXPECT_EQ(b.round_clock().ignored_paused, 1);
}

class PauseTest : public BlockAppTest {
public:
    // Takes the mock down and sends a command that fails, because the client keeps its online
    // state until a call shows otherwise.
    void go_offline() {
        server.set_online(false);
        EXPECT_THROW(run(mc->cmd("list")), RconError);
        ASSERT_FALSE(mc->online());
    }
    void set_dead(BlockApp& b, bool dead) {
        // The position loop's report, as it leaves it.
        const_cast<Json&>(b.where()) =
            Json{{"world", "w"}, {"cx", 0}, {"cz", 0}, {"env", "e"}, {"dead", dead}};
    }
};

TEST_F(PauseTest, Reasons) {
    BlockApp& b = connected_block_app(true);
    EXPECT_EQ(b.pause_reasons(), Strings{"TikTok not connected"});
    b.set_test_mode_for_tests(true);
    EXPECT_TRUE(b.pause_reasons().empty());
    b.set_test_mode_for_tests(false);

    // Everything at once but the player rows.
    b.set_timer_paused(true);
    // Two separate switches: set_timer_paused gives "paused" for the countdown, set_paused gives
    // "interactions paused".
    b.set_paused(true);
    b.set_switching(true);
    b.set_menu_open_for_tests(true);
    b.nuke().running = true;
    go_offline();
    // The vectors are compared element by element, so the order of the reasons is checked along
    // with their presence.
    EXPECT_EQ(b.pause_reasons(),
              (Strings{"paused", "Minecraft menu open", "interactions paused", "TikTok not connected",
                       "Minecraft server offline", "switching worlds", "nuke running"}));
    b.set_test_mode_for_tests(true);
    // Seven reasons less the TikTok one leave six; a test round does not lift the others.
    EXPECT_EQ(b.pause_reasons().size(), 6u) << "a test round drops TikTok not connected";
}

TEST_F(PauseTest, PlayerRowsExcludeEachOther) {
    // The dead report is set once and the test does not withdraw it. It still gives way to "no
    // player online", and that in turn to the offline server, so one cause shows up as one reason.
    BlockApp& b = connected_block_app(false);
    set_dead(b, true);
    EXPECT_EQ(b.pause_reasons(), Strings{"you're dead"});
    section()["pause_on_death"] = false;
    b.apply_settings();
    EXPECT_TRUE(b.pause_reasons().empty());
    section()["pause_on_death"] = true;
    b.apply_settings();
    server.world().remove_player(ALEX);
    run(mc->resolve_player(""));
    EXPECT_EQ(b.pause_reasons(), Strings{"no player online"});
    go_offline();
    EXPECT_EQ(b.pause_reasons(), Strings{"Minecraft server offline"});
}

TEST_F(BlockAppTest, ApplySettings) {
    BlockApp& b = connected_block_app(false);
    // Half of the 60 s round is left. After the change to 120 s half is still left, 60 of 120, so
    // a new length neither ends the round nor starts it over.
    b.round_clock().remaining = 30.0;
    section()["match_mode"] = "contains";
    section()["round_s"] = 120;
    section()["pause_on_focus_loss"] = false;
    // Written after construction, so the list must still be empty below although the file now
    // holds an id.
    write_file(state / "block_types.json", R"(["gravel"])");
    b.apply_settings();
    EXPECT_EQ(b.block_matcher().match("stone please"), "stone");
    EXPECT_EQ(b.round_clock().duration, 120.0);
    EXPECT_EQ(b.round_clock().remaining, 60.0);
    EXPECT_FALSE(b.menu().focus_loss);
    EXPECT_EQ(b.lucky_sent(), std::nullopt);
    EXPECT_TRUE(b.vanilla().empty());
    // The lower bound of 5 s holds for a changed setting just as it does at construction.
    section()["round_s"] = 0;
    b.apply_settings();
    EXPECT_EQ(b.round_clock().duration, 5.0);
}

TEST_F(BlockAppTest, StartAddsTheTwoLoopsAndShutdownEndsThem) {
    make_block_app();
    start_app();
    const auto& tasks = app->tasks();
    ASSERT_GE(tasks.size(), 9u);
    EXPECT_EQ(tasks.size(), 9u);  // Survival's seven (no pool here), where_loop, menu_loop
    // Shutdown is run to its end before the tasks are looked at; a loop that ignored it would show
    // up as not done.
    run(app->shutdown(false));
    started = false;
    for (const auto& t : tasks) EXPECT_TRUE(t.done());
}

TEST(UpperNameTest, Table) {
    // Letters are raised first and characters outside ASCII dropped afterwards, as the sharp s
    // shows: it becomes SS and survives, while the accented e is lost. Underscores go too, but
    // spaces, digits and punctuation stay. The literal is split after \x9F because a hex escape
    // takes in every hex digit that follows, and the "e" is one.
    const std::pair<const char*, const char*> cases[] = {
        {"oak_log", "OAKLOG"},
        {"Caf\xC3\xA9 au lait", "CAF AU LAIT"},
        {"stra\xC3\x9F"
         "e",
         "STRASSE"},
        {"\xE3\x81\x82\xE3\x81\x84", ""},
        {"it's 3+4?", "IT'S 3+4?"},
        {"Diamond Ore", "DIAMOND ORE"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(upper_name(in), want) << in;
}

}  // namespace
}  // namespace ostrel::blocks
