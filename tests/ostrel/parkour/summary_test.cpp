// What the Parkour controller tells the rest of the program (its summary, why gifts and tests
// wait, the status line) and its shut-down.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/gifts/gifts.hpp"
#include "ostrel/gifts/queue_files.hpp"
#include "ostrel/parkour/run.hpp"
#include "ostrel/server/server_ports.hpp"
#include "parkour_fixture.hpp"

namespace ostrel::parkour {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SummaryTest : public testing::ParkourTest {};

TEST_F(SummaryTest, Summary) {
    ParkourApp& a = connected_app();
    Json s = a.summary();
    std::vector<std::string> keys;
    for (const auto& [k, v] : s.items()) keys.push_back(k);
    // The summary's keys and their order are fixed here, so a new key has to be added to this list
    // as well.
    EXPECT_THAT(
        keys, ElementsAre("map", "map_name", "level", "levels", "completed", "best", "map_level", "plugin_ok",
                          "dead", "hub", "celebrating", "reset", "notes", "punches_off", "settings"));
    EXPECT_EQ(s["map"], "pp3");
    EXPECT_EQ(s["map_name"], "Parkour Paradise 3");
    EXPECT_EQ(s["level"], 0);
    EXPECT_EQ(s["levels"], 100);
    EXPECT_EQ(s["map_level"], 0);
    // Null means that nothing is known about the plugin yet, which differs from false.
    EXPECT_TRUE(s["plugin_ok"].is_null());
    EXPECT_EQ(s["dead"], false);
    EXPECT_EQ(s["hub"], false);
    EXPECT_EQ(s["celebrating"], false);
    EXPECT_TRUE(s["reset"].is_null());
    EXPECT_EQ(s["notes"], Json::array());
    EXPECT_EQ(s["settings"], cfg["parkour"]);

    // After reports: the map's level, a dead player in the hub; a level that is no number reads 0.
    a.plugin_ok = true;
    // The map's reports arrive as text. Only "1" counts as true for dead and hub, so "true" below
    // reads as false, and a missing key reads as false or 0.
    a.state = {{"level", "17"}, {"dead", "1"}, {"hub", "1"}};
    s = a.summary();
    EXPECT_EQ(s["map_level"], 17);
    EXPECT_EQ(s["plugin_ok"], true);
    EXPECT_EQ(s["dead"], true);
    EXPECT_EQ(s["hub"], true);
    a.state = {{"level", "x"}, {"dead", "true"}};
    s = a.summary();
    EXPECT_EQ(s["map_level"], 0);
    EXPECT_EQ(s["dead"], false);

    // The countdown as its six keys; its hold.
    a.request_reset("anna", "Rose", false);
    // Set by hand so that the exact value can be compared; total stays at the 60 seconds the
    // countdown began with.
    a.reset->remaining = 42.6;
    a.run.level = 37;
    a.run.punches_off = true;
    s = a.summary();
    EXPECT_EQ(s["reset"], (Json{{"remaining", 42.6},
                                {"total", 60.0},
                                {"viewer", "anna"},
                                {"gift", "Rose"},
                                {"test", false},
                                {"hold", nullptr}}));
    // The reset request itself posted this note: its number, text, colour and the wall-clock time.
    EXPECT_EQ(s["notes"], Json::array({Json::array({1, "SAVE ME!", "red", clock.wall()})}));
    EXPECT_EQ(s["level"], 37);
    EXPECT_EQ(s["punches_off"], true);
    // Pausing does not remove the countdown. It stays in the summary, and hold names what stops
    // it, where null means that it runs.
    a.set_paused(true);
    EXPECT_EQ(a.summary()["reset"]["hold"], "paused");

    // Copies: changing them leaves the controller alone.
    s["settings"]["extra"] = 1;
    s["notes"].push_back(Json::array({2, "x", "white", 0.0}));
    EXPECT_FALSE(cfg["parkour"].contains("extra"));
    EXPECT_EQ(a.notes().size(), 1u);
}

TEST_F(SummaryTest, BlockReasonsAsOneTable) {
    const std::string offline =
        "The Parkour server is not running or not reachable. Start it and wait for 'Ready'.";
    const std::string no_player = "No player is online. Join localhost in Minecraft first.";
    const std::string paused = "Gifts are paused. Click 'Resume gifts' first.";
    struct Case {
        bool online;
        bool player;
        bool paused;
        std::optional<std::string> spawn;
        std::optional<std::string> test;
    };
    // The two reasons rank the same obstacles differently. For gifts a pause comes first, then
    // offline, then no player. For a test the pause comes last: with the server offline and gifts
    // paused, spawn says "paused" while test names the server, which has to be solved first.
    for (const Case& c : {
             Case{true, true, false, std::nullopt, std::nullopt},
             Case{true, true, true, "paused", paused},
             Case{false, true, false, "Minecraft server offline", offline},
             Case{false, true, true, "paused", offline},
             Case{true, false, false, "no player online", no_player},
             Case{true, false, true, "paused", no_player},
         }) {
        SCOPED_TRACE(std::to_string(c.online) + std::to_string(c.player) + std::to_string(c.paused));
        // Rows share one server, and an earlier row may have left it offline or without a player.
        // Both are set before connected_app, which needs a server it can reach.
        server.set_online(true);
        if (c.player)
            server.world().add_player(testing::STEVE);
        else
            server.world().remove_player(testing::STEVE);
        ParkourApp& a = connected_app();
        if (!c.online) {
            // The server goes away only after the controller has connected. The failed attempt
            // below makes the gateway notice that it is offline.
            server.set_online(false);
            EXPECT_FALSE(run(mc->try_connect()));
        }
        if (c.paused) a.set_paused(true);
        EXPECT_EQ(a.spawn_block_reason(), c.spawn);
        EXPECT_EQ(a.test_block_reason(), c.test);
        EXPECT_EQ(a.test_block_reason(true), c.test);
    }
}

// Another program's server on the port: the Test's reason is the gateway's words for it, never
// "Start it".
TEST_F(SummaryTest, TheTestReasonNamesAnotherProgramsServer) {
    const std::string taken = "Port 25575 is held by another program's server; Velmora does not play on it.";
    // The callback stands for the check of who holds the port: the text it returns is the reason
    // for not playing there.
    rcon = server_ports::client({"127.0.0.1", server.port(), server.password()}, [taken](int) { return taken; });
    // The gateway is built anew over this client before the controller is made, so that the
    // controller works with the refusing connection.
    mc = std::make_unique<Minecraft>(rcon, clock);
    ParkourApp& a = make_app();
    run(mc->try_connect());
    run(mc->try_connect());
    // Checked first, so that a failure below points at the controller's choice of words and not at
    // a gateway that never recorded the refusal.
    ASSERT_EQ(mc->held_off(), taken);
    EXPECT_EQ(a.test_block_reason(), taken);
}

TEST_F(SummaryTest, StatusLine) {
    ParkourApp& a = connected_app();
    a.run.level = 37;
    // Without a countdown the reset part is a dash and not 0s.
    EXPECT_EQ(a.status_line(),
              "PARKOUR TikTok: TEST MODE (no TikTok) | MC: online player=Steve | running | LEVEL 37/100 | "
              "reset - | "
              "punches on | queue 0");
    a.request_reset("anna", "Rose", false);
    // Seconds are rounded to whole numbers: 42.6 shows as 43s, and the tie 42.5 shows as 42s, not
    // 43s.
    a.reset->remaining = 42.6;
    EXPECT_THAT(a.status_line(), ::testing::HasSubstr("| reset 43s |"));
    a.reset->remaining = 42.5;
    EXPECT_THAT(a.status_line(), ::testing::HasSubstr("| reset 42s |"));
    a.run.level = 100;
    a.run.completed = true;
    a.run.punches_off = true;
    a.set_paused(true);
    // One action gives one waiting job, which is the "queue 1" at the end of the line.
    a.gifts().make_jobs(a.gifts().action_pairs({"pk_up_1"}), "anna", "Rose", false, "");
    EXPECT_THAT(
        a.status_line(),
        ::testing::EndsWith(
            "| PAUSED | LEVEL 100/100 COMPLETED | reset 42s on hold (paused) | punches OFF | queue 1"));

    // A live controller shows the TikTok text unchanged; offline and nobody.
    app = std::make_unique<ParkourApp>(ctx.get_executor(), cfg, *mc, state_dir(), true, clock);
    // The player must be resolved again while the server still answers; only then does the gateway
    // learn that nobody is there and the line show "player=-".
    server.world().remove_player(testing::STEVE);
    run(mc->resolve_player(""));
    server.set_online(false);
    run(mc->try_connect());
    EXPECT_THAT(app->status_line(),
                ::testing::StartsWith("PARKOUR TikTok: not started | MC: OFFLINE player=- |"));

    // The status loop writes it every 30 s.
    testing::LogLines status("app", true);
    // The loop waits before its first line, so it takes 30 seconds on the test's clock until one
    // appears.
    app->spawn(app->status_loop(), "status_loop");
    advance(30.0);
    EXPECT_THAT(status.take(), ElementsAre("INFO STATUS " + app->status_line()));
    advance(30.0);
    // take() empties the capture, so a single entry here means one line per 30 seconds.
    EXPECT_EQ(status.take().size(), 1u);
    // Ends the loop spawned above before the test's objects go away.
    run(app->shutdown());
}

ParkourApp* writing = nullptr;  // the controller whose queue write the hook below looks at
// Turns true if the run file exists at any stage of the queue write and then stays true. These are
// globals because the hook captures nothing.
bool run_file_before_queue = false;
// Shows that the hook ran at all; without it, a queue that was never written would pass the order
// check.
bool queue_written = false;

// The order matters for what is on disk after the shut-down: the queue file first, the run file
// after it. Both must then be enough for a new controller to go on from.
TEST_F(SummaryTest, ShutdownWritesTheRunLast) {
    ParkourApp& a = make_app();
    run(a.start());
    advance(2.0);
    // The start-up's last command, sent over the real connection: the loops are idle after it.
    ASSERT_TRUE(until([&] { return count_prefix("bossbar remove velmora:punches") > 0; }));
    a.request_reset("anna", "Rose", false);
    a.set_paused(true);  // the countdown holds
    a.reset->remaining = 25.0;
    a.gifts().make_jobs(a.gifts().action_pairs({"pk_up_1"}), "anna", "Rose", false, "");
    // The loops may have saved the run already. With the file removed, its presence during the
    // queue write can only mean that the shut-down wrote it too early.
    fs::remove(a.run_file);
    // From here on the list holds only what is sent during the shut-down.
    server.clear_commands();

    writing = &a;
    // Set anew before the hook is installed, since globals keep their values when the test is
    // repeated in one process.
    run_file_before_queue = false;
    queue_written = false;
    ostrel::detail::queue_write_hook = [](ostrel::detail::QueueWriteStage) {
        queue_written = true;
        if (fs::exists(writing->run_file)) run_file_before_queue = true;
    };
    run(a.shutdown());
    // The hook is global and reaches the controller through a raw pointer, so it must not stay
    // installed for later queue writes.
    ostrel::detail::queue_write_hook = nullptr;
    for (const TaskHandle& t : a.tasks()) EXPECT_TRUE(t.done());
    EXPECT_TRUE(queue_written);
    EXPECT_FALSE(run_file_before_queue);
    EXPECT_TRUE(fs::exists(a.gifts().queue_file));
    const parkour::Run saved = load_run(a.run_file, 0.0);
    ASSERT_TRUE(saved.reset);
    EXPECT_EQ(saved.reset->remaining, 25.0);
    // A state poll sent before the shut-down may reach the server during it: reads only, nothing else.
    std::vector<std::string> sent = server.commands();
    // Only these polls are taken out, so a command that changes something in the world during the
    // shut-down still fails the check.
    std::erase_if(sent, [](const std::string& c) { return c.starts_with("vlpk state "); });
    EXPECT_THAT(sent, IsEmpty());

    // The next controller resumes with 25 s.
    ParkourApp& next = make_app();
    // The countdown and the waiting job are there straight after construction, without start():
    // the constructor reads both files.
    ASSERT_TRUE(next.reset);
    EXPECT_EQ(next.reset->remaining, 25.0);
    EXPECT_EQ(next.gifts().give_jobs.size(), 1u);
}

}  // namespace
}  // namespace ostrel::parkour
