// Chunk gifts and the Black Hole through the real item queue against the simulated server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ostrel/server/rcon.hpp"
#include "replace_app_fixture.hpp"

namespace ostrel::testing {
namespace {

using replace::BlackHole;

// Puts gift jobs into the app's own queue and lets each test run the delivery passes itself, so a
// job's attempts and its place in the queue can be checked between passes.
class ReplaceChunkTest : public ReplaceAppTest {
protected:
    replace::ReplaceApp& ready() { return connected_replace_app(false); }

    // The catalogue entry is copied before `extra` overwrites its keys, so a changed radius stays
    // with this one job and the shared ACTIONS() table keeps its values.
    ActionPairs action(const std::string& name, Json extra = Json::object()) {
        Json spec = replace::ACTIONS()[name];
        for (const auto& [k, v] : extra.items()) spec[k] = v;
        return {ActionPair{name, std::make_shared<const Json>(spec)}};
    }
    // A set-aside line holds `part`.
    bool set_aside_with(const std::string& part) const {
        for (const auto& m : cap.messages(log::Level::ERROR))
            if (m.starts_with("Gift job ") && m.find(part) != std::string::npos) return true;
        return false;
    }

    // Returns a reference into the queue itself. A delivery pass removes finished jobs, so copy
    // what is needed, such as the id, before running one. With `test` set the giver is "TEST" and
    // `from` is ignored.
    Job& queue(replace::ReplaceApp& r, const std::string& name, const std::string& from = "ana",
               Json extra = Json::object(), bool test = false) {
        r.gifts().make_jobs(action(name, std::move(extra)), test ? "TEST" : from, "Rose", test);
        return r.gifts().give_jobs.back();
    }
    // A job that never enters the queue, for calling premium_chunk directly with chunk settings
    // that the catalogue might not offer.
    Job hand_made(const Json& chunk) {
        Job job;
        job.id = 99;
        job.kind = "chunk";
        job.action = "lava_chunk";
        job.viewer = "ana";
        job.items = std::make_shared<const Json>(Json::array({Json{{"chunk", chunk}}}));
        return job;
    }
};

TEST_F(ReplaceChunkTest, ALavaChunkReplacesTheAreaAtOnce) {
    auto& r = ready();
    server.clear_commands();
    queue(r, "lava_chunk");
    run(r.run_give_jobs());
    EXPECT_EQ(
        commands_with("ttblocks replace"),
        std::vector<std::string>{
            "ttblocks replace Streamer lava size=16 depth=all above=all grid=1 budget=12 fx=1 premium=1"});
    EXPECT_TRUE(logged(log::Level::WARNING,
                       "LAVA CHUNK! from ana: Lava Chunk, 1024 block(s) in the 16x16 area 0,0 (y -64..319)"));
    EXPECT_TRUE(logged(log::Level::INFO, "DELIVERED lava_chunk to Streamer (gift Rose from ana)"));
    EXPECT_EQ(r.bstats()["premium"], 1);
    EXPECT_TRUE(r.gifts().give_jobs.empty());

    // Areas are aligned to multiples of 16: 40.5 / 16 is 2.53, rounded down to 2, so the area
    // starts at 2 * 16 = 32 on both axes.
    world([](MockWorldState& w) { w.find_player(PLAYER)->pos = {40.5, 64, 40.5}; });
    queue(r, "lava_chunk", "", Json::object(), true);
    run(r.run_give_jobs());
    EXPECT_TRUE(
        logged(log::Level::WARNING,
               "TEST LAVA CHUNK! from TEST: Lava Chunk, 1024 block(s) in the 16x16 area 32,32 (y -64..319)"));
    EXPECT_TRUE(logged(log::Level::INFO,
                       "TEST DELIVERED lava_chunk to Streamer (test of gift Rose, not a real gift)"));
}

TEST_F(ReplaceChunkTest, ADeliveredChunkIsAnnouncedOncePerJob) {
    section()["announce_gifts"] = true;
    auto& r = ready();
    queue(r, "lava_chunk", "ana");
    run(r.run_give_jobs());
    // The announcement may reach the server after the pass has returned, so the test waits for it.
    // The second pass then finds no job left and must not add another line.
    EXPECT_TRUE(until([&] { return !commands_with("ttblocks announce").empty(); }));
    run(r.run_give_jobs());
    EXPECT_EQ(commands_with("ttblocks announce"),
              std::vector<std::string>{"ttblocks announce Streamer bad LAVA_CHUNK! sound=1 ana"});
}

TEST_F(ReplaceChunkTest, RefusedAndUnknownChunkGifts) {
    auto& r = ready();
    world([](MockWorldState& w) { w.find_player(PLAYER)->health = 0; });
    const Job& first = queue(r, "lava_chunk");
    // Copied now, because the reference points into the queue that the next passes change.
    const std::int64_t id = first.id;
    run(r.run_give_jobs());
    ASSERT_EQ(r.gifts().give_jobs.size(), 1u);
    // A dead player costs the job an attempt but does not remove it; the same job is used again at
    // the end of this test.
    EXPECT_EQ(r.gifts().give_jobs.front().attempts, 1);
    EXPECT_TRUE(logged(log::Level::WARNING, "Could not run lava_chunk for Streamer yet (job " +
                                                std::to_string(id) + " stays queued)"));
    world([](MockWorldState& w) { w.find_player(PLAYER)->health = 20; });

    // From here the command list holds only what the two direct calls send, which must be nothing:
    // an unknown or absent fill is refused before any command goes out.
    server.clear_commands();
    Job vote = hand_made(Json{{"fill", "vote"}});
    EXPECT_EQ(run(r.premium_chunk(vote, Json{{"fill", "vote"}})),
              Outcome::refused("unknown chunk gift 'vote'"));
    Job none = hand_made(Json::object());
    EXPECT_EQ(run(r.premium_chunk(none, Json::object())), Outcome::refused("unknown chunk gift None"));
    EXPECT_TRUE(commands_with("ttblocks").empty());

    // With stone as the only material the server knows, lava is refused. That answer is final, so
    // the job leaves the queue, and the premium count stays at 0 because nothing was placed.
    world([](MockWorldState& w) { w.replace.materials = {"stone"}; });
    run(r.run_give_jobs());  // the queued lava chunk again: refused by the plugin, finished
    EXPECT_TRUE(logged(log::Level::ERROR,
                       "LAVA CHUNK! from ana: could not be placed: ERR not_allowed unknown block lava"));
    EXPECT_TRUE(r.gifts().give_jobs.empty());
    EXPECT_EQ(r.bstats()["premium"], 0);
}

TEST_F(ReplaceChunkTest, BlackHoleRadiusAndReplies) {
    // The program's plugin file is there: a restart brings it to the server.
    write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
    auto& r = ready();
    queue(r, "black_hole");
    run(r.run_give_jobs());
    EXPECT_EQ(commands_with("ttblocks blackhole"),
              std::vector<std::string>{"ttblocks blackhole Streamer radius=64"});
    EXPECT_EQ(r.bh_state(), BlackHole::running);
    EXPECT_TRUE(
        logged(log::Level::WARNING,
               "BLACK HOLE from ana: the world world is being consumed (radius 64, 120 loaded chunks); Chunk "
               "Replacement stops until you switch to a prepared world"));
    EXPECT_EQ(r.bh()["id"], 1);
    EXPECT_EQ(r.bh()["state"], "forming");
    EXPECT_EQ(r.bstats()["premium"], 1);

    // What one reply must lead to: the Black Hole state, whether bh() holds a record, a log text
    // (nullptr when none is checked) and whether the job has left the queue.
    struct Case {
        const char* reply;  // nullptr: the mock's own
        BlackHole state;
        bool record;
        const char* line;
        bool finished;
    };
    // Only "started" creates a record. "busy" also means running, but that hole does not belong to
    // this job, so bh() stays without one. A dead player and the unreadable "Oops" keep the job
    // queued for another pass, while a plain "ERR no" finishes it.
    const Case cases[] = {
        {"BLACKHOLE started id=3 world=world radius=64 chunks=120", BlackHole::running, true,
         "BLACK HOLE from ana: the world world is being consumed (radius 64, 120 loaded chunks); Chunk "
         "Replacement "
         "stops until you switch to a prepared world",
         true},
        // A refusal sets the job aside with its reason; words nobody gives count toward the bound.
        {"BLACKHOLE busy id=2", BlackHole::running, false, "set aside: a Black Hole is already running",
         true},
        {"BLACKHOLE consumed world=world", BlackHole::consumed, false,
         "set aside: this world is already consumed (switch to a prepared world)", true},
        {"ERR player Streamer is dead", BlackHole::idle, false, nullptr, false},
        {"ERR no", BlackHole::idle, false, "set aside: refused by the server: ERR no", true},
        {"Oops", BlackHole::idle, false, nullptr, false},
    };
    for (const auto& c : cases) {
        auto& fresh = ready();
        server.set_reply("ttblocks blackhole", c.reply);
        // An area is replaced first, so the check of replacing() below is made on an app that has
        // already been at work. It must be null after every reply, refusals included.
        run(fresh.replace_area("stone"));
        cap.clear();
        // The extra radius replaces the catalogue's value: the command carries radius=80 here,
        // against radius=64 for the unchanged gift above.
        queue(fresh, "black_hole", "ana", Json{{"radius", 80}});
        run(fresh.run_give_jobs());
        EXPECT_EQ(fresh.bh_state(), c.state) << c.reply;
        EXPECT_EQ(fresh.bh().is_object(), c.record) << c.reply;
        if (c.line) {
            const auto errors = cap.messages(log::Level::ERROR);
            const bool found = std::any_of(errors.begin(), errors.end(), [&](const std::string& m) {
                return m.find(c.line) != std::string::npos;
            });
            // The start of a Black Hole is logged as a warning, so that text is looked for at any
            // level. The set-aside reasons must be errors.
            EXPECT_TRUE(c.record ? cap.contains(c.line) : found) << c.reply;
        }
        EXPECT_EQ(fresh.gifts().give_jobs.empty(), c.finished) << c.reply;
        EXPECT_EQ(fresh.replacing(), nullptr) << c.reply;
        // Commands of the earlier cases are still in the list, so the last one is the one this
        // case sent.
        EXPECT_EQ(commands_with("ttblocks blackhole").back(), "ttblocks blackhole Streamer radius=80");
    }
    server.clear_replies();

    // A plugin older than 1.17: the job is finished, the round restarted all the same.
    auto& old = ready();
    world([](MockWorldState& w) { w.plugin_minor = 13; });
    // Two seconds are taken off the round first; without them, remaining would equal duration at
    // the end even if no restart had happened.
    old.round_clock().tick(2.0, {});
    queue(old, "black_hole");
    cap.clear();
    run(old.run_give_jobs());
    EXPECT_TRUE(
        set_aside_with("set aside: needs the Felnor plugin 1.17 on the Chunk Replacement server - restart "
                       "the Minecraft server "
                       "once (Velmora updates it then)"))
        << ::testing::PrintToString(cap.messages(log::Level::ERROR));
    EXPECT_EQ(old.bh_state(), BlackHole::idle);
    EXPECT_TRUE(old.gifts().give_jobs.empty());
    EXPECT_EQ(old.round_clock().remaining, old.round_clock().duration);
}

TEST_F(ReplaceChunkTest, ASecondBlackHoleIsNeverStacked) {
    auto& r = ready();
    queue(r, "black_hole", "ana");
    queue(r, "black_hole", "bo");
    // Both jobs are handled in one pass. The first starts the hole and the second is set aside
    // without a command, which is why the server sees only one.
    run(r.run_give_jobs());
    EXPECT_TRUE(
        set_aside_with("(black_hole, gift Rose from bo) set aside: this world is already being consumed"));
    EXPECT_TRUE(r.gifts().give_jobs.empty());
    EXPECT_EQ(commands_with("ttblocks blackhole").size(), 1u);

    queue(r, "black_hole", "cy");
    queue(r, "lava_chunk", "di");
    // In a later pass the running hole still sets another Black Hole aside, but the lava chunk
    // stays queued, since it can be placed once the world is usable again.
    run(r.run_give_jobs());
    EXPECT_TRUE(
        set_aside_with("(black_hole, gift Rose from cy) set aside: this world is already being consumed"));
    ASSERT_EQ(r.gifts().give_jobs.size(), 1u);
    EXPECT_EQ(r.gifts().give_jobs.front().action, "lava_chunk");
    // Writes the queue to disk, to show that the jobs set aside are gone from the saved list as
    // well and only the waiting lava chunk is kept.
    r.gifts().flush();
    const Json saved = parse_json(read_text(state / "pending_jobs.json"));
    ASSERT_EQ(saved["give"].size(), 1u);
    EXPECT_EQ(saved["give"][0]["action"], "lava_chunk");
}

TEST_F(ReplaceChunkTest, ItemGiftsWaitWhileABlackHoleRunsOrTheWorldIsConsumed) {
    auto& r = ready();
    for (BlackHole state : {BlackHole::running, BlackHole::consumed}) {
        r.set_bh_for_tests(state);
        // The jobs of the first state are still waiting when the second begins, so they are
        // removed to keep the expected count at 2.
        r.gifts().give_jobs.clear();
        queue(r, "lava_chunk", "ana");
        r.gifts().make_jobs(r.gifts().action_pairs({"golden_apples"}), "bo", "GG");
        server.clear_commands();
        cap.clear();
        // Several passes show that waiting is free: attempts stay at 0, no command is sent and no
        // warning is logged, however often the queue is tried. Otherwise a long Black Hole could
        // use up a paid gift's tries.
        for (int pass = 0; pass < 3; ++pass) run(r.run_give_jobs());
        ASSERT_EQ(r.gifts().give_jobs.size(), 2u);
        EXPECT_EQ(r.gifts().give_jobs[0].action, "lava_chunk");
        EXPECT_EQ(r.gifts().give_jobs[0].attempts, 0);
        EXPECT_EQ(r.gifts().give_jobs[1].attempts, 0);
        EXPECT_TRUE(server.commands().empty());
        EXPECT_TRUE(app_messages(log::Level::WARNING).empty());
    }

    // A lava chunk right behind a Black Hole that starts in the same pass is "not now".
    r.set_bh_for_tests(BlackHole::idle);
    r.gifts().give_jobs.clear();
    queue(r, "black_hole", "ana");
    queue(r, "lava_chunk", "bo");
    run(r.run_give_jobs());
    ASSERT_EQ(r.gifts().give_jobs.size(), 1u);
    // Unlike the jobs above, this one was queued before the hole started and is reached in the
    // same pass, so it counts one attempt. It still sends no replace command.
    EXPECT_EQ(r.gifts().give_jobs.front().attempts, 1);
    EXPECT_TRUE(commands_with("ttblocks replace").empty());
}

TEST_F(ReplaceChunkTest, BlackHoleStatusPolls) {
    auto& r = ready();
    auto running = [&](Json record) { r.set_bh_for_tests(BlackHole::running, std::move(record)); };
    // The id matters most here: a status reply updates this record only when it also carries id=3.
    const Json record{{"id", 3},      {"world", "world"}, {"viewer", "ana"}, {"state", "forming"},
                      {"removed", 0}, {"total", 0},       {"t", 1.0},        {"test", false}};
    // The figures come from the reply used in the loop below: removed=40, total=50 and ms=900.
    const std::string finished =
        "BLACK HOLE finished: the world world is CONSUMED (40 of 50 blocks gone so far, 900 ms server time). "
        "Switch "
        "to a prepared world to continue.";

    running(record);
    server.set_reply("ttblocks bhstatus",
                     "BHSTATUS consumed=0 id=3 state=consuming removed=12 total=50 world=world ms=5");
    run(r.bh_sync());
    EXPECT_EQ(r.bh()["state"], "consuming");
    EXPECT_EQ(r.bh()["removed"], 12);
    EXPECT_EQ(r.bh()["total"], 50);
    EXPECT_EQ(r.bh_state(), BlackHole::running);

    // "12x" is not read as 12, nor does the 12 from the previous poll remain: the field falls back
    // to 0.
    server.set_reply("ttblocks bhstatus",
                     "BHSTATUS consumed=0 id=3 state=consuming removed=12x total=50 world=w ms=5");
    run(r.bh_sync());
    EXPECT_EQ(r.bh()["removed"], 0);  // not a whole number: missing

    // A reply about another id ends the running state. The consumed flag alone picks what follows,
    // 1 for consumed and 0 for idle, and the same warning is logged for both.
    for (const auto& [consumed, after] :
         {std::pair{"1", BlackHole::consumed}, std::pair{"0", BlackHole::idle}}) {
        running(record);
        cap.clear();
        server.set_reply("ttblocks bhstatus",
                         std::string("BHSTATUS consumed=") + consumed +
                             " id=9 state=finishing removed=40 total=50 world=world ms=900");
        run(r.bh_sync());
        EXPECT_EQ(r.bh_state(), after);
        EXPECT_EQ(r.bh()["state"], "forming");  // another id: the record is not updated
        EXPECT_TRUE(logged(log::Level::WARNING, finished));
    }

    // Idle in a consumed world: once over two polls.
    r.set_bh_for_tests(BlackHole::idle);
    cap.clear();
    // Takes a second off the round, so that the equality below proves a restart.
    r.round_clock().tick(1.0, {});
    server.set_reply("ttblocks bhstatus",
                     "BHSTATUS consumed=1 id=0 state=idle removed=0 total=0 world=world ms=0");
    run(r.bh_sync());
    // The first poll already moved the state to consumed, so the second has no change to report
    // and the warning appears once.
    run(r.bh_sync());
    EXPECT_EQ(r.bh_state(), BlackHole::consumed);
    EXPECT_EQ(r.round_clock().remaining, r.round_clock().duration);
    EXPECT_EQ(app_messages(log::Level::WARNING),
              std::vector<std::string>{
                  "Chunk Replacement: you're in a world a Black Hole consumed; switch to a prepared world"});

    // Consumed, then the streamer stands in a world that is not: idle silently.
    r.set_bh_for_tests(BlackHole::consumed, record);
    cap.clear();
    server.set_reply("ttblocks bhstatus",
                     "BHSTATUS consumed=0 id=0 state=idle removed=0 total=0 world=w2 ms=0");
    run(r.bh_sync());
    EXPECT_EQ(r.bh_state(), BlackHole::idle);
    EXPECT_TRUE(r.bh().is_null());
    EXPECT_TRUE(app_messages(log::Level::WARNING).empty());

    // An older plugin's refusal changes nothing.
    r.set_bh_for_tests(BlackHole::running, record);
    // Without the scripted reply the mock answers for itself, and at minor version 13 it refuses
    // the status command.
    server.clear_replies();
    world([](MockWorldState& w) { w.plugin_minor = 13; });
    run(r.bh_sync());
    EXPECT_EQ(r.bh_state(), BlackHole::running);
    EXPECT_EQ(r.bh(), record);
}

TEST_F(ReplaceChunkTest, AConnectionLostWhileTheBlackHoleCommandIsOut) {
    auto& r = ready();
    run(r.replace_area("stone"));
    r.round_clock().tick(2.0, {});
    queue(r, "black_hole");
    // The server receives the command but its answer never arrives, so the app cannot tell whether
    // the hole has started.
    drop_replies("ttblocks blackhole");
    // The command may have run: it waits to be sent once more, saying its reply was lost.
    run(r.run_give_jobs());
    ASSERT_EQ(r.gifts().give_jobs.size(), 1u);
    EXPECT_EQ(r.gifts().give_jobs.front().attempts, 1);
    const auto cmds = server.commands();
    EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(),
                            [](const std::string& c) { return c.starts_with("ttblocks blackhole"); }),
              1)
        << "never sent again by the client";
    // Although the outcome is unknown, the replacement is stopped and the round restarted, while
    // the state stays idle because no reply confirmed a hole.
    EXPECT_EQ(r.replacing(), nullptr);
    EXPECT_EQ(r.round_clock().remaining, r.round_clock().duration);
    EXPECT_EQ(r.bh_state(), BlackHole::idle);
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

// A paid chunk against every kind of answer to its replace command: delivered only on the plugin's
// REPLACE line, set aside with a refusal's words, waiting while the streamer is dead, set aside
// once unclear answers reach the bound; the chunk behind it goes out every time.
TEST_F(ReplaceChunkTest, EveryChunkReplySettlesTheJob) {
    // `delivered` and `set_aside` are settled in one pass. `waits` keeps the job for as long as
    // the reason lasts, and `bound` gives it up after UNCLEAR_TRIES passes.
    enum class Ends { delivered, set_aside, waits, bound };
    struct Answer {
        std::optional<std::string> text;  // none: the plugin answers
        Ends ends;
        std::string words;
    };
    // An error field turns even a "state=done" line into a refusal. The words are searched in
    // item_wait() for a waiting job and in the error log for one set aside.
    const std::vector<Answer> answers{
        {std::nullopt, Ends::delivered, ""},
        {"REPLACE state=done id=7 error=not_allowed", Ends::set_aside, "could not be placed: not_allowed"},
        {"ERR player Streamer is dead", Ends::waits, "the player is dead"},
        {"ERR usage: ttblocks replace <player> <block> ...", Ends::set_aside,
         "could not be placed: ERR usage"},
        {MockPaperServer::unknown_command_reply("ttblocks"), Ends::set_aside,
         "Chunk Replacement needs the Felnor plugin 1.13"},
        {"", Ends::bound, "the server said: an empty reply"},
        {"Banana split", Ends::bound, "the server said: Banana split"},
    };
    for (const Answer& r : answers) {
        SCOPED_TRACE(r.text.value_or("(the plugin's own answer)"));
        auto& a = ready();
        server.clear_replies();
        a.gifts().give_jobs.clear();
        // The id is taken at once, since queueing the second job may move the first and leave a
        // reference to it dangling.
        const std::int64_t id = queue(a, "lava_chunk").id;
        queue(a, "cobweb_chunk", "bo");
        // The scripted reply matches only the lava command, so the cobweb chunk gets the plugin's
        // own answer and shows whether the queue moves on.
        if (r.text) server.set_reply("ttblocks replace Streamer lava", *r.text);
        cap.clear();
        run(a.run_give_jobs());
        if (r.ends == Ends::waits) {
            // Together with the pass above this makes UNCLEAR_TRIES + 1 passes, and the job is
            // still there: a dead player does not count toward the bound. The cobweb chunk waits
            // behind it, so both remain until the reply is cleared.
            for (int k = 0; k < UNCLEAR_TRIES; ++k) {
                ASSERT_EQ(a.gifts().give_jobs.size(), 2u);
                EXPECT_NE(a.item_wait().find(r.words), std::string::npos) << a.item_wait();
                run(a.run_give_jobs());
            }
            server.clear_replies();
            run(a.run_give_jobs());
        } else if (r.ends == Ends::bound) {
            // Starts at 1 because the pass above was the first try. With a bound of 3, two more
            // passes would follow, each beginning with both jobs still queued; the last one sets
            // the lava chunk aside and lets the cobweb chunk through.
            for (int k = 1; k < UNCLEAR_TRIES; ++k) {
                ASSERT_EQ(a.gifts().give_jobs.size(), 2u);
                run(a.run_give_jobs());
            }
        }
        const std::string aside = "(lava_chunk, gift Rose from ana) set aside: ";
        const bool refused = r.ends == Ends::set_aside || r.ends == Ends::bound;
        EXPECT_EQ(set_aside_with(aside), refused) << ::testing::PrintToString(cap.messages());
        if (refused) {
            bool words = false;
            for (const auto& m : cap.messages(log::Level::ERROR))
                words |= m.starts_with("Gift job " + std::to_string(id) + " ") &&
                         m.find(r.words) != std::string::npos;
            EXPECT_TRUE(words) << ::testing::PrintToString(cap.messages(log::Level::ERROR));
        }
        // The waiting job counts as delivered too, since its last pass ran after the scripted
        // reply was cleared.
        EXPECT_EQ(logged(log::Level::INFO, "DELIVERED lava_chunk to Streamer (gift Rose from ana)"),
                  !refused);
        EXPECT_TRUE(logged(log::Level::INFO, "DELIVERED cobweb_chunk to Streamer (gift Rose from bo)"));
        EXPECT_TRUE(a.gifts().give_jobs.empty());
    }
}

}  // namespace
}  // namespace ostrel::testing
