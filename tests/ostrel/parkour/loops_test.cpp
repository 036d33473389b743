// The Parkour controller running by itself: its start, the connection, job and parkour loops on
// the manual clock, and the plugin state poll.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <memory>
#include <nlohmann/json.hpp>

#include "ostrel/parkour/run.hpp"
#include "ostrel/server/rcon.hpp"
#include "parkour_fixture.hpp"

namespace ostrel::parkour {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::write_file;

class LoopsTest : public testing::ParkourTest {
protected:
    void TearDown() override {
        if (app) run(app->shutdown());
        ParkourTest::TearDown();
    }
    ParkourApp& started() {
        if (app) run(app->shutdown());
        ParkourApp& a = make_app();
        run(a.start());
        return a;
    }
    // Lets `seconds` of clock time pass in small steps, with real time after each for the RCON
    // replies the loops wait for.
    void pass(double seconds) {
        const double until_t = clock.monotonic() + seconds;
        advance_until([&] { return clock.monotonic() >= until_t - 1e-9; }, 0.01);
    }
    std::size_t lines_with(const std::string& start) const {
        const auto lines = log.lines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
    }
    // The commands so far other than the parkour loop's polls.
    std::vector<std::string> commands_but_polls() const {
        std::vector<std::string> out;
        for (const auto& c : server.commands())
            if (c.rfind("vlpk state", 0) != 0) out.push_back(c);
        return out;
    }
    void queue(ParkourApp& a, const std::string& action) {
        a.gifts().make_jobs(a.gifts().action_pairs({action}), "anna", "Rose", false, "");
        a.wake_jobs();
    }
    // The run file's inode: a new one at every write (a new file renamed into place).
    ino_t run_file_inode(ParkourApp& a) const {
        struct stat st {};
        return ::stat(a.run_file.c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

// A run that started no server (--no-server, a refused start) does not guess it is still starting.
TEST_F(LoopsTest, TheUnreachableWarningGuessesAStartOnlyWhileOneRuns) {
    server.set_online(false);
    mc->set_start_check([] { return false; });
    started();
    EXPECT_THAT(log.take(),
                ElementsAre("WARNING Parkour server not reachable (Velmora did not start it); will keep "
                            "retrying every 2 s"));
}

TEST_F(LoopsTest, StartAsOneTable) {
    const std::string warning =
        "WARNING Parkour server not reachable yet (still starting?); will keep retrying every 2 s";
    // The server down: the warning once, four tasks all the same.
    server.set_online(false);
    ParkourApp& down = started();
    EXPECT_THAT(log.take(), ElementsAre(warning));
    EXPECT_EQ(down.tasks().size(), 4u);
    server.set_online(true);

    // Up, no player configured: whoever is online. No Survival command at all.
    server.clear_commands();
    ParkourApp& up = started();
    EXPECT_EQ(mc->player(), "Steve");
    EXPECT_EQ(up.tasks().size(), 4u);
    pass(10.0);
    for (const auto& c : server.commands()) {
        EXPECT_EQ(c.rfind("tt", 0), std::string::npos) << c;
        EXPECT_EQ(c.find("kill"), std::string::npos) << c;
    }

    // Nobody online: no target.
    server.world().remove_player(testing::STEVE);
    started();
    EXPECT_EQ(mc->player(), std::nullopt);
    server.world().add_player(testing::STEVE);
    log.take();

    // The server drops during the look-up: start returns, the loop finds the player within 2 s.
    auto lists = std::make_shared<std::atomic<int>>(0);
    server.on_command("list", [this, lists](const std::string&, MockWorldState& w) {
        if (++*lists == 2) server.set_online(false);
        return "There are " + std::to_string(w.players.size()) + " of a max of 20 players online: Steve";
    });
    ParkourApp& dropped = started();
    EXPECT_EQ(dropped.tasks().size(), 4u);
    EXPECT_TRUE(log.has(warning));
    server.set_online(true);
    const double t0 = clock.monotonic();
    ASSERT_TRUE(advance_until([&] { return log.has("INFO Parkour player: Steve"); }, 0.01));
    // Within one offline interval of 2.0 s (the room is for clock steps taken while a real RCON
    // exchange was on its way).
    EXPECT_LE(clock.monotonic() - t0, 2.0 + 0.3);
}

TEST_F(LoopsTest, ConnectionLoop) {
    server.set_online(false);
    started();
    pass(1.0);
    server.set_online(true);
    server.clear_commands();
    const double t0 = clock.monotonic();
    ASSERT_TRUE(advance_until([&] { return log.has("INFO Parkour player: Steve"); }, 0.01));
    EXPECT_LE(clock.monotonic() - t0, 2.0 + 0.3);  // the next probe, 2.0 s after the last
    ASSERT_TRUE(advance_until([&] { return commands_but_polls().size() >= 7; }, 0.01));
    EXPECT_THAT(commands_but_polls(),
                ElementsAre("list", "list", "vlpk safety lava on", "vlpk safety void on",
                            "vlpk victory on 100", "vlpk punchbar hide", "bossbar remove velmora:punches"));
    EXPECT_EQ(lines_with("INFO Parkour player:"), 1u);

    // Confirmed: later passes send none of them.
    server.clear_commands();
    pass(7.0);
    for (const auto& c : commands_but_polls()) EXPECT_EQ(c, "list");
    EXPECT_GE(commands_but_polls().size(), 2u);  // passes 3.0 s apart
    EXPECT_LE(commands_but_polls().size(), 3u);

    // Not confirmed: sent at every pass.
    with_plugin([](mock_parkour::ParkourPlugin& p) { p.refuse_settings = true; });
    cfg["parkour"]["auto_reset_lava"] = false;
    server.clear_commands();
    pass(6.5);
    EXPECT_GE(server.count("vlpk safety lava off"), 2u);

    // Steve leaves: the warning once.
    server.world().remove_player(testing::STEVE);
    pass(7.0);
    EXPECT_EQ(lines_with("WARNING No player on the Parkour server: gifts wait until you join localhost"), 1u);

    // A configured player who is not online: nobody, even with Steve there.
    server.world().add_player(testing::STEVE);
    cfg["minecraft"]["player"] = "Alex";
    pass(4.0);
    EXPECT_EQ(mc->player(), std::nullopt);
}

TEST_F(LoopsTest, ConnectionLoopOnTheDropper) {
    use_dropper();
    started();
    ASSERT_TRUE(advance_until([&] { return server.count("vlpk punchbar on") == 1; }, 0.01));
}

TEST_F(LoopsTest, JobLoop) {
    // A gift queued before Steve joins goes right after the join.
    server.world().remove_player(testing::STEVE);
    ParkourApp& a = started();
    queue(a, "pk_up_1");
    pass(1.0);
    server.world().add_player(testing::STEVE);
    ASSERT_TRUE(advance_until([&] { return log.has("INFO Parkour player: Steve"); }, 0.01));
    const double joined = clock.monotonic();
    ASSERT_TRUE(advance_until([&] { return a.gifts().give_jobs.empty(); }, 0.01));
    EXPECT_LT(clock.monotonic() - joined, 0.5);

    // Paused: nothing; resumed: within 0.5 s.
    a.set_paused(true);
    queue(a, "pk_up_1");
    pass(2.0);
    EXPECT_EQ(a.gifts().give_jobs.size(), 1u);
    a.set_paused(false);
    const double resumed = clock.monotonic();
    ASSERT_TRUE(advance_until([&] { return a.gifts().give_jobs.empty(); }, 0.01));
    EXPECT_LE(clock.monotonic() - resumed, 0.5);

    // The plugin's celebration plays: held, then the queue in order.
    with_plugin([](mock_parkour::ParkourPlugin& p) { p.players[testing::STEVE].celebrating = true; });
    pass(1.0);
    queue(a, "pk_up_1");
    queue(a, "pk_down_1");
    pass(3.0);
    EXPECT_EQ(a.gifts().give_jobs.size(), 2u);
    with_plugin([](mock_parkour::ParkourPlugin& p) { p.players[testing::STEVE].celebrating = false; });
    ASSERT_TRUE(advance_until([&] { return a.gifts().give_jobs.empty(); }, 0.01));
    EXPECT_EQ(lines_with("INFO UP 1 (Rose from anna)"), 3u);
    const auto lines = log.lines();
    EXPECT_EQ(lines.back(), "INFO DELIVERED pk_down_1 (gift Rose from anna)");

    // A victory without the plugin's word: 15 s held.
    server.set_reply("vlpk state", "STATE klevel=100 levels=100 completed=1 dead=0");
    ASSERT_TRUE(advance_until([&] { return a.run.completed; }, 0.01));
    const double won = clock.monotonic();
    queue(a, "pk_punch");
    pass(14.0);
    EXPECT_EQ(a.gifts().give_jobs.size(), 1u);
    ASSERT_TRUE(advance_until([&] { return a.gifts().give_jobs.empty(); }, 0.01));
    EXPECT_GE(clock.monotonic() - won, 15.0);
    EXPECT_LE(clock.monotonic() - won, 16.1);
}

TEST_F(LoopsTest, DeliveryWithTheConnectionLost) {
    ParkourApp& a = started();
    pass(1.0);
    // The server goes down with the move carried out and its reply unsent: the job waits, saying
    // the reply was lost, and goes out once more when the server is back.
    testing::LogLines app_log{"app", true};
    server.hold_next_reply("vlpk goto Steve");
    queue(a, "pk_up_1");
    ASSERT_TRUE(advance_until([&] { return server.reply_held(); }, 0.01));
    server.set_online(false);
    server.release_held_reply();
    const auto told = [&] {
        std::size_t n = 0;
        for (const auto& l : app_log.lines()) n += l.starts_with("WARNING The reply to pk_up_1 for job ");
        return n;
    };
    ASSERT_TRUE(advance_until([&] { return told() == 1; }, 0.01));
    pass(3.0);
    EXPECT_EQ(told(), 1u);  // offline, the passes skip
    EXPECT_EQ(a.gifts().give_jobs.size(), 1u);
    server.set_online(true);
    ASSERT_TRUE(advance_until([&] { return a.gifts().give_jobs.empty(); }, 0.01));
    std::size_t moves = 0;
    for (const auto& c : server.commands()) moves += c.starts_with("vlpk goto Steve ");
    EXPECT_EQ(moves, 2u) << "the lost one and the one sent again";
}

TEST_F(LoopsTest, ParkourLoop) {
    ParkourApp& a = started();
    pass(1.0);
    server.clear_commands();
    pass(5.0);
    const std::size_t polls = server.count("vlpk state Steve");
    EXPECT_GE(polls, 9u);
    EXPECT_LE(polls, 11u);
    EXPECT_EQ(run_file_inode(a), 0u);  // no countdown: never written

    // With a countdown: written about once a second, also while the server is down.
    a.request_reset("anna", "Rose", false);
    server.set_online(false);
    pass(1.0);
    const double held = a.reset->remaining;
    int writes = 0;
    ino_t seen = run_file_inode(a);
    for (int i = 0; i < 16; ++i) {
        pass(0.25);
        if (const ino_t now = run_file_inode(a); now != seen) {
            ++writes;
            seen = now;
        }
    }
    EXPECT_GE(writes, 3);
    EXPECT_LE(writes, 5);
    EXPECT_EQ(a.reset->remaining, held);  // on hold meanwhile
}

TEST_F(LoopsTest, AnUnwritableRunFileDoesNotStopTheCountdown) {
    ParkourApp& a = started();
    a.request_reset("anna", "Rose", false);
    fs::create_directories(state_dir() / "parkour_run.tmp");
    pass(5.0);
    EXPECT_EQ(lines_with("ERROR Parkour parkour loop failed (it goes on): "), 1u);
    EXPECT_LE(a.reset->remaining, 55.5);
}

TEST_F(LoopsTest, PollStateAsOneTable) {
    ParkourApp& a = connected_app();
    const auto poll = [&](const std::string& reply) {
        server.set_reply("vlpk state", reply);
        take_commands();
        log.take();
        run(a.poll_state());
        return std::make_pair(take_commands(), log.take());
    };

    // A saved run handed back to a living player on no level, once.
    a.run.level = 37;
    with_plugin([](mock_parkour::ParkourPlugin& p) { p.kill(testing::STEVE); });
    auto [commands, lines] = poll("STATE klevel=0 dead=1");
    EXPECT_THAT(commands, ElementsAre("vlpk state Steve"));
    with_plugin([](mock_parkour::ParkourPlugin& p) { p.revive(testing::STEVE); });
    std::tie(commands, lines) = poll("STATE klevel=0 dead=0");
    EXPECT_THAT(commands, ElementsAre("vlpk state Steve", "vlpk goto Steve 37"));
    EXPECT_THAT(lines, ElementsAre("INFO Continuing the run at level 37 (GOTO ok Steve level=37)"));
    EXPECT_EQ(poll("STATE klevel=0 dead=0").first, std::vector<std::string>{"vlpk state Steve"});
    EXPECT_EQ(a.plugin_ok, true);

    // The plugin's level followed.
    EXPECT_THAT(poll("STATE klevel=12 dead=0").second, ElementsAre("INFO Level is now 12 / 100 (was 37)"));
    EXPECT_EQ(load_run(a.run_file, 0.0).level, 12);
    EXPECT_THAT(poll("STATE klevel=13").second,
                ElementsAre("INFO Level 12 completed: now on LEVEL 13 / 100"));
    EXPECT_EQ(a.run.best, 13);
    EXPECT_THAT(poll("STATE klevel=x").second, IsEmpty());
    EXPECT_EQ(a.run.level, 13);

    // Resets: the first value silent, then the reason's text.
    EXPECT_THAT(poll("STATE klevel=12 resets=0:none").second,
                ElementsAre("INFO Level is now 12 / 100 (was 13)"));
    EXPECT_THAT(poll("STATE klevel=12 resets=1:lava").second,
                ElementsAre("INFO Back to the start of LEVEL 12 (touched lava); the level is kept"));
    EXPECT_THAT(poll("STATE klevel=12 resets=2:jump").second,
                ElementsAre("INFO Back to the start of LEVEL 12 (jump); the level is kept"));
    EXPECT_THAT(poll("STATE klevel=12 resets=0:x").second, IsEmpty());
    EXPECT_THAT(poll("STATE klevel=12 resets=3:void").second,
                ElementsAre("INFO Back to the start of LEVEL 12 (fell into the void); the level is kept"));

    // Level counts.
    poll("STATE klevel=12 levels=0");
    EXPECT_EQ(a.levels, 1);
    poll("STATE klevel=12 levels=x");
    EXPECT_EQ(a.levels, 1);
    poll("STATE klevel=12 levels=123456789012345678901234567890");
    EXPECT_EQ(a.levels, 1);
    poll("STATE klevel=12");
    EXPECT_EQ(a.levels, 100);

    // No plugin: one line per change; "is not online" changes nothing.
    const std::string missing =
        "ERROR The Parkour server has no VelmoraParkour plugin (answer: Unknown command). Prepare Parkour "
        "again.";
    EXPECT_THAT(poll("Unknown command ").second, ElementsAre(missing));
    EXPECT_EQ(a.plugin_ok, false);
    EXPECT_THAT(poll("Unknown command").second, IsEmpty());
    EXPECT_THAT(poll("ERR Steve is not online").second, IsEmpty());
    EXPECT_EQ(a.plugin_ok, false);
    poll("STATE klevel=12");
    EXPECT_EQ(a.plugin_ok, true);
    EXPECT_THAT(poll("ERR Steve is not online").second, IsEmpty());
    EXPECT_EQ(a.plugin_ok, true);
    const auto long_lines = poll(std::string(300, 'y')).second;
    ASSERT_EQ(long_lines.size(), 1u);
    EXPECT_NE(long_lines[0].find("(answer: " + std::string(120, 'y') + "). Prepare"), std::string::npos);

    // The map's finish ends the countdown and the run, once.
    a.request_reset("anna", "Rose", false);
    std::tie(commands, lines) = poll("STATE klevel=99 completed=1");
    EXPECT_THAT(lines,
                ElementsAre("WARNING The SAVE ME countdown (RESET by anna) ends with the victory: the run is "
                            "complete",
                            "WARNING VICTORY! Steve completed all 100 levels of Parkour Paradise 3"));
    EXPECT_FALSE(a.reset);
    EXPECT_EQ(a.notes().back().text, "ALL 100 LEVELS COMPLETED!");
    const parkour::Run saved = load_run(a.run_file, 0.0);
    EXPECT_TRUE(saved.completed);
    EXPECT_EQ(saved.level, 100);
    EXPECT_EQ(saved.best, 100);
    EXPECT_FALSE(saved.reset);
    EXPECT_THAT(poll("STATE klevel=99 completed=1").second, IsEmpty());
    EXPECT_EQ(a.run.level, 100);

    // A completed run follows another level and stays completed.
    EXPECT_THAT(poll("STATE klevel=50 completed=0").second,
                ElementsAre("INFO Level is now 50 / 100 (was 100)"));
    EXPECT_TRUE(a.run.completed);
    EXPECT_EQ(a.run.level, 50);
}

// A poll's answer from before a gift's move never undoes the move.
TEST_F(LoopsTest, RepliesKeepTheirOrder) {
    ParkourApp& a = connected_app();
    a.run.level = 37;
    with_plugin([](mock_parkour::ParkourPlugin& p) { p.move(testing::STEVE, 37); });
    a.gifts().make_jobs(a.gifts().action_pairs({"pk_up_5"}), "anna", "Rose", false, "");
    server.hold_next_reply("vlpk state");
    auto polled = std::make_shared<bool>(false);
    auto delivered = std::make_shared<bool>(false);
    boost::asio::co_spawn(ctx, a.poll_state(), [polled](std::exception_ptr) { *polled = true; });
    ASSERT_TRUE(until([&] { return server.reply_held(); }));
    boost::asio::co_spawn(ctx, a.run_give_jobs(), [delivered](std::exception_ptr) { *delivered = true; });
    run_until_idle(ctx);
    server.release_held_reply();
    ASSERT_TRUE(until([&] { return *polled && *delivered; }));
    EXPECT_EQ(a.run.level, 42);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("Level is now"), std::string::npos) << line;
}

}  // namespace
}  // namespace ostrel::parkour
