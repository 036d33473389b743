// The end of the SAVE ME countdown: the game's reset, its refusals and lost answers, a SAVE or a
// cancel while the reset is on its way, and a countdown that survives a restart.

#include <gtest/gtest.h>

#include <filesystem>

#include "horror_fixture.hpp"
#include "ostrel/server/outcome.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// Plays the last moments of a countdown against a fake game whose answers to reset_level1 are
// scripted as accepted, refused, delayed or missing from the first try. counting_down() brings a
// test to a running one-second countdown, and advance_until() then moves the manual clock until
// the outcome shows. Three views of the outcome are compared: the controller's pending reset, its
// log and notes, and the commands the game received and applied. The command ids matter most,
// since they decide whether a repeated reset is a new request or the old one again.
class HorrorCountdownTest : public HorrorTest {
public:
    // The duration is set before the request that uses it, and the game must be in a run, or the
    // countdown would be held and never reach its end.
    horror::HorrorApp& counting_down(Json script = Json::object()) {
        cfg["horror"]["reset_seconds"] = 1;
        horror::HorrorApp& a = started_app();
        link_game(std::move(script));
        phase("playing");
        run(a.request_reset("bob", "Rose", false));
        return a;
    }
    // Ends the case's controller and its game, so the next case starts afresh.
    void end_app(horror::HorrorApp& a) {
        run(a.shutdown());
        started = false;
        game.reset();
        app.reset();
        log.clear();
    }
    // Counts lines equal to the whole text, for messages that must not be repeated on each retry.
    std::size_t count(const std::string& line) {
        std::size_t n = 0;
        for (const auto& l : log.lines()) n += l == line;
        return n;
    }
    // The reset commands the game received, in the order they came, resends included.
    std::vector<Json> resets() {
        std::vector<Json> out;
        for (const Json& c : received())
            if (c["op"] == "reset_level1") out.push_back(c);
        return out;
    }
};

TEST_F(HorrorCountdownTest, TheEndResetsTheGameOnce) {
    // The level in the game's answer picks the wording: level 0 is reported as negative levels
    // cleared, with a green note, and level 1 as back to level 1, with a red one.
    struct Case {
        Json answer;
        std::string line;
        std::string note;
        std::string color;
    } cases[] = {
        {{{"ok", true}, {"fields", {{"msg", "level 0"}}}},
         "WARNING RESET done (by bob, nobody saved): negative levels cleared, now level 0",
         "RESET! LEVEL 0",
         "green"},
        {{{"ok", true}, {"fields", {{"msg", "level 1"}}}},
         "WARNING RESET done (by bob, nobody saved): back to level 1",
         "RESET! LEVEL 1",
         "red"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        horror::HorrorApp& a = counting_down(Json{{"answers", {{"reset_level1", c.answer}}}});
        ASSERT_TRUE(advance_until([&] { return !a.reset(); }));
        EXPECT_TRUE(log.has(c.line));
        EXPECT_EQ(a.notes().back().text, c.note);
        EXPECT_EQ(a.notes().back().color, c.color);
        // One countdown, one command: the confirmed reset must not be sent again.
        ASSERT_EQ(resets().size(), 1u);
        const Json sent = resets()[0];
        EXPECT_EQ(sent["viewer"], "bob");
        EXPECT_EQ(sent["gift"], "Rose");
        EXPECT_EQ(sent["test"], false);
        EXPECT_TRUE(run_file_json()["reset"].is_null());
        end_app(a);
    }
}

TEST_F(HorrorCountdownTest, ACompletedRunDropsTheCountdownSilently) {
    horror::HorrorApp& a = counting_down();
    a.set_paused(true);  // held, and dropped all the same
    // Taken before the victory, so a note added by the drop would show as a larger count.
    const auto notes = a.notes().size();
    phase("victory", {{"completed", true}});
    ASSERT_TRUE(advance_until([&] { return !a.reset(); }));
    EXPECT_EQ(a.notes().size(), notes);
    EXPECT_TRUE(resets().empty());
}

TEST_F(HorrorCountdownTest, ARefusalIsLoggedOnceAndTriedAgainUnderANewId) {
    // The list gives one answer per attempt: refused, refused, accepted. That makes three sends
    // with one warning, as the same refusal is not logged twice.
    horror::HorrorApp& a = counting_down(parse_json(R"({"answers": {"reset_level1": [{"ok": false, "fields":
        {"msg": "not now"}}, {"ok": false, "fields": {"msg": "not now"}}, {"ok": true}]}})"));
    ASSERT_TRUE(advance_until([&] { return !a.reset(); }));
    EXPECT_EQ(count("WARNING RESET refused by the game (not now); trying again"), 1u);
    const auto sent = resets();
    ASSERT_EQ(sent.size(), 3u);
    // A refusal is a definite answer, so the next try is a new request with its own id. Reusing
    // the id is for answers that were lost.
    EXPECT_NE(sent[0]["id"], sent[1]["id"]);
    EXPECT_NE(sent[1]["id"], sent[2]["id"]);
    EXPECT_EQ(game->applied("reset_level1"), 1);
}

// A RESET the game keeps refusing never holds the countdown for ever: "unknown op" (an older game)
// ends it at once, words it never explains end it after UNCLEAR_TRIES answers, both with the game's
// words and nothing reset; "busy" keeps it going.
TEST_F(HorrorCountdownTest, ARefusalThatCannotChangeEndsTheCountdownWithTheGamesWords) {
    // A filled line means the countdown must end with that error after exactly this many sends.
    // The busy row waits for two sends more than the bound, to show that the bound does not apply
    // to it.
    struct Case {
        const char* msg;
        std::size_t sends;
        std::string line;  // empty: it keeps trying
    } cases[] = {
        {"unknown op", 1, "ERROR RESET (by bob) could not be done: refused by the game: unknown op; the countdown ends"},
        {"not now", UNCLEAR_TRIES,
         "ERROR RESET (by bob) could not be done: no confirmation after 5 tries; the game said: refused by the "
         "game: not now; the countdown ends"},
        {"busy", UNCLEAR_TRIES + 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg);
        horror::HorrorApp& a = counting_down(
            Json{{"answers", {{"reset_level1", {{"ok", false}, {"fields", {{"msg", c.msg}}}}}}}});
        ASSERT_TRUE(advance_until([&] { return resets().size() >= c.sends && (c.line.empty() || !a.reset()); }));
        // For busy the line is empty and must not be found, so this one comparison covers both
        // outcomes.
        EXPECT_EQ(log.has(c.line), !c.line.empty());
        EXPECT_EQ(a.reset().has_value(), c.line.empty());
        if (!c.line.empty()) {
            EXPECT_EQ(resets().size(), c.sends);
            EXPECT_EQ(game->applied("reset_level1"), 0);
            EXPECT_TRUE(run_file_json()["reset"].is_null());
        }
        end_app(a);
    }
}

TEST_F(HorrorCountdownTest, ALostAnswerIsResentUnderTheSameId) {
    // The game applies the reset but answers far too late, so the controller gives up waiting and
    // sends again. The unchanged id lets the game see a repeat: two commands, one reset applied,
    // one line in the log.
    horror::HorrorApp& a =
        counting_down(parse_json(R"({"answers": {"reset_level1": {"ok": true, "delay": 3600}}})"));
    ASSERT_TRUE(advance_until([&] { return !a.reset(); }));
    const auto sent = resets();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["id"], sent[1]["id"]);
    EXPECT_EQ(game->applied("reset_level1"), 1);
    EXPECT_EQ(count("WARNING RESET done (by bob, nobody saved): back to level 1"), 1u);
}

TEST_F(HorrorCountdownTest, ASaveWaitsForTheResetOnItsWay) {
    // The one-second delay leaves a gap in which the reset has been sent but not answered, and the
    // save arrives in that gap.
    horror::HorrorApp& a =
        counting_down(parse_json(R"({"answers": {"reset_level1": {"ok": true, "delay": 1}}})"));
    ASSERT_TRUE(advance_until([&] { return !resets().empty(); }));
    // The save returns after the game's answer is in. Since that answer confirms the reset, there
    // is nothing left to save.
    run(a.request_save("alice", "Galaxy", false));
    EXPECT_TRUE(log.has("WARNING RESET done (by bob, nobody saved): back to level 1"));
    EXPECT_TRUE(log.has("INFO SAVE RESET by alice (Galaxy): no reset is pending, nothing happens"));
    for (const auto& n : a.notes()) EXPECT_NE(n.text, "SAVED!");
}

TEST_F(HorrorCountdownTest, ASaveCancelsWhenTheGameRefusesTheReset) {
    // The same gap, but the answer is a refusal. The countdown is then still pending at 0 s, so
    // the waiting save can cancel it and no retry follows.
    horror::HorrorApp& a =
        counting_down(parse_json(R"({"answers": {"reset_level1": {"ok": false, "delay": 1}}})"));
    ASSERT_TRUE(advance_until([&] { return !resets().empty(); }));
    run(a.request_save("alice", "Galaxy", false));
    EXPECT_TRUE(log.has("WARNING SAVED by alice (Galaxy) with 0 s left: the reset from bob is cancelled"));
    EXPECT_EQ(a.notes().back().text, "SAVED!");
    EXPECT_FALSE(a.reset());
}

TEST_F(HorrorCountdownTest, AnOldAnswerNeverEndsANewCountdown) {
    horror::HorrorApp& a =
        counting_down(parse_json(R"({"answers": {"reset_level1": {"ok": true, "delay": 1}}})"));
    ASSERT_TRUE(advance_until([&] { return !resets().empty(); }));
    // Cancelled while bob's command is still unanswered, so its answer will arrive when another
    // countdown is running.
    a.cancel_reset();
    EXPECT_TRUE(log.has("WARNING The pending reset (by bob) was cancelled by the streamer"));
    // Long enough that carl's countdown cannot run out by itself while bob's late answer is
    // awaited.
    cfg["horror"]["reset_seconds"] = 600;
    EXPECT_TRUE(run(a.request_reset("carl", "Rose", false)));
    ASSERT_TRUE(until([&] { return log.has("WARNING RESET done (by bob, nobody saved): back to level 1"); }));
    // The late answer is logged for bob, yet it must not clear the countdown that now belongs to
    // carl.
    ASSERT_TRUE(a.reset());
    EXPECT_EQ(a.reset()->viewer, "carl");
}

TEST_F(HorrorCountdownTest, ACountdownResumesAfterARestart) {
    fs::create_directories(state_dir());
    // Written before the controller is created, as it has to find the countdown when it starts: 42
    // of 60 seconds left.
    write_file(state_dir() / "horror_run.json",
               R"({"reset": {"viewer": "bob", "gift": "Rose", "test": false, "total": 60.0, "remaining": 42.0,
               "started": 1.0}, "last_state": {}})");
    horror::HorrorApp& a = started_app();
    ASSERT_TRUE(a.reset());
    // Five seconds pass without a game. The countdown is held, so it stays at 42.0.
    advance(5.0);
    EXPECT_EQ(a.counting(), "game not in a run");
    EXPECT_EQ(a.reset()->remaining, 42.0);
    link_game();
    phase("playing");
    const double t0 = clock.monotonic();
    // Timed to the countdown's end, not to the game's answer: that answer takes real time, in
    // which the manual clock keeps moving.
    ASSERT_TRUE(advance_until([&] { return !a.reset() || a.reset()->remaining == 0.0; }, 0.25));
    EXPECT_NEAR(clock.monotonic() - t0, 42.0, 0.6);
    ASSERT_TRUE(advance_until([&] { return !a.reset(); }));
}

TEST_F(HorrorCountdownTest, AFailedRunFileStillStartsTheCountdown) {
    horror::HorrorApp& a = started_app();
    link_game();
    phase("playing");
    // This directory blocks the run file's temporary file, so the countdown cannot be saved. The
    // gift must still be delivered and the countdown must still run, with the failure logged once.
    fs::create_directories(state_dir() / "horror_run.tmp");
    a.gifts().make_jobs(a.gifts().action_pairs({"vorn_reset"}), "bob", "Rose");
    a.wake_jobs();
    ASSERT_TRUE(advance_until([&] { return log.has("INFO DELIVERED vorn_reset (Rose from bob)"); }));
    EXPECT_TRUE(a.reset());
    std::size_t errors = 0;
    for (const auto& l : log.lines())
        errors += l.starts_with("ERROR Could not save " + a.run_file().string() + ": ");
    EXPECT_EQ(errors, 1u);
}

}  // namespace
}  // namespace ostrel::testing
