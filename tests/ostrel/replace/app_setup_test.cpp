// The Chunk Replacement controller's set-up: its block list file, the plugin-ready step, the pause
// reasons, the settings reload and the simulated chat vote.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "ostrel/replace/matcher.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/util/files.hpp"
#include "replace_app_fixture.hpp"

namespace ostrel::testing {
namespace {

using replace::BlackHole;

// Checks how a ReplaceApp gets its list of votable blocks and what holds or keeps its round.
// Construction reads replace_blocks.json from the state folder; on_plugin_ready then enables the
// plugin, pages through its materials, replaces the list in memory, rebuilds the matcher and
// stores the file. Most tests await that step directly with scripted replies, while the last two
// let the started app's position loop run it on a manual clock. A block file meant for
// construction has to be written before the app is made.
void write(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::string file_text(const std::filesystem::path& p) { return read_text(p); }

TEST_F(ReplaceAppTest, ConstructionReadsOnlyItsOwnBlockList) {
    struct Case {
        const char* file;  // nullptr: no file
        std::size_t vanilla;
        std::size_t types;
    };
    // Without a usable file the app's own list is empty, yet the matcher still knows 93 types, so
    // chat can vote before the plugin has answered. A file that is not JSON counts as no file, and
    // a valid one replaces the fallback entirely.
    const Case cases[] = {{nullptr, 0, 93}, {R"(["stone", "dirt"])", 2, 2}, {"not json", 0, 93}};
    // Block Destruction's own list in the same folder is never read.
    write(state / "block_types.json", R"(["gold_block"])");
    for (const auto& c : cases) {
        // The passes share one state folder, so the previous pass's file has to go before the "no
        // file" state can be tested.
        std::filesystem::remove(state / "replace_blocks.json");
        if (c.file) write(state / "replace_blocks.json", c.file);
        auto& r = make_replace_app();
        // The fallback text is needed because the file name pointer may be null, which must not be
        // streamed.
        EXPECT_EQ(r.vanilla().size(), c.vanilla) << (c.file ? c.file : "none");
        EXPECT_EQ(r.block_matcher().type_count(), c.types) << (c.file ? c.file : "none");
        EXPECT_EQ(r.block_types()->get()->size(), c.vanilla);
        EXPECT_EQ(r.replacing(), nullptr);
        EXPECT_TRUE(r.bh().is_null());
        EXPECT_EQ(r.bh_state(), BlackHole::idle);
        // Pins the names and the order of the counters as well as their zero start.
        EXPECT_EQ(r.bstats().dump(), R"({"rounds":0,"empty":0,"removed":0,"replaced":0,"votes":0,)"
                                     R"("superseded":0,"premium":0})");
        EXPECT_EQ(r.lucky_sent(), "-");
        EXPECT_EQ(r.mode_id(), "replace");
    }
    // Building the app sends nothing to the server, not even the enable command.
    EXPECT_TRUE(server.commands().empty());
}

TEST_F(ReplaceAppTest, PluginReadyStepEnablesOnceAndPagesTheMaterialList) {
    auto& r = connected_replace_app();
    server.clear_commands();
    run(r.on_plugin_ready());
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"ttblocks enable", "ttblocks rmaterials 0",
                                                           "ttblocks rmaterials 1"}));
    EXPECT_EQ(r.vanilla().size(), 102u);  // the mock's 108 less the six premium ids
    EXPECT_EQ(r.block_types()->get()->size(), 102u);
    // The list holds 102 ids but the line says 93: it gives the number of types that can be voted,
    // not the length of the stored list.
    EXPECT_TRUE(
        logged(log::Level::INFO,
               "Chunk Replacement: 93 Minecraft block types can be voted in chat (premium ones excluded)"));
    const Json stored = parse_json(file_text(state / "replace_blocks.json"));
    EXPECT_EQ(stored.size(), 102u);
    // The second run must not enable the plugin again, but it does read both pages anew.
    server.clear_commands();
    run(r.on_plugin_ready());
    EXPECT_EQ(commands_with("ttblocks enable").size(), 0u);
    EXPECT_EQ(commands_with("ttblocks rmaterials").size(), 2u);
}

TEST_F(ReplaceAppTest, ScriptedMaterialPages) {
    // The program's plugin file is there: a restart brings it to the server.
    write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
    auto& r = connected_replace_app();
    server.set_reply("ttblocks enable", "ENABLED");

    // Two pages, a premium id dropped after the paging, a capital dropped while reading.
    server.set_reply("ttblocks rmaterials 0", "RMATERIALS page=0 pages=2 total=4 stone,dirt,Lava");
    server.set_reply("ttblocks rmaterials 1", "RMATERIALS page=1 pages=2 total=4 lava,sand");
    run(r.on_plugin_ready());
    // Of the five names on the two pages "Lava" fails on its capital and "lava" is premium, which
    // leaves three. The total=4 in the replies plays no part in this.
    EXPECT_EQ(file_text(state / "replace_blocks.json"), R"(["stone", "dirt", "sand"])");
    EXPECT_TRUE(
        logged(log::Level::INFO,
               "Chunk Replacement: 3 Minecraft block types can be voted in chat (premium ones excluded)"));
    // The matcher was rebuilt from the new list.
    EXPECT_EQ(r.block_matcher().match("sand"), "sand");

    // Three pages: 0, 1, 2 and no more.
    server.clear_commands();
    // The pages field says how many pages to ask for, counted from 0, so 3 means pages 0, 1 and 2.
    server.set_reply("ttblocks rmaterials 0", "RMATERIALS page=0 pages=3 total=3 stone");
    server.set_reply("ttblocks rmaterials 1", "RMATERIALS page=1 pages=3 total=3 dirt");
    server.set_reply("ttblocks rmaterials 2", "RMATERIALS page=2 pages=3 total=3 gravel");
    run(r.on_plugin_ready());
    EXPECT_EQ(commands_with("ttblocks rmaterials"),
              (std::vector<std::string>{"ttblocks rmaterials 0", "ttblocks rmaterials 1",
                                        "ttblocks rmaterials 2"}));
    EXPECT_EQ(r.vanilla(), (std::vector<std::string>{"stone", "dirt", "gravel"}));

    // An empty list: one command, no file, no line, the list and the matcher kept.
    server.clear_replies();
    server.clear_commands();
    cap.clear();
    std::filesystem::remove(state / "replace_blocks.json");
    // The address is compared afterwards: an empty list must not lead to a new matcher.
    const auto* matcher = &r.block_matcher();
    server.set_reply("ttblocks rmaterials 0", "RMATERIALS page=0 pages=1 total=0");
    run(r.on_plugin_ready());
    EXPECT_EQ(commands_with("ttblocks rmaterials").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(state / "replace_blocks.json"));
    EXPECT_TRUE(app_messages(log::Level::INFO).empty());
    EXPECT_EQ(&r.block_matcher(), matcher);
    EXPECT_EQ(r.vanilla(), (std::vector<std::string>{"stone", "dirt", "gravel"}));

    // Pieces that are not ids go; repeats stay, in the file too.
    server.set_reply("ttblocks rmaterials 0",
                     "RMATERIALS page=0 pages=1 total=9 stone, dirt,Dirt,minecraft:sand,," +
                         std::string(65, 'a') + ",stone,ice\nmore,lines");
    run(r.on_plugin_ready());
    EXPECT_EQ(file_text(state / "replace_blocks.json"), R"(["stone", "stone", "ice"])");

    // Page 0 read, page 1 refused: the 1.13 line, plugin_ok false, page 0 stored.
    server.set_reply("ttblocks rmaterials 0", "RMATERIALS page=0 pages=2 total=2 mud");
    server.set_reply("ttblocks rmaterials 1", "ERR broken");
    run(r.on_plugin_ready());
    EXPECT_EQ(r.plugin_ok(), false);
    // A refusal half-way does not discard what was read: the list is now page 0 alone.
    EXPECT_EQ(r.vanilla(), std::vector<std::string>{"mud"});
    EXPECT_TRUE(
        logged(log::Level::ERROR,
               "Chunk Replacement needs the Felnor plugin 1.13 on this server: restart the Minecraft server "
               "once (Velmora updates it when the server is stopped)"));

    // Any other reply ends the paging without a line.
    cap.clear();
    server.set_reply("ttblocks rmaterials 0", "OK whatever");
    // A new app, since plugin_ok of the old one is already false and this reply is expected to
    // leave it unset.
    auto& fresh = make_replace_app();
    run(fresh.on_plugin_ready());
    EXPECT_EQ(fresh.plugin_ok(), std::nullopt);
    EXPECT_TRUE(app_messages(log::Level::ERROR).empty());
}

TEST_F(ReplaceAppTest, AnOldPluginsLineRepeatsAtMostOnceAMinute) {
    // The program's plugin file is there: a restart brings it to the server.
    write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
    auto& r = connected_replace_app();
    // Written after the app was made, so it is not loaded: the list is still empty after all the
    // failed steps below.
    write(state / "replace_blocks.json", R"(["stone"])");
    world([](MockWorldState& w) { w.plugin_minor = 11; });
    const std::string line =
        "Chunk Replacement needs the Felnor plugin 1.13 on this server: restart the Minecraft server once "
        "(Velmora updates it when the server is stopped)";
    auto count_line = [&] {
        std::size_t n = 0;
        // Compared as a whole, so a shorter or changed version of the line would not be counted.
        for (const auto& m : app_messages(log::Level::ERROR)) n += m == line ? 1 : 0;
        return n;
    };
    // Four steps at 0, 0.5, 1 and 1.5 s all meet the old plugin, but one line is logged.
    for (int i = 0; i < 4; ++i) {  // the position loop's steps over two seconds
        run(r.on_plugin_ready());
        advance(0.5);
    }
    EXPECT_EQ(count_line(), 1u);
    EXPECT_EQ(r.plugin_ok(), false);
    // The clock now stands 62 s after the first line, past the minute, so the next failure may log
    // again.
    advance(60.0);
    run(r.on_plugin_ready());
    EXPECT_EQ(count_line(), 2u);
    EXPECT_TRUE(r.vanilla().empty());

    world([](MockWorldState& w) { w.plugin_minor = 13; });
    run(r.on_plugin_ready());
    EXPECT_EQ(r.vanilla().size(), 102u);
    // No time has passed since the second line. It is the successful read in between that lets the
    // third one through at once.
    world([](MockWorldState& w) { w.plugin_minor = 11; });
    run(r.on_plugin_ready());
    EXPECT_EQ(count_line(), 3u);  // the gate was reset by the list that was read
}

TEST_F(ReplaceAppTest, ConnectionAndFileFailuresOfThePluginReadyStep) {
    auto& r = connected_replace_app();
    server.clear_commands();
    drop_replies("ttblocks enable");
    // Enabling comes first, and its failure ends the step before a page is asked for. enabled_sent
    // stays false, so the next run tries again.
    EXPECT_THROW(run(r.on_plugin_ready()), RconError);
    EXPECT_EQ(commands_with("ttblocks rmaterials").size(), 0u);
    EXPECT_FALSE(r.enabled_sent());
    // Takes the place of the dropped reply, so that enabling succeeds this time.
    server.on_prefix("ttblocks enable",
                     [](const std::string&, MockWorldState&) { return std::string("ENABLED"); });
    // The lost reply also cost the connection, which has to be made again before the step can run.
    EXPECT_TRUE(run(mc->try_connect()));
    server.clear_commands();
    // A folder with the file's name stands in the way of the write.
    std::filesystem::create_directories(state / "replace_blocks.json");  // the write fails
    cap.clear();
    run(r.on_plugin_ready());
    EXPECT_EQ(server.commands().front(), "ttblocks enable");
    // The list is used from memory even though it could not be stored, and the failed write is not
    // reported as an error or a warning.
    EXPECT_EQ(r.vanilla().size(), 102u);
    EXPECT_TRUE(app_messages(log::Level::ERROR).empty());
    EXPECT_TRUE(app_messages(log::Level::WARNING).empty());
}

TEST_F(ReplaceAppTest, PauseReasons) {
    auto& r = connected_replace_app(false);
    EXPECT_TRUE(r.pause_reasons().empty());
    r.set_menu_open_for_tests(true);
    EXPECT_EQ(r.pause_reasons(), std::vector<std::string>{"Minecraft menu open"});
    // A test round ignores the open menu; the reason is still set and merely not reported.
    r.set_test_mode_for_tests(true);
    EXPECT_TRUE(r.pause_reasons().empty());
    r.set_test_mode_for_tests(false);
    r.set_menu_open_for_tests(false);

    server.set_online(false);
    // A command has to fail before the reasons are read, so that the client has met the lost
    // connection.
    EXPECT_THROW(run(mc->cmd("list")), RconError);
    r.set_bh_for_tests(BlackHole::running);
    // The order matters to the comparison: the offline server comes before the Black Hole.
    EXPECT_EQ(r.pause_reasons(), (std::vector<std::string>{"Minecraft server offline", "Black Hole"}));
    r.set_bh_for_tests(BlackHole::consumed);
    EXPECT_EQ(r.pause_reasons().back(), "world consumed - switch world");
}

TEST_F(ReplaceAppTest, SettingsReloadKeepsTheRoundAndRebuildsTheMatcher) {
    write(state / "replace_blocks.json", R"(["stone", "water", "dirt"])");
    auto& r = make_replace_app(false);
    // The clock is ticked directly with no pause reasons: zero seconds before the votes and two
    // after them, so that there is a countdown in progress to preserve.
    r.round_clock().tick(0.0, {});
    r.on_comment("u1", "ana", "stone");
    // Counts for water while typos are tolerated, which makes the total 2.
    r.on_comment("u2", "bo", "watter");
    r.round_clock().tick(2.0, {});
    const int round = r.round_clock().round;
    const double remaining = r.round_clock().remaining;

    // Turning the tolerance off applies to later votes. The misspelt one that was already counted
    // stays in the total, although the same word matches nothing from now on.
    section()["typo_tolerance"] = false;
    r.apply_settings();
    EXPECT_EQ(r.round_clock().round, round);
    EXPECT_EQ(r.round_clock().remaining, remaining);
    EXPECT_EQ(r.round_clock().counts.total(), 2);
    EXPECT_EQ(r.vanilla().size(), 3u);
    EXPECT_EQ(r.lucky_sent(), "-");
    EXPECT_EQ(r.block_matcher().type_count(), 3u);
    EXPECT_EQ(r.block_matcher().match("watter"), std::nullopt);
    EXPECT_EQ(r.block_matcher().match("stone"), "stone");
}

TEST_F(ReplaceAppTest, SimulatedVotesStartOneTestRound) {
    auto& r = connected_replace_app(true);
    // A word that is not a block must not start a test round or log anything.
    EXPECT_EQ(r.simulate_votes("hello", 3),
              (std::pair<std::optional<std::string>, std::int64_t>{std::nullopt, 0}));
    EXPECT_FALSE(r.test_mode());
    EXPECT_TRUE(app_messages(log::Level::WARNING).empty());
    EXPECT_TRUE(app_messages(log::Level::INFO).empty());

    EXPECT_EQ(r.simulate_votes("stone", 3),
              (std::pair<std::optional<std::string>, std::int64_t>{"Stone", 3}));
    EXPECT_TRUE(
        logged(log::Level::WARNING,
               "Chunk Replacement TEST ROUND started (5 s); simulated votes only, TikTok not needed"));
    EXPECT_TRUE(logged(log::Level::INFO, "TEST: 3 simulated chat vote(s) for Stone (3 counted)"));
    // Joins the test round that is running: the result is this call's single vote, not the four
    // cast so far, and no second start line is logged.
    EXPECT_EQ(r.simulate_votes("stone", 1).second, 1);
    std::size_t started = 0;
    for (const auto& m : app_messages(log::Level::WARNING)) started += m.find("TEST ROUND started") != m.npos;
    EXPECT_EQ(started, 1u);
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

// The plugin-ready step as Block Destruction's position loop runs it.
TEST_F(ReplaceAppTest, ThePositionLoopRunsThePluginReadyStep) {
    auto& r = make_replace_app(false);
    start_app();
    // Waits for the second page's command, since a first page alone would not show that the paging
    // went through.
    ASSERT_TRUE(advance_until([&] { return commands_with("ttblocks rmaterials").size() >= 2; }));
    EXPECT_EQ(commands_with("ttblocks enable").size(), 1u);
    EXPECT_EQ(commands_with("ttblocks rmaterials"),
              (std::vector<std::string>{"ttblocks rmaterials 0", "ttblocks rmaterials 1"}));
    // The command is seen by the server before the app has taken in its reply, so the list is
    // waited for with the clock standing still.
    EXPECT_TRUE(until([&] { return r.vanilla().size() == 102u; }));
    // Lucky Blocks are off in this mode: a minute of the loop sends no "ttlucky".
    advance_until([&, end = clock.monotonic() + 60.0] { return clock.monotonic() >= end; }, 0.1, 60.0);
    EXPECT_TRUE(commands_with("ttlucky").empty());
    // Still the two pages from the start: once the list has been read, the loop does not ask for
    // it again.
    EXPECT_EQ(commands_with("ttblocks rmaterials").size(), 2u);
    EXPECT_EQ(r.lucky_sent(), "-");
}

TEST_F(ReplaceAppTest, AnOldPluginRunsTheStepAtEveryPositionReply) {
    world([](MockWorldState& w) { w.plugin_minor = 11; });
    auto& r = make_replace_app(false);
    start_app();
    ASSERT_TRUE(advance_until([&] { return !commands_with("ttblocks rmaterials").empty(); }, 0.05));
    // Taken as a base, because the wait above may end after more than one request.
    const std::size_t first = commands_with("ttblocks rmaterials").size();
    // Every position reply (every 0.5 s) runs the step again; the clock stands while one crosses
    // the RCON thread.
    ASSERT_TRUE(advance_settled(2.0));
    EXPECT_GE(commands_with("ttblocks rmaterials").size(), first + 3);
    // Enabling succeeded the first time and is not repeated, although the material request is.
    EXPECT_EQ(commands_with("ttblocks enable").size(), 1u);
    EXPECT_TRUE(r.vanilla().empty());
}

}  // namespace
}  // namespace ostrel::testing
