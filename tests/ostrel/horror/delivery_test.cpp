// Gift delivery to the game and the SAVE ME countdown, against the fake game over loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "horror_fixture.hpp"
#include "log_lines.hpp"
#include "ostrel/server/outcome.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// Queues gift jobs on a controller linked to a fake game in a run, and checks what becomes of
// them. The path goes from a gift or a hand-made job through the queue and a command with an id to
// the game's answer, which decides whether the job is delivered, retried or set aside.
// advance_until() moves the manual clock so that retries and timeouts come due. Results are read
// from the log, the notes, the recorded sounds, the jobs_done count and the commands the game
// kept. Resets and saves travel through the same queue but act on the controller's countdown,
// which the last tests examine.
class DeliveryTest : public HorrorTest {
public:
    horror::HorrorApp& playing(Json script = Json::object()) {
        horror::HorrorApp& a = started_app();
        link_game(std::move(script));
        phase("playing");
        return a;
    }
    // Queues one job and wakes the delivery. The reference points into the queue, so take what is
    // needed from it before the job is delivered or set aside.
    Job& queue(const std::string& action, const std::string& viewer = "bob", const std::string& gift = "Rose",
               bool test = false) {
        auto jobs = app->gifts().make_jobs(app->gifts().action_pairs({action}), viewer, gift, test);
        app->wake_jobs();
        return app->gifts().give_jobs.back();
    }
    bool delivered(const std::string& line) {
        return advance_until([&] { return log.has(line); });
    }
    // The running total of finished jobs. Tests compare it with a value taken earlier, not with a
    // fixed number.
    std::int64_t jobs_done() { return app->gifts().stats["jobs_done"]; }
};

TEST_F(DeliveryTest, GiftEventReachesTheGameOnceWithItsFields) {
    cfg["gifts"]["Rose"] = "vorn_up_5";
    horror::HorrorApp& a =
        playing(parse_json(R"({"answers": {"up": {"ok": true, "fields": {"msg": "12"}}}})"));
    const auto done_before = jobs_done();
    a.on_gift(GiftInput{"m1", "u1", "bob", 5655, "Rose", 1, true, false, 0});
    ASSERT_TRUE(delivered("INFO DELIVERED vorn_up_5 (Rose from bob)"));
    const auto cmds = received();
    ASSERT_EQ(cmds.size(), 1u);
    // The id is made by the controller, so it is copied from the command. Comparing the dumped
    // text also pins the order of the keys.
    Json expected = {{"t", "cmd"},      {"id", cmds[0]["id"]}, {"op", "up"},     {"n", 5},
                     {"label", "UP 5"}, {"viewer", "bob"},     {"gift", "Rose"}, {"test", false}};
    EXPECT_EQ(dump_line(cmds[0]), dump_line(expected));
    // The 12 is the msg of the game's answer, shown as the new level.
    EXPECT_TRUE(log.has("INFO UP 5 (Rose from bob): now 12 / 100"));
    EXPECT_EQ(app->heard, (std::vector<std::string>{"vorn_up_5:bob"}));
    ASSERT_FALSE(a.notes().empty());
    EXPECT_EQ(a.notes().back().text, "UP 5");
    EXPECT_EQ(a.notes().back().color, "white");
    EXPECT_EQ(jobs_done(), done_before + 1);
    // Once the job is settled, no command id may be kept for a resend.
    EXPECT_TRUE(a.bridge_ids().empty());
}

// A queue write that failed after a delivery is retried while delivery waits, so a crash then
// cannot restore the delivered job.
TEST_F(DeliveryTest, AFailedQueueWriteIsRetriedWhileDeliveryWaits) {
    // hold stops delivery in one of two ways and release undoes it. Both are needed, because the
    // retry must happen whatever delivery is waiting for.
    struct Case {
        const char* what;
        std::function<void(horror::HorrorApp&)> hold, release;
    };
    const Case cases[] = {
        {"paused", [](horror::HorrorApp& a) { a.set_paused(true); },
         [](horror::HorrorApp& a) { a.set_paused(false); }},
        {"not in a run", [this](horror::HorrorApp&) { phase("menu"); },
         [this](horror::HorrorApp&) { phase("playing"); }},
    };
    horror::HorrorApp& a = playing(parse_json(R"({"answers": {"up": {"ok": true, "fields": {"msg": "12"}}}})"));
    const fs::path image_blocker = state_dir() / "pending_jobs.tmp";
    const fs::path journal_blocker = state_dir() / "pending_jobs.journal";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A journal file left from the round before would make creating a directory of that name
        // fail.
        fs::remove(journal_blocker);
        // The queue can reach the disk as a full image or through the journal. Directories with
        // those names block both ways.
        fs::create_directories(image_blocker);
        fs::create_directories(journal_blocker);
        queue("vorn_up_1");
        ASSERT_TRUE(advance_until([&] { return a.gifts().give_jobs.empty(); }));
        // Confirms the starting point: the job has left the queue in memory, but that is not yet
        // written.
        ASSERT_TRUE(a.gifts().save_pending());
        c.hold(a);
        // The way is cleared after delivery has been held, so the write that follows has to come
        // from the waiting side and not from another delivery.
        fs::remove(image_blocker);
        fs::remove(journal_blocker);
        ASSERT_TRUE(advance_until([&] { return !a.gifts().save_pending(); }));
        // The file now lists no job, so a restart would not give bob's gift a second time.
        EXPECT_EQ(parse_json(read_file(state_dir() / "pending_jobs.json"))["give"], Json::array());
        c.release(a);
    }
}

// Every paid op against every kind of ack: applied ones are delivered; "busy", "rate_limited" and
// "cooldown" wait with the game's word shown (past the unclear bound too); a level move refused
// otherwise, and an op an older game does not know, are set aside with the game's words, never
// DELIVERED nor counted; a punch refused otherwise is tried UNCLEAR_TRIES times. The job behind
// goes out in every case.
TEST_F(DeliveryTest, EveryOpSettlesByTheGamesAck) {
    // delivered: done at the first answer. waits: kept at the front and sent again until accepted.
    // set_aside: dropped at the first refusal. bound: dropped once the tries are used up.
    enum class Ends { delivered, waits, set_aside, bound };
    struct Case {
        const char* action;
        Json answer;
        Ends ends;
        // For a refusal without a reason this line differs by op: a level move prints None, a
        // punch "no reason given".
        std::string line;  // the horror logger's line for the first answer
        bool noted;
        std::string words = {};  // of the set-aside line, after "set aside: "
    } cases[] = {
        {"vorn_up_5", {{"ok", false}, {"fields", {{"msg", "rate_limited"}}}}, Ends::waits,
         "WARNING UP 5 (Rose from bob) refused by the game: rate_limited", false},
        {"vorn_up_5", {{"ok", false}, {"fields", {{"msg", "busy"}}}}, Ends::waits,
         "WARNING UP 5 (Rose from bob) refused by the game: busy", false},
        {"vorn_up_1", {{"ok", true}, {"fields", {{"msg", "run_complete"}}}}, Ends::delivered,
         "INFO UP 1 (Rose from bob): the run is complete - nothing changes", true},
        {"vorn_down_5", {{"ok", true}, {"fields", {{"msg", "at_limit"}, {"level", 1}}}}, Ends::delivered,
         "INFO DOWN 5 (Rose from bob): already at level 1", true},
        {"vorn_up_5", {{"ok", true}}, Ends::delivered, "INFO UP 5 (Rose from bob): now  / 100", true},
        {"vorn_up_1", {{"ok", false}, {"fields", {{"msg", "not_in_run"}}}}, Ends::set_aside,
         "WARNING UP 1 (Rose from bob) refused by the game: not_in_run", false, "refused by the game: not_in_run"},
        {"vorn_down_5", {{"ok", false}, {"fields", {{"msg", "nope"}}}}, Ends::set_aside,
         "WARNING DOWN 5 (Rose from bob) refused by the game: nope", false, "refused by the game: nope"},
        {"vorn_up_5", {{"ok", false}}, Ends::set_aside, "WARNING UP 5 (Rose from bob) refused by the game: None",
         false, "refused by the game: no reason given"},
        {"vorn_punch", {{"ok", false}, {"fields", {{"msg", "cooldown"}}}}, Ends::waits,
         "WARNING PUNCH (Rose from bob) refused by the game: cooldown", false},
        {"vorn_punch", {{"ok", false}, {"fields", {{"msg", "unknown op"}}}}, Ends::set_aside,
         "WARNING PUNCH (Rose from bob) refused by the game: unknown op", false, "refused by the game: unknown op"},
        {"vorn_punch", {{"ok", false}, {"fields", {{"msg", "no_crow"}}}}, Ends::bound,
         "WARNING PUNCH (Rose from bob) refused by the game: no_crow", false,
         "no confirmation after 5 tries; the server said: refused by the game: no_crow"},
        {"vorn_punch", {{"ok", false}}, Ends::bound, "WARNING PUNCH (Rose from bob) refused by the game: no reason given",
         false, "no confirmation after 5 tries; the server said: an ack without a reason"},
        {"vorn_punch", {{"ok", true}}, Ends::delivered, "INFO PUNCH (Rose from bob): a crow strikes", true},
    };
    horror::HorrorApp& a = playing();
    // Setting a job aside is logged by the app logger, not the horror one, so it needs a capture
    // of its own.
    LogLines app_log{"app", true};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " <- " + c.answer.dump());
        // Only the case's own op is answered so; the job behind is of another kind and applied.
        const std::string action = c.action;
        // Cuts the op out of the action name. In vorn_up_5 the next underscore is at 7, so two
        // characters from 5 give "up". vorn_punch has no second underscore; the length is then
        // huge, and substr stops at the end with "punch".
        const std::string op = action.substr(5, action.find('_', 5) - 5);
        // The second job needs another op, because the scripted refusal applies to an op and would
        // otherwise hit both jobs.
        const std::string behind = op == "punch" ? "vorn_up_1" : "vorn_punch";
        for (const char* o : {"up", "down", "punch"}) game->set_answer(o, o == op ? c.answer : Json{{"ok", true}});
        log.clear();
        app_log.clear();
        // The id of the newest note, not the number of notes; notes with a higher id were added by
        // this case.
        const std::size_t notes = a.notes().empty() ? 0 : static_cast<std::size_t>(a.notes().back().id);
        const auto done_before = jobs_done();
        const std::size_t sent_before = game->commands().size();
        app->heard.clear();
        // The id is copied at once, as the job may be gone by the time the set-aside line is
        // looked up.
        const std::int64_t id = queue(c.action).id;
        queue(behind, "carl");  // waits behind it
        ASSERT_TRUE(advance_until([&] { return log.has(c.line); }));
        const std::string aside =
            "ERROR Gift job " + std::to_string(id) + " (" + c.action + ", gift Rose from bob) set aside: ";
        // The first set-aside line of this job, or an empty string if there is none, which is what
        // the delivered and waiting cases expect.
        const auto aside_line = [&] {
            for (const auto& l : app_log.lines())
                if (l.starts_with(aside)) return l;
            return std::string();
        };
        if (c.ends == Ends::waits) {
            // Tried again and again under the same id, its reason shown; the job behind never goes out.
            ASSERT_TRUE(advance_until([&] { return a.gifts().give_jobs.front().attempts > UNCLEAR_TRIES; }));
            const auto cmds = received();
            // All commands since the case began must be bob's under one id. A command of carl's
            // here would mean that the queue had been overtaken.
            for (std::size_t i = sent_before; i < cmds.size(); ++i) {
                EXPECT_EQ(cmds[i]["id"], cmds[sent_before]["id"]);
                EXPECT_EQ(cmds[i]["viewer"], "bob");
            }
            EXPECT_EQ(a.gifts().give_jobs.size(), 2u);
            EXPECT_NE(a.item_wait().find("waits: the game asks to wait (" + c.answer["fields"]["msg"].get<std::string>() + ")"),
                      std::string::npos)
                << a.item_wait();
            // Now the game accepts the op, so the waiting job can finish and the one behind it can
            // follow.
            game->set_answer(op, Json{{"ok", true}});
        }
        ASSERT_TRUE(advance_until([&] { return a.gifts().give_jobs.empty(); }));
        const bool delivered = c.ends == Ends::delivered || c.ends == Ends::waits;
        EXPECT_EQ(log.has("INFO DELIVERED " + action + " (Rose from bob)"), delivered);
        EXPECT_TRUE(log.has("INFO DELIVERED " + behind + " (Rose from carl)"));
        // The job behind always counts, and the case's own job counts if it was delivered. A job
        // set aside therefore adds 1 in total, not 2.
        EXPECT_EQ(jobs_done(), done_before + (delivered ? 2 : 1));
        EXPECT_EQ(aside_line(), c.words.empty() ? std::string() : aside + c.words);
        if (c.ends == Ends::bound) {
            // Five tries of the punch plus the one command of the job behind make six.
            EXPECT_EQ(game->commands().size() - sent_before, std::size_t(UNCLEAR_TRIES) + 1);  // the punch's, the UP's
        }
        const std::string first_sound = std::string(c.action) + ":bob";
        // The sound belongs to the delivery: once however many tries it took, and not at all for a
        // job set aside.
        EXPECT_EQ(std::count(app->heard.begin(), app->heard.end(), first_sound), delivered ? 1 : 0);
        if (c.ends != Ends::waits) {
            // The last note comes from the job behind, so the one before it is examined. If its id
            // is higher than the one remembered, this case's job added it; otherwise it is an
            // older note.
            const bool noted_first = a.notes().size() >= 2 &&
                                     a.notes()[a.notes().size() - 2].id > static_cast<std::int64_t>(notes);
            EXPECT_EQ(noted_first, c.noted);
        }
    }
}

TEST_F(DeliveryTest, LostAnswerIsResentUnderTheSameIdAndAppliedOnce) {
    // The answer is delayed far beyond the controller's patience. The game has applied the move by
    // then, so a resend under a new id would move the player twice.
    horror::HorrorApp& a = playing(parse_json(R"({"answers": {"up": [{"ok": true, "fields": {"msg": "3"},
        "delay": 3600}]}})"));
    queue("vorn_up_5");
    ASSERT_TRUE(
        advance_until([&] { return log.has("WARNING vorn_up_5 (Rose) waits: the game did not answer up"); }));
    ASSERT_TRUE(advance_until([&] { return a.gifts().give_jobs.empty(); }));
    const auto records = game->commands();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["cmd"]["id"], records[1]["cmd"]["id"]);
    EXPECT_EQ(game->applied("up"), 1);
    // The game recognised the second command by its id and marked it as a repeat, which is why
    // just one move is applied.
    EXPECT_EQ(records[1]["repeat"], true);
    EXPECT_TRUE(a.bridge_ids().empty());
    EXPECT_TRUE(log.has("INFO DELIVERED vorn_up_5 (Rose from bob)"));
}

TEST_F(DeliveryTest, PunchCarriesTheForceAndWaitsOutARefusal) {
    cfg["horror"]["punch_force"] = 1.25;
    horror::HorrorApp& a =
        playing(parse_json(R"({"answers": {"punch": {"ok": false, "fields": {"msg": "cooldown"}}}})"));
    queue("vorn_punch");
    queue("vorn_up_1", "carl");
    // Three commands can only be the punch and its retries, since carl's job may not go out before
    // bob's is settled.
    ASSERT_TRUE(advance_until([&] { return game->commands().size() >= 3; }));
    EXPECT_EQ(received()[0]["force"], 1.25);
    // The refusal is the same on each retry, so it is logged the first time and not again.
    std::size_t refusals = 0;
    for (const auto& l : log.lines())
        refusals += l == "WARNING PUNCH (Rose from bob) refused by the game: cooldown";
    EXPECT_EQ(refusals, 1u);
    EXPECT_EQ(a.gifts().give_jobs.size(), 2u);
    EXPECT_TRUE(app->heard.empty());  // no sound while refused
    game->set_answer("punch", Json{{"ok", true}});
    ASSERT_TRUE(advance_until([&] { return a.gifts().give_jobs.empty(); }));
    EXPECT_TRUE(log.has("INFO PUNCH (Rose from bob): a crow strikes"));
    EXPECT_EQ(app->heard.front(), "vorn_punch:bob");
    // The whole list is searched, because carl's UP adds its own note after the punch.
    bool punch_note = false;
    for (const auto& n : a.notes()) punch_note |= n.text == "PUNCH";
    EXPECT_TRUE(punch_note);

    cfg["horror"].erase("punch_force");
    const std::size_t before = game->commands().size();
    queue("vorn_punch");
    ASSERT_TRUE(advance_until([&] { return a.gifts().give_jobs.empty(); }));
    // The index is the number of commands before this punch, so it picks the first one sent after
    // the setting was removed.
    const Json force = received()[before]["force"];
    // Checked apart from the value, because JSON numbers compare equal across types: an integer 1
    // would pass the next line.
    EXPECT_TRUE(force.is_number_float());
    EXPECT_EQ(force, 1.0);
}

TEST_F(DeliveryTest, JobsWithoutEffectLeaveTheQueue) {
    horror::HorrorApp& a = playing();
    const auto done_before = jobs_done();
    // An op no configuration check lets through, queued directly.
    Job job;
    job.id = 9001;
    job.kind = "horror";
    job.action = "vorn_jump";
    job.viewer = "bob";
    job.gift = "Rose";
    job.items = std::make_shared<const Json>(Json::array({Json{{"horror", {{"op", "jump"}}}}}));
    a.gifts().give_jobs.push_back(job);
    a.wake_jobs();
    ASSERT_TRUE(delivered("INFO DELIVERED vorn_jump (Rose from bob)"));
    EXPECT_TRUE(log.has("ERROR Unknown Horror action {'op': 'jump'} (Rose from bob); skipped"));
    EXPECT_TRUE(app->heard.empty());

    // Another action type assigned in this mode: no command, just delivered.
    Job give = job;
    give.id = 9002;
    give.action = "totem";
    give.items = std::make_shared<const Json>(Json::array({Json{{"item", "totem_of_undying"}}}));
    a.gifts().give_jobs.push_back(give);
    a.wake_jobs();
    ASSERT_TRUE(delivered("INFO DELIVERED totem (Rose from bob)"));
    EXPECT_TRUE(game->commands().empty());
    // Both jobs count as done although neither sent a command.
    EXPECT_EQ(jobs_done(), done_before + 2);

    // A test job takes the same path to the game but has its own log wording and leaves jobs_done
    // unchanged, so the total stays at plus 2.
    queue("vorn_up_1", "TEST", "Rose", true);
    ASSERT_TRUE(delivered("INFO TEST DELIVERED vorn_up_1 (Rose from TEST)"));
    EXPECT_EQ(jobs_done(), done_before + 2);
}

TEST_F(DeliveryTest, CountdownStartsOnceAndASaveCancelsIt) {
    horror::HorrorApp& a = playing();
    queue("vorn_reset");
    ASSERT_TRUE(delivered("INFO DELIVERED vorn_reset (Rose from bob)"));
    EXPECT_TRUE(log.has("WARNING RESET by bob (Rose): 60 s to SAVE ME, or back to level 1"));
    EXPECT_EQ(a.notes().back().text, "SAVE ME!");
    EXPECT_EQ(a.notes().back().color, "red");
    const Json stored = run_file_json()["reset"];
    EXPECT_EQ(stored["viewer"], "bob");
    // Compared as text to make sure that the duration is stored as 60.0 and not as the integer 60.
    EXPECT_EQ(dump_line(stored["total"]), "60.0");
    EXPECT_TRUE(game->commands().empty());  // nothing goes to the game

    // Set by hand so that the seconds in the following log lines are known.
    a.reset()->remaining = 42.0;
    const std::string file_before = read_file(a.run_file());
    queue("vorn_reset", "carl");
    ASSERT_TRUE(delivered("INFO DELIVERED vorn_reset (Rose from carl)"));
    EXPECT_TRUE(
        log.has("INFO RESET by carl (Rose) ignored: a SAVE ME countdown is already running (42 s left)"));
    // The second reset neither restarts the countdown nor takes it over: it still belongs to bob.
    EXPECT_EQ(a.reset()->viewer, "bob");

    queue("vorn_save", "alice", "Galaxy");
    ASSERT_TRUE(delivered("INFO DELIVERED vorn_save (Galaxy from alice)"));
    EXPECT_TRUE(log.has("WARNING SAVED by alice (Galaxy) with 42 s left: the reset from bob is cancelled"));
    EXPECT_EQ(a.notes().back().text, "SAVED!");
    EXPECT_FALSE(a.reset());
    EXPECT_TRUE(run_file_json()["reset"].is_null());

    // With nothing pending, a second save is still delivered but adds no note.
    const auto notes = a.notes().size();
    queue("vorn_save", "alice", "Galaxy");
    ASSERT_TRUE(advance_until([&] { return a.gifts().give_jobs.empty(); }));
    EXPECT_TRUE(log.has("INFO SAVE RESET by alice (Galaxy): no reset is pending, nothing happens"));
    EXPECT_EQ(a.notes().size(), notes);
    // carl's ignored reset made no sound, while alice's second save did, though it changed
    // nothing.
    EXPECT_EQ(app->heard, (std::vector<std::string>{"vorn_reset:bob", "vorn_save:alice", "vorn_save:alice"}));
    (void)file_before;
}

TEST_F(DeliveryTest, CountdownHolds) {
    // The controller has to be live, because TikTok's connection is taken into account just in
    // that mode.
    horror::HorrorApp& a = make_app(nullptr, nullptr, /*live=*/true);
    run(a.start());
    started = true;
    link_game();
    run(a.request_reset("bob", "Rose", false));
    // hold names the expected reason, and nullopt means that the time runs. A pause is reported
    // before the menu, and a countdown started as a test ignores a missing TikTok connection.
    struct Case {
        const char* name;
        bool paused;
        const char* phase;
        bool tiktok;
        bool test;
        std::optional<std::string> hold;
    } cases[] = {
        {"paused in the menu", true, "menu", true, false, "paused"},
        {"menu", false, "menu", true, false, "game not in a run"},
        {"TikTok away", false, "playing", false, false, "TikTok disconnected"},
        {"a test runs on", false, "playing", false, true, std::nullopt},
        {"running", false, "playing", true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        a.set_paused(c.paused);
        phase(c.phase);
        a.on_tiktok_status(c.tiktok ? "CONNECTED to @x" : "disconnected");
        // Turns the same countdown into a test or back, so that the rows differ in nothing but
        // their own conditions.
        a.reset()->test = c.test;
        EXPECT_EQ(a.counting(), c.hold);
        const double before = a.reset()->remaining;
        // Ticks one second directly: a held countdown keeps its value and a running one loses
        // exactly 1.0.
        run(a.tick_reset(1.0));
        EXPECT_EQ(a.reset()->remaining, c.hold ? before : before - 1.0);
    }
    // A controller that is not live never holds for TikTok.
    horror::HorrorApp quiet(ctx.get_executor(), cfg, root() / "state" / "other", false, nullptr, nullptr,
                            clock);
    EXPECT_EQ(quiet.counting(), "none");

    a.set_paused(true);
    run(a.tick_reset(1e9));  // held: nothing counted
    EXPECT_GT(a.reset()->remaining, 0.0);
    a.set_paused(false);
    // The reset sent at the end of the countdown gets no answer, so the controller's state can be
    // read before anything clears it.
    game->set_answer("reset_level1", Json{{"never", true}});
    // The missing answer may surface as an exception from the tick. It is swallowed here because
    // the remaining time is what is being tested.
    auto big = [&]() -> Awaitable<void> {
        try {
            // A step far larger than the time left, to show that the value stops at zero.
            co_await a.tick_reset(1e9);
        } catch (const std::exception&) {
        }
    };
    clock.advance(0.0);
    run_sync_jumping(ctx, clock, big(), 30.0);
    EXPECT_EQ(a.reset()->remaining, 0.0);  // never below 0
}

}  // namespace
}  // namespace ostrel::testing
