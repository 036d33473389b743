// The streamer's controls, the summary, the block reasons, the status line and the shut-down.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "horror_fixture.hpp"
#include "ostrel/link/game_link.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// Runs a horror controller through the calls behind the streamer's buttons and checks the texts,
// JSON and log lines it gives back. started_app() supplies a started controller, link_game()
// connects a fake game with scripted answers, and phase() or play() send that game's states to the
// controller. Coroutine calls go through run(), while effects that arrive over the socket are
// awaited with until() before they are read. Controls report a refusal as text, with an empty
// string or nullopt meaning that nothing stands in the way. The shut-down tests then look at the
// state files and the bridge file left on disk.
std::vector<std::string> keys_of(const Json& j) {
    std::vector<std::string> out;
    for (const auto& [k, v] : j.items()) out.push_back(k);
    return out;
}

TEST_F(HorrorTest, SummaryFollowsTheGamesState) {
    horror::HorrorApp& a = started_app();
    Json s = a.summary();
    // Both sides are vectors, so a key that is added, dropped or moved to another place fails
    // here.
    EXPECT_EQ(keys_of(s), (std::vector<std::string>{
                              "connected", "phase", "level", "levels", "level_name", "best", "completed",
                              "falls", "deaths", "survival_s", "game_version", "game_running", "game_exe",
                              "port", "link_error", "reset", "notes", "settings", "save_gift"}));
    EXPECT_EQ(s["connected"], false);
    EXPECT_EQ(s["phase"], "not running");
    for (const char* k : {"level", "best", "falls", "deaths"}) EXPECT_EQ(s[k], 0) << k;
    EXPECT_EQ(s["levels"], 100);
    EXPECT_EQ(s["completed"], false);
    // Null, not 0: no survival time has been reported yet, which differs from a time of zero
    // seconds.
    EXPECT_TRUE(s["survival_s"].is_null());
    EXPECT_EQ(s["level_name"], "");
    EXPECT_EQ(s["game_version"], "");
    EXPECT_EQ(s["game_running"], false);
    EXPECT_EQ(s["game_exe"], "");
    EXPECT_EQ(s["port"], a.bridge().port());
    EXPECT_TRUE(s["reset"].is_null());
    EXPECT_EQ(s["settings"], cfg["horror"]);

    // Linked, but no state has arrived, so the phase is empty. It is "not running" before the
    // first link and "disconnected" after a lost one.
    link_game();
    s = a.summary();
    EXPECT_EQ(s["phase"], "");
    EXPECT_EQ(s["game_running"], true);  // started by hand: linked
    EXPECT_EQ(s["game_version"], "1.0.0");

    // Values from the game are converted, not trusted to have the right type: the text "7" becomes
    // 7, "x" falls back to 0, 4.9 is cut to 4, and a negative level passes through as it is.
    struct Case {
        Json state;
        const char* key;
        Json want;
    } cases[] = {
        {{{"phase", "playing"}, {"level", -3}}, "level", -3},
        {{{"phase", "playing"}, {"level", "7"}}, "level", 7},
        {{{"phase", "playing"}, {"level", "x"}}, "level", 0},
        {{{"phase", "playing"}, {"level", 4.9}}, "level", 4},
        {{{"phase", "playing"}, {"levelName", "Crypt"}, {"best", 9}, {"falls", 2}, {"deaths", 1}},
         "level_name",
         "Crypt"},
        {{{"phase", "playing"}, {"value", 12.5}}, "survival_s", 12.5},
        {{{"phase", "playing"}, {"completed", true}}, "completed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(dump_line(c.state));
        Json st = c.state;
        // A fresh sequence number makes this state differ from those sent before it, whatever its
        // other fields hold.
        st["_seq"] = ++seq_;
        play(st);
        EXPECT_EQ(a.summary()[c.key], c.want);
    }
    // Level 12 and best 20 are also what the summary must still show after the disconnect at the
    // end of this test.
    phase("playing", {{"level", 12}, {"best", 20}});
    run(a.request_reset("bob", "Rose", false));
    a.set_paused(true);
    s = a.summary();
    EXPECT_EQ(s["reset"]["hold"], "paused");
    EXPECT_EQ(s["reset"]["viewer"], "bob");
    EXPECT_EQ(s["reset"]["total"], 60.0);
    // A note is an array here, with its text at index 1 and its colour at index 2.
    ASSERT_EQ(s["notes"].size(), 1u);
    EXPECT_EQ(s["notes"][0][1], "SAVE ME!");
    EXPECT_EQ(s["notes"][0][2], "red");
    // The settings in a summary are a copy: writing 5 into them must leave the configured 60
    // alone.
    s["settings"]["reset_seconds"] = 5;
    EXPECT_EQ(cfg["horror"]["reset_seconds"], 60);

    game->disconnect();
    // The bridge learns of the closed connection some time after the call, so the summary is read
    // once it has noticed.
    until([&] { return !a.bridge().connected(); });
    s = a.summary();
    EXPECT_EQ(s["connected"], false);
    EXPECT_EQ(s["phase"], "disconnected");
    EXPECT_EQ(s["level"], 12);
    EXPECT_EQ(s["best"], 20);
}

// The lookup result is kept until the gift assignment changes. Two calls with Galaxy assigned cost
// one lookup; removing Galaxy costs a second, whose null result then serves the next call as well.
TEST_F(HorrorTest, SaveGiftIsLookedUpOncePerGiftAssignment) {
    cfg["gifts"]["Galaxy"] = "vorn_save";
    horror::HorrorApp& a = make_app();
    const Json original = cfg;
    const Json first = a.save_gift_info();
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["name"], "galaxy");  // no catalogue here: the gift's key
    a.save_gift_info();
    EXPECT_EQ(a.save_gift_lookups(), 1);
    cfg["gifts"].erase("Galaxy");
    EXPECT_TRUE(a.save_gift_info().is_null());
    a.save_gift_info();
    EXPECT_EQ(a.save_gift_lookups(), 2);  // none is cached too

    Json c = cfg;
    c["actions"]["totem"] = Json{{"type", "give"}, {"item", "totem_of_undying"}};
    const Json before = c;
    // The conversion returns a new configuration and leaves its argument as it was. A horror
    // action becomes a parkour one with its op, and its n where it has one, so vorn_up_5 turns
    // into up with n 5; the give action passes through unchanged.
    const Json p = horror::as_parkour(c);
    EXPECT_EQ(c, before);
    EXPECT_EQ(p["actions"]["vorn_save"], (Json{{"type", "parkour"}, {"op", "save"}}));
    EXPECT_EQ(p["actions"]["vorn_up_5"], (Json{{"type", "parkour"}, {"op", "up"}, {"n", 5}}));
    EXPECT_EQ(p["actions"]["totem"], c["actions"]["totem"]);
    (void)original;
}

TEST_F(HorrorTest, LaunchGameRefusesWhileLinked) {
    const fs::path exe = place_fake_game(root() / "games/Murkfall/Murkfall.exe");
    horror::HorrorApp& a = started_app();
    // The launched fake links up with the port and token it was given.
    ASSERT_EQ(a.launch_game(), "");
    groups.push_back(*a.game().pid());
    // launch_game() returns before the new process has connected. Without this wait the second
    // launch could meet a running but unlinked game, which is refused with other words.
    ASSERT_TRUE(until([&] { return a.bridge().connected(); }));
    EXPECT_EQ(a.game().status(), "running");
    EXPECT_EQ(a.launch_game(), "The game is already connected.");
    fs::remove(exe);
}

// A launch that is refused returns its reason as text. The auto-start gets the same text and logs
// it behind its own prefix, which is why the wording is checked in both places.
TEST_F(HorrorTest, LaunchGameWithoutAProgramAndTheAutoStart) {
    horror::HorrorApp& a = started_app();
    EXPECT_EQ(a.launch_game(),
              "The Murkfall game was not found. Set its location on the Gameplay page (Game program).");
    run(a.shutdown());
    started = false;
    // The next start has to read the changed auto_launch setting, so the old controller is shut
    // down and dropped first.
    app.reset();

    // The auto-start at start-up: a refusal is only logged, and the start goes on.
    cfg["horror"]["auto_launch"] = true;
    started_app();
    EXPECT_TRUE(
        log.has("WARNING Auto-start of the game: The Murkfall game was not found. Set its location on the "
                "Gameplay page (Game program)."));
    run(app->shutdown());
    app.reset();
    // The content does not matter: the file has to be found, and the launcher below never executes
    // it.
    write_file(root() / "games/Murkfall/Murkfall.exe", "x");
    // This launcher starts nothing and reports the test's own process id. That process is
    // certainly alive, so the game counts as running although no game ever links up.
    horror::HorrorGame g(cfg,
                         [](const std::vector<std::string>&, const fs::path&, bool) { return ::getpid(); });
    ASSERT_EQ(g.launch(1, "t"), "");
    started_app(&g);
    EXPECT_TRUE(log.has("WARNING Auto-start of the game: The game is already running."));
    // The controller's three tasks exist although the auto-start was refused.
    EXPECT_EQ(app->tasks().size(), 3u);
}

TEST_F(HorrorTest, AnAutoStartThatCannotLaunchLeavesTheModeUp) {
    // The program is there but cannot be run, in a session of its own or as a group.
    write_file(root() / "games/Murkfall/Murkfall.exe", "x");
    int tries = 0;
    // The launcher is called once per way of starting the program and fails both times, hence two
    // tries for one auto-start. The system_error text joins the given name and the system's
    // message, which yields "Murkfall.exe: Permission denied".
    horror::HorrorGame g(cfg, [&tries](const std::vector<std::string>&, const fs::path&, bool) -> pid_t {
        ++tries;
        throw std::system_error(EACCES, std::generic_category(), "Murkfall.exe");
    });
    cfg["horror"]["auto_launch"] = true;
    horror::HorrorApp& a = started_app(&g);
    EXPECT_EQ(tries, 2);
    EXPECT_TRUE(log.has("WARNING Auto-start of the game: Murkfall.exe: Permission denied"));
    EXPECT_EQ(a.tasks().size(), 3u);
    // A finished task here would mean that the failed launch had taken part of the controller down
    // with it.
    for (const TaskHandle& t : a.tasks()) EXPECT_FALSE(t.done());
    // Launch still answers, with the reason.
    try {
        // Called directly, launch_game() lets the error out to its caller, while the auto-start
        // turns it into a warning.
        a.launch_game();
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_STREQ(e.what(), "Murkfall.exe: Permission denied");
    }
}

// A new run needs just a linked game, but a level change needs a run in progress, so set_level
// gives the same refusal without a game and in the menu. The countdown is dropped when the game
// confirms a new run; a refusal or a missing answer must leave it alone.
TEST_F(HorrorTest, NewRunAndSetLevel) {
    horror::HorrorApp& a = started_app();
    EXPECT_EQ(run(a.new_run()), "The game is not running. Click Launch game first.");
    EXPECT_EQ(run(a.set_level(5)), "Start a run in the game first.");
    link_game(parse_json(R"({"answers": {"new_run": {"ok": false, "fields": {"msg": "busy"}}}})"));
    phase("menu");
    EXPECT_EQ(run(a.set_level(5)), "Start a run in the game first.");
    // The level change was refused by the controller itself, so no command may have reached the
    // game.
    EXPECT_TRUE(game->commands().empty());
    run(a.request_reset("bob", "Rose", false));
    EXPECT_EQ(run(a.new_run()), "The game refused: busy");  // sent from the menu too
    EXPECT_TRUE(a.reset());

    game->set_answer("new_run", Json{{"never", true}});
    // Catches the timeout inside a coroutine and hands its text back, so that it can be compared
    // like the other results.
    auto timed_out = [&]() -> Awaitable<std::string> {
        try {
            co_await a.new_run();
        } catch (const link::GameLinkTimeout& e) {
            co_return e.what();
        }
        co_return "no error";
    };
    // The manual clock is jumped forward while this runs, so the timeout is reached without
    // waiting for it in real time.
    EXPECT_EQ(run_sync_jumping(ctx, clock, timed_out(), 30.0), "the game did not answer new_run");
    EXPECT_TRUE(a.reset());

    game->set_answer("new_run", Json{{"ok", true}});
    EXPECT_EQ(run(a.new_run()), "");
    // The confirmed new run ends bob's countdown in memory and in the run file. It is not logged
    // as a cancel by the streamer, because the new run has its own line.
    EXPECT_FALSE(a.reset());
    EXPECT_TRUE(run_file_json()["reset"].is_null());
    EXPECT_TRUE(log.has("WARNING NEW RUN started: LEVEL 1 / 100"));
    EXPECT_FALSE(log.has("WARNING The pending reset (by bob) was cancelled by the streamer"));

    phase("playing");
    run(a.request_reset("bob", "Rose", false));
    // Levels are clamped to 1 to 100 before they are sent: 0 goes out as 1, 150 as 100, and 7
    // unchanged.
    struct Case {
        int asked;
        int sent;
    } cases[] = {{0, 1}, {150, 100}, {7, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(run(a.set_level(c.asked)), "");
        EXPECT_EQ(received().back()["op"], "goto");
        EXPECT_EQ(received().back()["n"], c.sent);
    }
    EXPECT_TRUE(log.has("INFO Moved to level 7 by the streamer"));
    game->set_answer("goto", Json{{"ok", false}});
    EXPECT_EQ(run(a.set_level(3)), "The game refused: no reason given");
    // Moving to another level, accepted or refused, does not touch a pending countdown.
    EXPECT_TRUE(a.reset());
}

TEST_F(HorrorTest, BlockReasons) {
    horror::HorrorApp& a = started_app();
    // The two reasons rank their causes differently. With gifts paused and no game, spawn reports
    // the pause while test reports the missing game; nullopt means not blocked. The unlinked row
    // has to come first, because the link made for the second row stays up for the rest.
    struct Case {
        const char* name;
        bool linked;
        const char* phase;
        bool paused;
        std::optional<std::string> spawn;
        std::optional<std::string> test;
    } cases[] = {
        {"paused, away", false, nullptr, true, "paused",
         "Murkfall is not running. Click Launch game on the Dashboard first."},
        {"menu", true, "menu", false, "game in its menu",
         "The game shows its main menu. Click Play (or New Run) in the game first."},
        {"playing, paused", true, "playing", true, "paused", "Gifts are paused. Click 'Resume gifts' first."},
        {"playing", true, "playing", false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.linked && !game) link_game();
        if (c.phase) phase(c.phase);
        a.set_paused(c.paused);
        EXPECT_EQ(a.spawn_block_reason(), c.spawn);
        EXPECT_EQ(a.test_block_reason(), c.test);
    }
    a.set_paused(false);
    game->disconnect();
    until([&] { return !a.bridge().connected(); });
    // The last phase received was "playing", but a lost link outranks it.
    EXPECT_EQ(a.spawn_block_reason(), "game not running");
}

TEST_F(HorrorTest, StatusLine) {
    horror::HorrorApp& a = started_app();
    const std::string tiktok = "HORROR TikTok: " + a.tiktok_status();
    // With no phase the space after it remains, which gives the two spaces before the bar. A level
    // not yet known is shown as a dash.
    EXPECT_EQ(a.status_line(), tiktok + " | game: not running  | running | LEVEL -/100 | reset - | queue 0");
    link_game();
    play({{"level", 3}, {"_seq", ++seq_}});
    EXPECT_EQ(a.status_line(), tiktok + " | game: connected  | running | LEVEL 3/100 | reset - | queue 0");
    phase("playing", {{"level", 12}});
    EXPECT_EQ(a.status_line(),
              tiktok + " | game: connected playing | running | LEVEL 12/100 | reset - | queue 0");
    run(a.request_reset("bob", "Rose", false));
    // The line shows whole seconds, so 12.4 reads as 12s.
    a.reset()->remaining = 12.4;
    a.set_paused(true);
    // Gifts are already paused, so this job stays queued and is counted in the line.
    a.gifts().make_jobs(a.gifts().action_pairs({"vorn_up_1"}), "bob", "Rose");
    phase("victory", {{"level", 100}, {"completed", true}});
    EXPECT_EQ(a.status_line(), tiktok +
                                   " | game: connected victory | PAUSED | LEVEL 100/100 COMPLETED | reset "
                                   "12s on hold (paused) | queue 1");
}

TEST_F(HorrorTest, ShutdownSavesEverythingAndLeavesTheGameRunning) {
    horror::HorrorApp& a = started_app();
    link_game();
    // In the menu neither the countdown nor gift delivery moves on, so the 30.0 seconds and the
    // queued job are still there to be saved.
    phase("menu");
    run(a.request_reset("bob", "Rose", false));
    a.reset()->remaining = 30.0;
    a.gifts().make_jobs(a.gifts().action_pairs({"vorn_up_1"}), "bob", "Rose");
    const fs::path bridge_file = link::bridge_file();
    EXPECT_TRUE(fs::exists(bridge_file));
    run(a.shutdown());
    started = false;
    EXPECT_EQ(run_file_json()["reset"]["remaining"], 30.0);
    EXPECT_NE(read_file(state_dir() / "pending_jobs.json").find("vorn_up_1"), std::string::npos);
    EXPECT_FALSE(fs::exists(bridge_file));
    EXPECT_TRUE(game->wait_ended(30.0));    // its connection closed
    EXPECT_TRUE(game->commands().empty());  // and it got no command
    for (const auto& t : a.tasks()) EXPECT_TRUE(t.done());
}

TEST_F(HorrorTest, ShutdownStopsTheLinkWhenNothingCanBeSaved) {
    horror::HorrorApp& a = started_app();
    link_game();
    run(a.request_reset("bob", "Rose", false));
    a.gifts().make_jobs(a.gifts().action_pairs({"vorn_up_1"}), "bob", "Rose");
    // A directory with the name of the temporary file makes opening that file for writing fail, so
    // neither the queue nor the run can be saved.
    fs::create_directories(state_dir() / "pending_jobs.tmp");
    fs::create_directories(state_dir() / "horror_run.tmp");
    run(a.shutdown(false));
    started = false;
    // Both errors are expected: a failed queue save must not skip the run save, and neither may
    // keep the link from being stopped. The lines are matched by their start because the system's
    // reason follows.
    bool queue_error = false, run_error = false;
    for (const auto& l : log.lines()) {
        queue_error |= l.starts_with("ERROR Could not save the gift queue: ");
        run_error |= l.starts_with("ERROR Could not save " + a.run_file().string() + ": ");
    }
    EXPECT_TRUE(queue_error);
    EXPECT_TRUE(run_error);
    EXPECT_FALSE(fs::exists(link::bridge_file()));
    EXPECT_TRUE(game->wait_ended(30.0));
}

}  // namespace
}  // namespace ostrel::testing
