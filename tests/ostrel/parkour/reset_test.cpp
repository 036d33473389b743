// The SAVE ME countdown and the streamer's controls, against the simulated plugin.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <memory>
#include <nlohmann/json.hpp>

#include "ostrel/parkour/run.hpp"
#include "ostrel/server/rcon.hpp"
#include "parkour_fixture.hpp"
#include "ostrel/server/outcome.hpp"

namespace ostrel::parkour {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::read_file;

// Drives a ParkourApp against a simulated server and checks what each action leaves behind:
// commands sent, log lines, the saved run file and the on-screen notes. request_reset starts a
// countdown, tick_reset counts it down and at zero sends the player back to level 1, while a save,
// a cancel or a new run ends it early. Time on the countdown comes only from the seconds passed to
// tick_reset; the fake clock serves timestamps and the unstuck wait. Taking the log or the
// commands empties them, so leftovers must be taken before the step under test.
class ResetTest : public testing::ParkourTest {
protected:
    // Builds an app in live mode, where a real gift's countdown also depends on the TikTok
    // connection. It replaces the app held by the fixture, so a reference to the previous one must
    // not be used afterwards.
    ParkourApp& live_app() {
        app = std::make_unique<ParkourApp>(ctx.get_executor(), cfg, *mc, state_dir(), true, clock);
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(run(mc->try_connect()));
        run(mc->resolve_player(""));
        return *app;
    }
    // Reads the disk afresh on each call, so it shows what was really written and not what the app
    // holds in memory.
    Json saved() const { return parse_json(read_file(state_dir() / "parkour_run.json")); }
    // Starts `task` on the loop and answers whether it has ended.
    std::shared_ptr<bool> spawn(Awaitable<void> task) {
        // The flag is shared with the completion handler, so it stays valid whichever side
        // finishes first. A task that ends with an exception sets it too.
        auto done = std::make_shared<bool>(false);
        boost::asio::co_spawn(ctx, std::move(task), [done](std::exception_ptr) { *done = true; });
        return done;
    }
    // The optional stays empty until the task ends. An exception becomes "<error>", so a waiting
    // test goes on and fails on the comparison instead of hanging.
    std::shared_ptr<std::optional<std::string>> spawn_text(Awaitable<std::string> task) {
        auto out = std::make_shared<std::optional<std::string>>();
        boost::asio::co_spawn(ctx, std::move(task), [out](std::exception_ptr e, std::string text) {
            *out = e ? std::string("<error>") : text;
        });
        return out;
    }
    // Ticks until the countdown has gone (or `limit` ticks); the number of ticks taken.
    int ticks_until_done(ParkourApp& a, double dt, int limit) {
        // Counting from 1 makes the result the number of ticks run, including the one that ended
        // the countdown. The -1 can't be mistaken for a count.
        for (int i = 1; i <= limit; ++i) {
            run(a.tick_reset(dt));
            if (!a.reset) return i;
        }
        return -1;
    }
};

TEST_F(ResetTest, RequestReset) {
    ParkourApp& a = connected_app();
    // Drops the commands sent while connecting.
    take_commands();
    EXPECT_TRUE(a.request_reset("anna", "Rose", false));
    EXPECT_THAT(log.take(), ElementsAre("WARNING RESET by anna (Rose): 60 s to SAVE ME, or back to level 1"));
    EXPECT_EQ(a.notes().back().text, "SAVE ME!");
    EXPECT_EQ(a.notes().back().color, "red");
    // Starting a countdown sends no command; SAVE ME! is only in the app's own list of notes.
    EXPECT_THAT(take_commands(), IsEmpty());
    const Json file = saved();
    EXPECT_EQ(file["reset"]["viewer"], "anna");
    EXPECT_EQ(file["reset"]["remaining"], 60.0);
    EXPECT_EQ(file["reset"]["started"], clock.wall());

    // A second one only logs, naming the first.
    a.reset->remaining = 40.0;
    // Brings the file in line with the 40 s set by hand. Otherwise it would still say 60, and the
    // comparison below would start from a stale file.
    a.save_run();
    const std::string before = read_file(a.run_file);
    EXPECT_FALSE(a.request_reset("ben", "Lion", false));
    EXPECT_THAT(log.take(), ElementsAre("INFO RESET by ben (Lion) ignored: a SAVE ME countdown is already "
                                        "running (40 s left, RESET by anna)"));
    EXPECT_EQ(a.reset->viewer, "anna");
    EXPECT_EQ(a.reset->remaining, 40.0);
    EXPECT_EQ(read_file(a.run_file), before);

    // A test gift.
    a.reset.reset();
    // The test flag changes the wording of the gift, not the countdown's length.
    EXPECT_TRUE(a.request_reset("TEST", "Rose", true));
    EXPECT_THAT(log.take(),
                ElementsAre("WARNING RESET by TEST (TEST Rose): 60 s to SAVE ME, or back to level 1"));
}

TEST_F(ResetTest, ResetSecondsAsTheSettingSays) {
    ParkourApp& a = connected_app();
    // Changed after the app was built: the setting is read when a reset is requested.
    cfg["parkour"]["reset_seconds"] = 12.5;
    a.request_reset("anna", "Rose", false);
    EXPECT_THAT(log.take(), ElementsAre("WARNING RESET by anna (Rose): 12 s to SAVE ME, or back to level 1"));
    // 12.5 s in steps of 0.5 s is 25 ticks. The tick that reaches zero also performs the return,
    // so none is added.
    EXPECT_EQ(ticks_until_done(a, 0.5, 100), 25);  // 12.5 s of counting

    cfg["parkour"]["reset_seconds"] = "abc";
    for (int i = 0; i < 2; ++i) {
        // Without clearing it, the second request would be ignored as a duplicate and would prove
        // nothing about the warning.
        a.reset.reset();
        a.request_reset("anna", "Rose", false);
        EXPECT_EQ(a.reset->total, 60.0);
    }
    const auto lines = log.take();
    // The RESET lines are in the log as well, so only lines starting with the setting's warning
    // are counted: one for two requests.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.rfind("WARNING Parkour setting reset_seconds", 0) == 0;
                            }),
              1);
}

TEST_F(ResetTest, RequestSave) {
    ParkourApp& a = connected_app();
    take_commands();
    run(a.request_save("ben", "Lion", false));
    EXPECT_THAT(log.take(),
                ElementsAre("INFO SAVE RESET by ben (Lion): no reset is pending, nothing happens"));
    EXPECT_THAT(a.notes(), IsEmpty());
    // A save with nothing to cancel doesn't even create the run file.
    EXPECT_FALSE(std::filesystem::exists(a.run_file));

    a.run.level = 37;
    a.request_reset("anna", "Rose", false);
    a.reset->remaining = 12.5;
    log.take();
    run(a.request_save("ben", "Lion", false));
    EXPECT_THAT(log.take(), ElementsAre("WARNING SAVED by ben (Lion) with 12 s left: the reset from anna is "
                                        "cancelled, still LEVEL 37"));
    EXPECT_FALSE(a.reset);
    EXPECT_TRUE(saved()["reset"].is_null());
    // The commands were last emptied before the countdown began, so this also shows that SAVE ME!
    // was not sent to the plugin.
    EXPECT_THAT(take_commands(), ElementsAre("vlpk note Steve green SAVED!"));
}

TEST_F(ResetTest, HoldsAsOneTable) {
    // Not live: never held for TikTok.
    ParkourApp& quiet = make_app();
    // counting() names the reason why time stands still: "none" without a countdown, and nullopt
    // when it is running.
    EXPECT_EQ(quiet.counting(), "none");
    quiet.request_reset("anna", "Rose", false);
    EXPECT_EQ(quiet.counting(), "no player");  // the server never answered
    ASSERT_TRUE(run(mc->try_connect()));
    EXPECT_EQ(quiet.counting(), "no player");  // online, nobody looked up
    run(mc->resolve_player(""));
    EXPECT_EQ(quiet.counting(), std::nullopt);
    quiet.set_paused(true);
    EXPECT_EQ(quiet.counting(), "paused");

    // Live with TikTok not connected: a real gift's countdown waits, a test's counts.
    ParkourApp& a = live_app();
    a.request_reset("anna", "Rose", false);
    EXPECT_EQ(a.counting(), "TikTok disconnected");
    // Flipping the flag on the same countdown shows that the TikTok condition follows the gift,
    // not the app.
    a.reset->test = true;
    EXPECT_EQ(a.counting(), std::nullopt);
    a.reset->test = false;
    a.on_tiktok_status("CONNECTED to @streamer");
    EXPECT_EQ(a.counting(), std::nullopt);

    // The server stops answering.
    server.set_online(false);
    // The failed attempt has to run before counting() is asked, as it tells the client that the
    // server is gone.
    EXPECT_FALSE(run(mc->try_connect()));
    EXPECT_EQ(a.counting(), "no player");
}

TEST_F(ResetTest, TimeOnHoldIsNotCounted) {
    ParkourApp& a = connected_app();
    a.request_reset("anna", "Rose", false);
    // 60 s counting with 30 s paused in between: 90 s of ticks.
    int ticks = 0;
    // 40 ticks of 0.25 s take 10 s off the 60.
    for (; ticks < 40; ++ticks) run(a.tick_reset(0.25));
    a.set_paused(true);
    // 120 more ticks, 30 s, pass while paused and leave the 50 s untouched.
    for (; ticks < 160; ++ticks) run(a.tick_reset(0.25));
    EXPECT_EQ(a.reset->remaining, 50.0);
    a.set_paused(false);
    // The remaining 50 s need 200 ticks, and 160 + 200 = 360.
    EXPECT_EQ(ticks + ticks_until_done(a, 0.25, 1000), 360);

    // A player who leaves holds it; back, it counts on.
    a.request_reset("anna", "Rose", false);
    server.world().remove_player(testing::STEVE);
    // The player's leaving takes effect through a new lookup, as does the return below.
    run(mc->resolve_player(""));
    run(a.tick_reset(10.0));
    EXPECT_EQ(a.reset->remaining, 60.0);
    server.world().add_player(testing::STEVE);
    run(mc->resolve_player(""));
    run(a.tick_reset(10.0));
    EXPECT_EQ(a.reset->remaining, 50.0);
}

TEST_F(ResetTest, TheCountdownRunsOut) {
    ParkourApp& a = connected_app();
    a.run.level = 37;
    a.run.best = 40;
    a.request_reset("anna", "Rose", false);
    // Less than one tick is left, so the first tick must stop at 0 and not go to -0.9.
    a.reset->remaining = 0.1;
    // A dead player makes the plugin refuse the return, and this refusal is retried on every
    // counting tick.
    with_plugin([](mock_parkour::ParkourPlugin& p) { p.kill(testing::STEVE); });
    take_commands();
    log.take();

    // Refused five times: one command per counting tick, the first tick going exactly to 0.
    for (int i = 0; i < 5; ++i) {
        run(a.tick_reset(1.0));
        EXPECT_EQ(a.reset->remaining, 0.0);
        a.set_paused(true);
        run(a.tick_reset(1.0));  // on hold: nothing sent
        a.set_paused(false);
    }
    // Ten ticks ran, but the five on hold sent nothing.
    EXPECT_EQ(server.count("vlpk goto Steve 1"), 5u);
    EXPECT_THAT(log.take(), IsEmpty());

    with_plugin([](mock_parkour::ParkourPlugin& p) { p.revive(testing::STEVE); });
    take_commands();
    // The sixth try succeeds although five have failed: refusals for a dead player don't use up
    // the UNCLEAR_TRIES limit.
    run(a.tick_reset(0.25));
    EXPECT_THAT(take_commands(), ElementsAre("vlpk goto Steve 1", "vlpk note Steve red RESET! LEVEL 1"));
    EXPECT_THAT(log.take(), ElementsAre("WARNING RESET done (by anna, nobody saved): level 37 -> 1"));
    EXPECT_EQ(a.run.level, 1);
    // A reset takes the level back but leaves the best level alone.
    EXPECT_EQ(a.run.best, 40);
    EXPECT_FALSE(a.reset);
    EXPECT_TRUE(saved()["reset"].is_null());
    EXPECT_EQ(a.notes().back().text, "RESET! LEVEL 1");

    // A run completed meanwhile: the countdown goes silently, the level stays.
    a.run.level = 100;
    a.request_reset("anna", "Rose", false);
    a.run.completed = true;
    log.take();
    // Taken after the request, so SAVE ME! is already included and any further note would show.
    const std::size_t notes = a.notes().size();
    run(a.tick_reset(100.0));
    EXPECT_FALSE(a.reset);
    EXPECT_EQ(a.run.level, 100);
    EXPECT_TRUE(saved()["reset"].is_null());
    EXPECT_THAT(log.take(), IsEmpty());
    EXPECT_EQ(a.notes().size(), notes);
    EXPECT_THAT(take_commands(), IsEmpty());
}

// A return the plugin keeps refusing never holds the countdown for ever: a plugin refusal ends it
// at once, a reply nobody gives after UNCLEAR_TRIES tries, both with the server's words and the
// level kept (a dead player, above, waits).
TEST_F(ResetTest, AReturnThatCannotWorkEndsTheCountdownWithTheServersWords) {
    struct Case {
        const char* reply;
        // Both the number of ticks to run and the number of commands expected.
        std::size_t sends;
        std::string line;
    } cases[] = {
        {"ERR no level 1 in this map", 1,
         "ERROR RESET (by anna) could not be done: refused by the server: ERR no level 1 in this map; the "
         "countdown ends"},
        {"Banana split", UNCLEAR_TRIES,
         "ERROR RESET (by anna) could not be done: no confirmation after 5 tries; the game said: Banana split; "
         "the countdown ends"},
    };
    ParkourApp& a = connected_app();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        a.run.level = 37;
        a.request_reset("anna", "Rose", false);
        a.reset->remaining = 0.1;
        // The canned reply replaces the plugin's own answer to this command.
        server.set_reply("vlpk goto Steve 1", c.reply);
        take_commands();
        log.take();
        for (std::size_t i = 0; i < c.sends; ++i) {
            // Checked before every tick, so a countdown that ends too early fails here: four
            // unclear replies must leave it running and the fifth ends it.
            ASSERT_TRUE(a.reset);
            run(a.tick_reset(1.0));
        }
        EXPECT_FALSE(a.reset);
        EXPECT_EQ(server.count("vlpk goto Steve 1"), c.sends);
        EXPECT_THAT(log.take(), ElementsAre(c.line));
        EXPECT_EQ(a.run.level, 37);
        EXPECT_TRUE(saved()["reset"].is_null());
        // Both have to be cleared, or the next row would inherit this reply and count these
        // commands.
        server.clear_replies();
        server.clear_commands();
    }
}

// A SAVE RESET or the streamer's cancel while the return command waits for its answer: the
// countdown ends in one way only.
TEST_F(ResetTest, TheRaceWithTheReturnCommand) {
    // Four combinations: the return is accepted or refused while a save or a cancel is waiting.
    for (const bool accepted : {true, false}) {
        for (const bool by_streamer : {false, true}) {
            SCOPED_TRACE(std::string(accepted ? "accepted" : "refused") +
                         (by_streamer ? " cancel" : " save"));
            ParkourApp& a = connected_app();
            a.run.level = 37;
            // A countdown still in memory would make the next request a duplicate that is ignored.
            a.reset.reset();
            a.request_reset("anna", "Rose", false);
            // Exactly one tick is left, so the tick below reaches zero and sends the return at
            // once.
            a.reset->remaining = 0.25;
            with_plugin([accepted](mock_parkour::ParkourPlugin& p) {
                if (accepted)
                    p.revive(testing::STEVE);
                else
                    p.kill(testing::STEVE);
            });
            log.take();
            take_commands();
            // Must be set before the tick, so that the return command is caught with its answer
            // still open.
            server.hold_next_reply("vlpk goto Steve 1");
            auto ticked = spawn(a.tick_reset(0.25));
            ASSERT_TRUE(until([&] { return server.reply_held(); }));
            auto ended = spawn(by_streamer ? a.cancel_reset() : a.request_save("ben", "Lion", false));
            // Lets the save or cancel run as far as it can; it must still be unfinished, since the
            // outcome of the return is not known yet.
            run_until_idle(ctx);
            EXPECT_FALSE(*ended);  // waits for the answer
            EXPECT_THAT(log.lines(), IsEmpty());
            server.release_held_reply();
            ASSERT_TRUE(until([&] { return *ticked && *ended; }));
            EXPECT_FALSE(a.reset);
            const auto lines = log.take();
            if (accepted) {
                // The return went through first, so the countdown is already gone: a late save
                // reports that nothing is pending, and a late cancel says nothing.
                std::vector<std::string> want = {"WARNING RESET done (by anna, nobody saved): level 37 -> 1"};
                if (!by_streamer)
                    want.push_back("INFO SAVE RESET by ben (Lion): no reset is pending, nothing happens");
                EXPECT_EQ(lines, want);
                EXPECT_EQ(a.run.level, 1);
                EXPECT_EQ(a.notes().back().text, "RESET! LEVEL 1");
            } else {
                // After a refusal the save or cancel takes effect. The save reports 0 s because
                // the tick had already used up the time.
                EXPECT_EQ(lines, std::vector<std::string>{
                                     by_streamer
                                         ? "WARNING The pending reset (by anna) was cancelled by the streamer"
                                         : "WARNING SAVED by ben (Lion) with 0 s left: the reset from anna "
                                           "is cancelled, still LEVEL 37"});
                EXPECT_EQ(a.run.level, 37);
                if (!by_streamer) {
                    EXPECT_EQ(a.notes().back().text, "SAVED!");
                }
            }
        }
    }
}

TEST_F(ResetTest, TheStreamersCancel) {
    ParkourApp& a = connected_app();
    // Cancelling without a countdown is silent.
    run(a.cancel_reset());
    EXPECT_THAT(log.take(), IsEmpty());
    a.run.level = 12;
    a.request_reset("anna", "Rose", false);
    log.take();
    take_commands();
    const std::size_t notes = a.notes().size();
    run(a.cancel_reset());
    EXPECT_THAT(log.take(), ElementsAre("WARNING The pending reset (by anna) was cancelled by the streamer"));
    EXPECT_FALSE(a.reset);
    EXPECT_EQ(a.run.level, 12);
    EXPECT_TRUE(saved()["reset"].is_null());
    // Unlike a save, a cancel shows no note and sends no command; only the log tells of it.
    EXPECT_EQ(a.notes().size(), notes);
    EXPECT_THAT(take_commands(), IsEmpty());
}

TEST_F(ResetTest, PushSafety) {
    ParkourApp& a = connected_app();
    take_commands();
    run(a.push_safety());
    EXPECT_THAT(take_commands(), ElementsAre("vlpk safety lava on", "vlpk safety void on"));
    EXPECT_THAT(log.take(), ElementsAre("INFO Parkour auto-reset: lava ON, void ON"));
    // The pair holds the lava and void settings last confirmed by the plugin.
    EXPECT_EQ(a._safety_sent, std::make_pair(true, true));

    cfg["parkour"]["auto_reset_lava"] = false;
    cfg["parkour"]["auto_reset_void"] = false;
    // The settings are read again on each push.
    run(a.push_safety());
    EXPECT_THAT(take_commands(), ElementsAre("vlpk safety lava off", "vlpk safety void off"));
    EXPECT_THAT(log.take(), ElementsAre("INFO Parkour auto-reset: lava OFF, void OFF"));

    // Lava confirmed, void not: both sent, nothing recorded or logged.
    cfg["parkour"]["auto_reset_lava"] = true;
    // The reply is matched by the start of the command, so it covers "void off" and leaves lava to
    // the plugin.
    server.set_reply("vlpk safety void", "nope");
    run(a.push_safety());
    EXPECT_THAT(take_commands(), ElementsAre("vlpk safety lava on", "vlpk safety void off"));
    // The pair is recorded as a whole or not at all: lava was confirmed as on, yet the old values
    // stay.
    EXPECT_EQ(a._safety_sent, std::make_pair(false, false));
    EXPECT_THAT(log.take(), IsEmpty());
}

TEST_F(ResetTest, UnstuckAsOneTable) {
    ParkourApp& a = make_app();
    EXPECT_EQ(run(a.unstuck("button")), "The Parkour server is not running.");
    // A refusal before any command is sent doesn't start the 2 s wait.
    EXPECT_EQ(a._last_unstuck, 0.0);
    ASSERT_TRUE(run(mc->try_connect()));
    EXPECT_EQ(run(a.unstuck("button")), "No player online: join localhost in Minecraft first.");
    run(mc->resolve_player(""));

    struct Case {
        std::string reply;  // empty: the plugin's own
        std::string source;
        // An empty answer means success; otherwise it is the text for the streamer.
        std::string answer;
        // Empty when nothing may be logged.
        std::string line;
    };
    const std::string too_old =
        "The Parkour plugin is too old for Emergency Unstuck: restart the Parkour server.";
    for (const Case& c : {
             Case{"UNSTUCK ok level=37", "button", "",
                  "WARNING EMERGENCY UNSTUCK (button): Steve is back at the start of LEVEL 37"},
             Case{"UNSTUCK ok level=37", "shortcut", "",
                  "WARNING EMERGENCY UNSTUCK (shortcut): Steve is back at the start of LEVEL 37"},
             Case{"UNSTUCK ok done  ", "button", "",
                  "WARNING EMERGENCY UNSTUCK (button): Steve is back at the start of LEVEL UNSTUCK ok done"},
             Case{"ERR cooldown: later", "button", "Just done: wait a moment.", ""},
             Case{"ERR usage: vlpk <state>", "button", too_old, ""},
             Case{"Unknown or incomplete command", "button", too_old, ""},
             Case{"  nope  ", "button", "Could not reset the player right now (nope).", ""},
         }) {
        SCOPED_TRACE(c.reply);
        server.set_reply("vlpk unstuck", c.reply);
        take_commands();
        EXPECT_EQ(run(a.unstuck(c.source)), c.answer);
        EXPECT_THAT(take_commands(), ElementsAre("vlpk unstuck Steve"));
        const auto lines = log.take();
        if (c.line.empty())
            EXPECT_THAT(lines, IsEmpty());
        else
            EXPECT_THAT(lines, ElementsAre(c.line));
        // Every row, failed ones included, starts the wait. Exactly 2.0 s is enough to end it, so
        // the next row gets through.
        clock.advance(2.0);
    }

    // Within 2.0 s: refused without a command, also for two requests at once; a failed one counts.
    server.set_reply("vlpk unstuck", "nope");
    take_commands();
    auto first = spawn_text(a.unstuck("button"));
    // The second request is turned away although the first has only just been started, so two
    // quick presses send one command.
    auto second = spawn_text(a.unstuck("button"));
    ASSERT_TRUE(until([&] { return first->has_value() && second->has_value(); }));
    EXPECT_EQ(**first, "Could not reset the player right now (nope).");
    EXPECT_EQ(**second, "Just done: wait a moment.");
    // The refusal at 1.9 s must not restart the wait: 0.1 s later the next request is accepted.
    clock.advance(1.9);
    EXPECT_EQ(run(a.unstuck("button")), "Just done: wait a moment.");
    // Three requests were made since the list was emptied, and just the first one reached the
    // server.
    EXPECT_EQ(take_commands().size(), 1u);
    clock.advance(0.1);
    server.clear_replies();
    EXPECT_EQ(run(a.unstuck("button")), "");
}

TEST_F(ResetTest, NewRun) {
    ParkourApp& a = make_app();
    EXPECT_EQ(run(a.new_run()), "No player online: join localhost in Minecraft first.");
    ParkourApp& b = connected_app();
    b.run.level = 37;
    b.run.best = 50;
    b.run.completed = true;
    b.run.punches_off = true;
    b.run.started = 5.0;
    b.request_reset("anna", "Rose", false);
    take_commands();
    log.take();

    // The spaces around the reply are trimmed before it goes into the answer.
    server.set_reply("vlpk newrun", "  ERR Steve is dead ");
    EXPECT_EQ(run(b.new_run()), "Could not start a new run: ERR Steve is dead");
    // A refused new run leaves both the level and the running countdown as they were.
    EXPECT_EQ(b.run.level, 37);
    EXPECT_TRUE(b.reset);
    server.clear_replies();

    // Moves the wall clock on, so that the new start time differs from the time of the refused
    // attempt.
    clock.advance(3.0);
    EXPECT_EQ(run(b.new_run()), "");
    // The list was not emptied in between, so it holds the refused command and the accepted one.
    EXPECT_THAT(take_commands(), ElementsAre("vlpk newrun Steve", "vlpk newrun Steve",
                                             "vlpk note Steve aqua NEW RUN - LEVEL 1"));
    EXPECT_THAT(log.take(), ElementsAre("WARNING NEW RUN started: LEVEL 1 / 100"));
    EXPECT_FALSE(b.reset);
    // The namespace is needed: inside a test body, plain Run would find the member function of the
    // gtest base class.
    parkour::Run want;
    want.level = 1;
    want.started = clock.wall();
    // The punches setting survives a new run, while level, best, completed and the start time are
    // set anew.
    want.punches_off = true;
    EXPECT_EQ(b.run, want);
    EXPECT_EQ(load_run(b.run_file, 0.0), want);
}

TEST_F(ResetTest, SetLevelAsOneTable) {
    ParkourApp& a = connected_app();
    // Requests are limited to 1 to 100 before sending: 0 and -5 become 1, 250 becomes 100, and 42
    // stays.
    for (const auto& [asked, sent] :
         {std::pair{0, 1}, std::pair{-5, 1}, std::pair{250, 100}, std::pair{42, 42}}) {
        SCOPED_TRACE(asked);
        // Set again for every row, so each move has to clear it.
        a.run.completed = true;
        a.run.best = 60;
        take_commands();
        EXPECT_EQ(run(a.set_level(asked)), "");
        EXPECT_THAT(take_commands(), ElementsAre("vlpk goto Steve " + std::to_string(sent)));
        EXPECT_THAT(log.take(),
                    ElementsAre("INFO Moved to level " + std::to_string(sent) + " by the streamer"));
        EXPECT_EQ(a.run.level, sent);
        EXPECT_FALSE(a.run.completed);
        // Even the move to level 100 leaves the best at 60: a move by the streamer is not
        // progress.
        EXPECT_EQ(a.run.best, 60);
        EXPECT_EQ(load_run(a.run_file, 0.0).level, sent);
    }

    // A running countdown keeps its time; a refusal changes nothing.
    a.request_reset("anna", "Rose", false);
    a.reset->remaining = 33.0;
    run(a.set_level(10));
    EXPECT_EQ(a.reset->remaining, 33.0);
    // Matches a goto to any level; the trailing space is gone from the answer.
    server.set_reply("vlpk goto", "ERR Steve is dead ");
    log.take();
    EXPECT_EQ(run(a.set_level(42)), "Could not move to level 42: ERR Steve is dead");
    // Still the 10 from the last accepted move, since the level changes only after the server
    // agrees.
    EXPECT_EQ(a.run.level, 10);
    EXPECT_THAT(log.take(), IsEmpty());
}

}  // namespace
}  // namespace ostrel::parkour
