// The Playrooms SAVE ME countdown, the run actions, the summary, the block reasons, the status
// line and the shut-down, with the mod played by FakeMod on real loopback.

#include <gmock/gmock.h>

#include "app_fixture.hpp"
#include "ostrel/server/outcome.hpp"
#include "ostrel/playrooms/app.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using log::Level;
using playrooms::PlayroomsApp;
using playrooms::Reset;

// Adds two shortcuts to the app fixture. The tests either ask for a countdown through gifts and
// request_reset, or assign a.reset directly to begin at a chosen remaining time; advance() then
// moves the time on, and until() waits for work that finishes later.
class CountdownTest : public PlayroomsAppTest {
public:
    // Started, TikTok connected, the mod playing.
    PlayroomsApp& live_and_playing() {
        // The three steps remove the reasons for a hold or a refusal: without TikTok a real
        // countdown stands still, and without a played run it is refused.
        PlayroomsApp& a = started_app();
        a.on_tiktok_status("CONNECTED");
        playing();
        return a;
    }
    // Keeps the order in which the notes were added and drops their colours, so a whole sequence
    // can be compared at once.
    std::vector<std::string> note_texts() const {
        std::vector<std::string> out;
        for (const auto& n : app->notes) out.push_back(n.text);
        return out;
    }
};

TEST_F(CountdownTest, AResetGiftRunsTheCountdownAndTheModRestartsTheRun) {
    cfg["playrooms"]["reset_seconds"] = 10;
    PlayroomsApp& a = live_and_playing();
    a.on_gift(gift("Heart", 1, "bob"));
    // on_gift only queues the work. An empty give_jobs tells that the gift has been handled, and
    // a.reset is not worth reading before that.
    until([&] { return a.gifts().give_jobs.empty(); });
    EXPECT_TRUE(logged(Level::WARNING, "RESET by bob (Heart): 10 s to SAVE ME, or the run starts over"));
    ASSERT_TRUE(a.reset);
    // The values are viewer, gift, test flag, total and remaining seconds. Total and remaining are
    // equal because no time has been advanced yet.
    EXPECT_EQ(*a.reset, (Reset{"bob", "Heart", false, 10.0, 10.0}));
    EXPECT_EQ(note_texts(), std::vector<std::string>{"SAVE ME!"});
    // 9.5 of the 10 seconds leave 0.5, so no restart may have been sent. The next half second
    // brings the countdown to exactly zero.
    advance(9.5);
    EXPECT_EQ(mod->count("reset_run"), 0u);
    advance(0.5);
    until([&] { return !a.reset; });
    EXPECT_EQ(mod->count("reset_run"), 1u);
    EXPECT_TRUE(logged(Level::WARNING, "RESET done (by bob, nobody saved): Playrooms Velmora starts over"));
    EXPECT_EQ(note_texts(), (std::vector<std::string>{"SAVE ME!", "RESET!"}));
    EXPECT_EQ(a.notes.back().color, "red");
}

TEST_F(CountdownTest, ResetRules) {
    PlayroomsApp& a = live_and_playing();
    // During a countdown: only told, nothing changes.
    a.reset = Reset{"bob", "Heart", false, 60.0, 42.0};
    EXPECT_FALSE(a.request_reset("carl", "Heart", false));
    EXPECT_TRUE(logged(Level::INFO,
                       "RESET by carl (Heart) ignored: a SAVE ME countdown is already running (42 s left)"));
    // The second request must leave both the time and the first viewer alone, or viewers could
    // prolong a countdown by sending more gifts.
    EXPECT_EQ(a.reset->remaining, 42.0);
    EXPECT_EQ(a.reset->viewer, "bob");
    a.reset.reset();
    // No run played: no countdown.
    for (const char* phase : {"menu", "loading", "other_save"}) {
        SCOPED_TRACE(phase);
        // The same warning is expected for all three phases, so the captured lines are cleared to
        // keep an earlier round from satisfying a later check.
        cap.clear();
        playing(phase);
        EXPECT_FALSE(a.request_reset("bob", "Heart", false));
        EXPECT_TRUE(
            logged(Level::WARNING, "RESET by bob (Heart) ignored: no Playrooms Velmora run is being played"));
        EXPECT_FALSE(a.reset);
    }
    playing();
    // Without the setting 60 s; a test RESET says so.
    cfg["playrooms"].erase("reset_seconds");
    EXPECT_TRUE(a.request_reset("bob", "Heart", true));
    EXPECT_TRUE(logged(Level::WARNING, "RESET by bob (TEST Heart): 60 s to SAVE ME, or the run starts over"));
    EXPECT_EQ(a.reset->total, 60.0);
    a.reset.reset();
    // 0 s: the restart goes out at the first tick.
    cfg["playrooms"]["reset_seconds"] = 0;
    // Zero is a valid length and not a missing setting: the request is accepted and does not fall
    // back to 60 s.
    EXPECT_TRUE(a.request_reset("bob", "Heart", false));
    advance(0.25);
    until([&] { return mod->count("reset_run") == 1; });
}

TEST_F(CountdownTest, Save) {
    PlayroomsApp& a = live_and_playing();
    // With no countdown pending the save is used up with an info line. It is not stored, which the
    // full 60 s of the next RESET shows.
    a.on_gift(gift("Galaxy", 2, "alice"));
    until([&] { return a.gifts().give_jobs.empty(); });
    EXPECT_TRUE(logged(Level::INFO, "SAVE RESET by alice (Galaxy): no reset is pending, nothing happens"));
    EXPECT_TRUE(a.notes.empty());
    // A later RESET starts a full countdown.
    a.on_gift(gift("Heart", 1, "bob"));
    until([&] { return a.reset.has_value(); });
    EXPECT_EQ(a.reset->remaining, 60.0);
    // Set by hand so that the line can be checked against a known number, 42 s, without advancing
    // the clock.
    a.reset->remaining = 42.0;
    a.on_gift(gift("Galaxy", 2, "alice"));
    until([&] { return !a.reset; });
    EXPECT_TRUE(
        logged(Level::WARNING, "SAVED by alice (Galaxy) with 42 s left: the reset from bob is cancelled"));
    EXPECT_EQ(note_texts(), (std::vector<std::string>{"SAVE ME!", "SAVED!"}));
    EXPECT_EQ(a.notes.back().color, "green");
}

TEST_F(CountdownTest, HoldsAndCancels) {
    PlayroomsApp& a = live_and_playing();
    // Paused for 20 s of a 60-s countdown: it ends about 80 s after its start.
    ASSERT_TRUE(a.request_reset("bob", "Heart", false));
    // 60 s less 20 s leaves 40 s, and the 20 s in the pause take nothing off. Another 39.5 s leave
    // about 0.5 s, which the last 0.75 s use up.
    advance(20.0);
    a.set_paused(true);
    advance(20.0);
    EXPECT_NEAR(a.reset->remaining, 40.0, 0.3);
    a.set_paused(false);
    advance(39.5);
    EXPECT_EQ(mod->count("reset_run"), 0u);
    advance(0.75);
    until([&] { return !a.reset; });

    // TikTok gone: a real RESET holds, a test RESET runs on.
    a.on_tiktok_status("DISCONNECTED");
    // A missing TikTok connection does not refuse the request, it only stops the clock: after 5 s
    // the remaining time is still exactly 60.0.
    ASSERT_TRUE(a.request_reset("bob", "Heart", false));
    advance(5.0);
    EXPECT_EQ(a.reset->remaining, 60.0);
    // counting() gives the reason for the hold as text.
    EXPECT_EQ(a.counting(), "TikTok disconnected");
    a.reset.reset();
    // The third argument marks a test. It does not depend on TikTok, so the streamer can try a
    // countdown before going live.
    ASSERT_TRUE(a.request_reset("bob", "Heart", true));
    advance(5.0);
    EXPECT_NEAR(a.reset->remaining, 55.0, 0.3);
    a.on_tiktok_status("CONNECTED");

    // Leaving the run cancels at the next tick, paused or not; back in the run nothing returns.
    for (const char* phase : {"menu", "loading", "other_save"}) {
        SCOPED_TRACE(phase);
        playing();
        a.notes.clear();
        cap.clear();
        a.reset = Reset{"bob", "Heart", false, 60.0, 30.0};
        // The pause is set before the phase changes, to show that a held countdown is still
        // cancelled when the run is left.
        a.set_paused(true);
        playing(phase);
        advance(0.25);
        EXPECT_FALSE(a.reset);
        EXPECT_TRUE(logged(Level::WARNING,
                           "SAVE ME countdown (RESET by bob) cancelled: the run is no longer being played"));
        EXPECT_EQ(note_texts(), std::vector<std::string>{"RESET CANCELLED"});
        // Undone here because the next round, and the check after the loop, start from an app that
        // is not paused.
        a.set_paused(false);
    }
    playing();
    // Returning to the run must not bring the cancelled countdown back, so a full second passes
    // before the check.
    advance(1.0);
    EXPECT_FALSE(a.reset);

    // The streamer's cancel: a line, no note; without a countdown nothing.
    a.notes.clear();
    a.reset = Reset{"bob", "Heart", false, 60.0, 30.0};
    a.cancel_reset();
    EXPECT_FALSE(a.reset);
    EXPECT_TRUE(logged(Level::WARNING, "The pending reset (by bob) was cancelled by the streamer"));
    EXPECT_TRUE(a.notes.empty());
    cap.clear();
    a.cancel_reset();
    EXPECT_TRUE(lines().empty());
}

TEST_F(CountdownTest, TheRestartAtTheEnd) {
    PlayroomsApp& a = live_and_playing();
    FakeMod& m = *mod;
    int refusals = 3;
    // The counter drops on each call: 3, 2 and 1 are refused and the fourth call is accepted. The
    // lambda refers to a local variable, so the rule must be replaced before that variable goes
    // out of scope.
    m.rule("reset_run", [&](const Json&) {
        if (refusals-- > 0) return FakeMod::Answer{.ok = false, .msg = "pits busy"};
        return FakeMod::Answer{};
    });
    a.reset = Reset{"bob", "Heart", false, 60.0, 0.1};
    for (std::size_t n = 1; n <= 4; ++n) {
        advance(0.25);
        until([&] { return m.count("reset_run") == n; });
        until([&] {
            // The expected count of refusal lines is 1, 2, 3 and again 3, since the fourth answer
            // is an acceptance. The test for a cleared reset lets the last round end as well.
            return count_line("RESET could not start (pits busy); trying again") ==
                       std::min<std::size_t>(n, 3) ||
                   !a.reset;
        });
    }
    until([&] { return !a.reset; });
    EXPECT_EQ(count_line("RESET could not start (pits busy); trying again"), 3u);
    EXPECT_EQ(count_line("RESET done (by bob, nobody saved): Playrooms Velmora starts over"), 1u);
    EXPECT_EQ(note_texts(), std::vector<std::string>{"RESET!"});
    std::set<std::string> ids;
    // A refusal is a final answer to its command, so each new try carries its own id. With one id
    // for all tries the mod could take the later ones for repeats.
    for (const Json& c : m.commands("reset_run")) ids.insert(c["id"].dump());
    EXPECT_EQ(ids.size(), 4u);

    // A lost answer: resent under the same id, and the mod restarts once.
    int lost = 1;
    m.rule("reset_run", [&](const Json&) {
        // The answer is held back although the command is carried out. From the app's side this
        // looks the same as a command that never arrived.
        if (lost-- > 0) return FakeMod::Answer{.send = false};
        return FakeMod::Answer{};
    });
    a.reset = Reset{"bob", "Heart", false, 60.0, 0.1};
    advance(0.25);
    until([&] { return m.count("reset_run") == 5; });
    // Passing the time limit for an answer makes the app send again; the further quarter second
    // gives it a tick to do so.
    advance(6.0);  // no answer within 6 s
    advance(0.25);
    until([&] { return !a.reset; });
    const auto sent = m.commands("reset_run");
    // Four sends came from the refusals and two from the lost answer, so the indexes 4 and 5 below
    // are the original and its repeat.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[4]["id"], sent[5]["id"]);
    // One restart belongs to the refusal series and one to the lost answer. Six sends with two
    // restarts show that the repeated id was not carried out again.
    EXPECT_EQ(m.applied("reset_run"), 2);

    // A SAVE while the restart waits for its answer: the answer decides, and the run restarts.
    a.notes.clear();
    cap.clear();
    // The delay keeps the command on its way long enough for the gift to arrive before the answer
    // does.
    m.rule("reset_run", [](const Json&) { return FakeMod::Answer{.delay_s = 0.3}; });
    a.reset = Reset{"bob", "Heart", false, 60.0, 0.1};
    advance(0.25);
    until([&] { return m.count("reset_run") == 7; });
    a.on_gift(gift("Galaxy", 2, "alice"));
    until([&] { return a.gifts().give_jobs.empty(); });
    EXPECT_EQ(count_line("RESET done (by bob, nobody saved): Playrooms Velmora starts over"), 1u);
    // Once the restart has been sent, a save no longer finds a pending reset. Cancelling at that
    // point would tell viewers SAVED while the mod restarts the run anyway.
    EXPECT_EQ(count_line("SAVE RESET by alice (Galaxy): no reset is pending, nothing happens"), 1u);
    EXPECT_EQ(note_texts(), std::vector<std::string>{"RESET!"});
}

// A restart the mod keeps refusing never holds the countdown for ever: "unknown op" (an older mod)
// ends it at once, other words after UNCLEAR_TRIES answers, both with the mod's words; "busy"
// keeps it going.
TEST_F(CountdownTest, ARefusalThatCannotChangeEndsTheCountdownWithTheModsWords) {
    PlayroomsApp& a = live_and_playing();
    FakeMod& m = *mod;
    struct Case {
        const char* msg;
        // How many commands must go out before the case is decided. For "busy" it lies two above
        // the limit, which shows that the limit does not apply to it.
        std::size_t sends;
        std::string line;  // empty: it keeps trying
    } cases[] = {
        {"unknown op", 1, "RESET (by bob) could not be done: refused by the game: unknown op; the countdown ends"},
        {"pits busy", UNCLEAR_TRIES,
         "RESET (by bob) could not be done: no confirmation after 5 tries; the game said: refused by the game: "
         "pits busy; the countdown ends"},
        {"busy", UNCLEAR_TRIES + 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg);
        cap.clear();
        // Copied into the lambda by value, because the rule stays with the mod after this round of
        // the loop has ended.
        const std::string msg = c.msg;
        m.rule("reset_run", [msg](const Json&) { return FakeMod::Answer{.ok = false, .msg = msg}; });
        // The mod's count runs on through the cases, so each one measures its own sends from here.
        const std::size_t before = m.count("reset_run");
        a.reset = Reset{"bob", "Heart", false, 60.0, 0.1};
        ASSERT_TRUE(until([&] {
            // The condition moves the clock itself on each poll. The retries depend on ticks, so
            // waiting without advancing would not bring the next one.
            advance(0.25);
            return m.count("reset_run") >= before + c.sends && (c.line.empty() || !a.reset);
        }));
        // For "busy" the line is empty and logged() has to return false, so one comparison covers
        // both outcomes.
        EXPECT_EQ(logged(Level::ERROR, c.line), !c.line.empty());
        EXPECT_EQ(a.reset.has_value(), c.line.empty());
        if (!c.line.empty()) {
            // Checked for the ending cases alone: a countdown that keeps trying may have sent more
            // than the awaited number by now.
            EXPECT_EQ(m.count("reset_run") - before, c.sends);
        }
        EXPECT_EQ(m.applied("reset_run"), 0);
        // The "busy" case leaves its countdown running, and it must not reach into what follows.
        a.reset.reset();
    }
    m.rule("reset_run", [](const Json&) { return FakeMod::Answer{}; });
}

TEST_F(CountdownTest, LaunchAndStartRun) {
    opener = root() / "opener.sh";
    // The script stands in for the program that opens links: it writes its arguments to a file,
    // where the link can be read back. It needs the execute permission set below.
    write_file(opener, "#!/bin/sh\nprintf '%s' \"$*\" > '" + (root() / "opened.txt").string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    PlayroomsApp& a = started_app();
    // Not connected: Steam gets the link, and the first menu after the mod connects continues the
    // run once.
    EXPECT_EQ(run(a.start_run(false)),
              "Playrooms is not running (or the mod is not connected yet). Click Launch game first.");
    EXPECT_EQ(run(a.launch_game()), "");
    EXPECT_EQ(read_file(root() / "opened.txt"), "steam://rungameid/5037510");
    EXPECT_TRUE(a.auto_start);
    FakeMod& m = connect();
    // The loading phase must not use up the pending start, which waits for the menu.
    m.state({{"phase", "loading"}});
    m.state({{"phase", "menu"}});
    until([&] { return m.count("start_run") == 1; });
    const Json started_run = m.commands("start_run")[0];
    EXPECT_EQ(started_run["mode"], "monsters");
    EXPECT_EQ(started_run["fresh"], false);
    until([&] {
        return count_line(
                   "Continuing the Playrooms Velmora run in Slot 3 (monsters on, they can't end the run)") ==
               1;
    });
    // The extra member n marks this second menu state, so the test can tell that it has arrived.
    // settle() then leaves room for a wrong second start to show itself.
    m.state({{"phase", "menu"}, {"n", 2}});
    until([&] { return a.bridge().state().value("n", 0) == 2; });
    settle();
    EXPECT_EQ(m.count("start_run"), 1u);

    // Connected in the menu: the run is continued at once; playing: already running.
    EXPECT_EQ(run(a.launch_game()), "");
    until([&] { return m.count("start_run") == 2; });
    playing();
    EXPECT_EQ(run(a.launch_game()), "Playrooms is already running and connected.");

    // A new cozy run drops a countdown without a line about it.
    cfg["playrooms"]["monsters"] = false;
    a.reset = Reset{"bob", "Heart", false, 60.0, 30.0};
    cap.clear();
    EXPECT_EQ(run(a.start_run(true)), "");
    const Json cozy = m.commands("start_run").back();
    EXPECT_EQ(cozy["mode"], "cozy");
    EXPECT_EQ(cozy["fresh"], true);
    EXPECT_FALSE(a.reset);
    // The whole list of lines is compared, so a line about the dropped countdown would fail here.
    EXPECT_EQ(lines(), std::vector<std::string>{"NEW Playrooms Velmora run in Slot 3 (Cozy: no monsters)"});

    // Refusals.
    m.rule("start_run", [](const Json&) { return FakeMod::Answer{.ok = false, .msg = "no save"}; });
    EXPECT_EQ(run(a.start_run(false)), "The game refused: no save");
    // Set by hand to take the automatic path again. The refusal must clear the flag, or every
    // later menu state would try the start once more.
    a.auto_start = true;
    m.state({{"phase", "menu"}});
    until([&] { return count_line("Starting the Playrooms Velmora run: The game refused: no save") == 1; });
    EXPECT_FALSE(a.auto_start);
}

TEST_F(CountdownTest, Summary) {
    PlayroomsApp& a = started_app();
    const std::vector<std::string> keys = {
        "connected", "phase",        "remaining",   "total",          "collected",    "pits",
        "pits_max",  "carried",      "pending_add", "pending_remove", "caught",       "rooms",
        "mode",      "compatible",   "problem",     "build",          "tested_build", "mod_version",
        "game_dir",  "game_running", "mod",         "port",           "link_error",   "totals",
        "reset",     "notes",        "ball_notes",  "settings",       "save_gift"};
    Json s = a.summary();
    std::vector<std::string> got;
    for (auto it = s.begin(); it != s.end(); ++it) got.push_back(it.key());
    // Order counts as well as presence: the keys are compared as a sequence, and they are not in
    // alphabetical order.
    EXPECT_EQ(got, keys);
    EXPECT_EQ(s["connected"], false);
    EXPECT_EQ(s["game_running"], false);
    EXPECT_EQ(s["game_dir"], game_dir().string());
    EXPECT_EQ(s["build"], "26547504");
    EXPECT_EQ(s["tested_build"], "26547504");
    EXPECT_EQ(s["port"], a.bridge().port());
    EXPECT_EQ(s["mod"]["plugin_current"], true);

    // Connected before any state.
    FakeMod& m = connect();
    s = a.summary();
    // Connected is not enough for a phase: until the mod's first state the summary says
    // "disconnected" and the counts are 0.
    EXPECT_EQ(s["phase"], "disconnected");
    for (const char* k : {"remaining", "total", "collected", "pits", "pits_max", "carried", "pending_add",
                          "pending_remove", "caught"})
        EXPECT_EQ(s[k], 0) << k;
    EXPECT_EQ(s["rooms"], Json::array());
    EXPECT_EQ(s["compatible"], true);
    EXPECT_EQ(s["problem"], "");
    EXPECT_EQ(s["mode"], nullptr);
    EXPECT_EQ(s["mod_version"], "1.2");
    EXPECT_EQ(s["game_running"], true);
    EXPECT_EQ(s["reset"], nullptr);

    // Names and odd values.
    m.state({{"phase", "playing"},
             {"remaining", "12x"},
             {"total", 99.9},
             {"collected", "-7"},
             {"pitsMax", 12},
             {"pending_add", 5},
             {"pendingRemove", 3},
             {"build", ""},
             {"rooms", {"a"}},
             {"mode", "normal"}});
    until([&] { return a.bridge().state().value("phase", "") == "playing"; });
    s = a.summary();
    // Text that is not wholly a number gives 0, 99.9 is cut to 99, and "-7" is read as a number
    // with its sign kept.
    EXPECT_EQ(s["remaining"], 0);
    EXPECT_EQ(s["total"], 99);
    EXPECT_EQ(s["collected"], -7);
    EXPECT_EQ(s["pits_max"], 12);
    // The mod's name for this member is pendingAdd. The state held pending_add, which is the
    // summary's own spelling and is not read.
    EXPECT_EQ(s["pending_add"], 0);
    EXPECT_EQ(s["pending_remove"], 3);
    // An empty build in the state does not replace the known one.
    EXPECT_EQ(s["build"], "26547504");
    EXPECT_EQ(s["rooms"], Json::array({"a"}));
    EXPECT_EQ(s["mode"], "normal");

    // The countdown, with its hold.
    a.on_tiktok_status("CONNECTED");
    a.reset = Reset{"bob", "Heart", true, 60.0, 12.4};
    a.set_paused(true);
    s = a.summary();
    EXPECT_EQ(s["reset"], (Json{{"remaining", 12.4},
                                {"total", 60.0},
                                {"viewer", "bob"},
                                {"gift", "Heart"},
                                {"test", true},
                                {"hold", "paused"}}));
    a.set_paused(false);
    EXPECT_EQ(a.summary()["reset"]["hold"], nullptr);
    a.note("x");
    a.ball_note("+1 BALLS", "#FF3B3B");
    s = a.summary();
    EXPECT_EQ(s["notes"][0][1], "x");
    // The first entry of ball_notes already has the number 2, after the one plain note before it.
    // The text, the colour and the wall time follow.
    EXPECT_EQ(s["ball_notes"][0], Json::array({2, "+1 BALLS", "#FF3B3B", clock.wall()}));
    EXPECT_EQ(s["settings"], cfg["playrooms"]);

    // After a disconnect the last counts stay.
    m.state({{"phase", "playing"}, {"remaining", 12345}});
    // The state must have arrived before the link is cut, otherwise the count to be kept would
    // still be the old one.
    until([&] { return json_member(a.bridge().state(), "remaining") == 12345; });
    disconnect();
    s = a.summary();
    EXPECT_EQ(s["connected"], false);
    EXPECT_EQ(s["phase"], "disconnected");
    EXPECT_EQ(s["remaining"], 12345);
    EXPECT_EQ(s["game_running"], false);
}

TEST_F(CountdownTest, BlockReasonsAndTheStatusLine) {
    PlayroomsApp& a = started_app();
    const std::string not_running =
        "Playrooms is not running (or the mod is not connected). Click Launch game on the Dashboard first.";
    a.set_paused(true);
    // Both obstacles exist at once here, and the two methods rank them differently: spawning names
    // the pause first, a test the missing game.
    EXPECT_EQ(a.spawn_block_reason(), "paused");
    EXPECT_EQ(a.test_block_reason(), not_running);
    a.set_paused(false);
    EXPECT_EQ(a.spawn_block_reason(), "game not running");
    EXPECT_EQ(a.status_line(),
              "PLAYROOMS TikTok: not started | game: not running  | running | balls left - | "
              "reset - | queue 0");
    playing("menu");
    EXPECT_EQ(a.spawn_block_reason(), "no run being played");
    EXPECT_EQ(
        a.test_block_reason(),
        "No Playrooms Velmora run is being played. Click Start New Run (or Continue run) on the Dashboard.");
    playing();
    EXPECT_EQ(a.spawn_block_reason(), std::nullopt);
    EXPECT_EQ(a.test_block_reason(), std::nullopt);
    EXPECT_EQ(a.status_line(),
              "PLAYROOMS TikTok: not started | game: connected playing | running | balls left 12345 | reset "
              "- | queue 0");
    a.set_paused(true);
    EXPECT_EQ(a.test_block_reason(), "Gifts are paused. Click 'Resume gifts' first.");
    // 12.4 s are shown as 12s, and the reason for the hold follows in brackets.
    a.reset = Reset{"bob", "Heart", false, 60.0, 12.4};
    EXPECT_THAT(a.status_line(),
                ::testing::HasSubstr("| PAUSED | balls left 12345 | reset 12s on hold (paused) | queue 0"));
}

TEST_F(CountdownTest, ShutdownSavesStopsTheLinkAndLeavesTheGameAlone) {
    for (bool failing_save : {false, true}) {
        SCOPED_TRACE(failing_save);
        PlayroomsApp& a = started_app();
        FakeMod& m = playing("menu");
        // In the menu no run is played, so the gift stays in the queue and there is something to
        // save at the shut-down.
        a.on_gift(gift("Rose", 5655));
        settle();
        const fs::path main_file = root() / "local/Velmora/playrooms_bridge.json";
        const fs::path copy = game_dir() / "BepInEx/config/velmora_playrooms_bridge.json";
        EXPECT_TRUE(fs::exists(main_file));
        EXPECT_TRUE(fs::exists(copy));
        // A folder at the path of the temporary file makes the save fail. The rest of the
        // shut-down must still go through, so the checks on the link files are the same in both
        // rounds.
        if (failing_save) fs::create_directories(state_dir() / "pending_jobs.tmp");
        const std::size_t before = m.commands().size();
        run(a.shutdown(failing_save));  // remove_mobs changes nothing
        // The shut-down was called directly, so the fixture's own flag is cleared here to match.
        started = false;
        EXPECT_FALSE(fs::exists(main_file));
        EXPECT_FALSE(fs::exists(copy));
        until([&] { return m.ended(); });
        // The count was taken before the shut-down, so an equal number after the connection has
        // ended shows that no last command went to the game.
        EXPECT_EQ(m.commands().size(), before);
        if (failing_save) {
            EXPECT_THAT(lines(Level::ERROR),
                        ::testing::Contains(::testing::StartsWith("Could not save the gift queue: ")));
            fs::remove(state_dir() / "pending_jobs.tmp");
        } else {
            const Json saved = parse_json(read_file(state_dir() / "pending_jobs.json"));
            // One job holds the whole gift, not one job per rose.
            ASSERT_EQ(saved["give"].size(), 1u);
            EXPECT_EQ(saved["give"][0]["action"], "pr_add_balls");
        }
        // The next round builds its own app and mod, so the old ones are released first, with the
        // mod going before the app it was connected to.
        mod.reset();
        app.reset();
        game.reset();
    }
}

}  // namespace
}  // namespace ostrel::testing
