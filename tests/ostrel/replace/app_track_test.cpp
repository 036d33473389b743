// The running controller: the tracking loop, its rates beside the other loops, the start in a
// consumed world, the world switch, the summary and the gift titles.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <nlohmann/json.hpp>

#include "../controller/pool_servers.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/util/files.hpp"
#include "replace_app_fixture.hpp"

namespace ostrel::testing {
namespace {

using replace::BlackHole;

// Runs a ReplaceApp on a manual clock against a simulated server with canned answers, and checks
// what its loops make of them. A "ttblocks replace" reply creates the followed record; the
// tracking loop then asks "ttblocks rjob" and updates the record or drops it, adding to the
// removed total on the way. Replies must be in place before the clock moves, because a pass uses
// whatever answer the server gives at that moment. The switch tests add a world pool and check
// mainly the order of the commands sent, read from the server's command log.
const std::string REPLACE_7 =
    "REPLACE state=running id=7 found=900 done=5 area=0,0 size=16 world=world y=0..1";

// The helpers read through `rapp`, so a test has to create the controller before it uses any of
// them.
class ReplaceTrackTest : public ReplaceAppTest {
protected:
    // Starts the loops as well. Tests that call make_replace_app() directly get a controller whose
    // loops stand still, so no background poll mixes with their checks.
    replace::ReplaceApp& running(bool world_pool = false) {
        auto& r = make_replace_app(false, world_pool);
        start_app();
        return r;
    }
    // A running total over the whole test, not the count of one replacement, so the expected
    // values below add up.
    std::int64_t removed() const { return rapp->bstats()["removed"].get<std::int64_t>(); }
    // Dereferences the followed record, so it may be called only while one is followed. Waits for
    // the end of a replacement compare replacing() with nullptr instead.
    const Json& record() const { return *rapp->replacing(); }
    // One replacement followed from its start: the plugin's answers are `reply` from now on.
    void follow(const std::string& block, const std::string& reply, bool premium = false) {
        // Old answers go first: a "state=done" left from the previous step could otherwise end the
        // new record before its own reply is set.
        server.clear_replies();
        server.set_reply("ttblocks replace", REPLACE_7);
        run(rapp->replace_area(block, premium));
        server.set_reply("ttblocks rjob", reply);
    }
    // Goes through a viewer's vote and the round's end, so last_round() is a new entry whose ms is
    // open again. follow() calls replace_area() directly and adds no round.
    void new_round(const std::string& block) {
        server.set_reply("ttblocks replace", REPLACE_7);
        rapp->round_clock().tick(0.0, {});
        rapp->on_comment("u", "ana", block);
        run(rapp->finish_round());
    }
};

// The removed total tells which endings count: 900, then 1800, still 1800 when the reply has no
// total, 1850 after the gift's 50, still 1850 for an unknown job, and 2650 after the last 800.
TEST_F(ReplaceTrackTest, TrackingFollowsAReplacementToItsEnd) {
    auto& r = running();
    new_round("stone");
    ASSERT_NE(r.replacing(), nullptr);

    // A progress reply changes the record only: "set" becomes 120, and the removed total waits for
    // state=done.
    server.set_reply("ttblocks rjob", "RJOB id=7 state=running set=120 total=900");
    EXPECT_TRUE(advance_until([&] { return record()["set"] == 120; }));
    EXPECT_EQ(record()["state"], "running");
    EXPECT_EQ(record()["found"], 900);

    server.set_reply("ttblocks rjob", "RJOB id=7 state=done set=900 total=900 ms=640");
    EXPECT_TRUE(advance_until([&] { return r.replacing() == nullptr; }));
    EXPECT_EQ(removed(), 900);
    EXPECT_EQ(r.last_round()["ms"], 640);

    follow("stone", "RJOB id=7 state=done total=900 ms=10");  // the round's ms is set already
    EXPECT_TRUE(advance_until([&] { return r.replacing() == nullptr; }));
    EXPECT_EQ(removed(), 1800);
    EXPECT_EQ(r.last_round()["ms"], 640);

    new_round("stone");
    // set=5 does not stand in for the absent total, so nothing is added. The absent ms is stored
    // as 0, which still marks the round as finished, unlike null.
    follow("stone", "RJOB id=7 state=done set=5");  // no total, no ms
    EXPECT_TRUE(advance_until([&] { return r.replacing() == nullptr; }));
    EXPECT_EQ(removed(), 1800);
    EXPECT_EQ(r.last_round()["ms"], 0);

    new_round("stone");
    // The gift's 50 blocks count as removed, but its ms=3 must not land in the voted round, whose
    // ms stays null.
    follow("lava", "RJOB id=7 state=done total=50 ms=3", true);  // a chunk gift's replacement
    EXPECT_TRUE(advance_until([&] { return r.replacing() == nullptr; }));
    EXPECT_EQ(removed(), 1850);
    EXPECT_TRUE(r.last_round()["ms"].is_null());

    // A job the plugin does not know has no result to count: the record is dropped so that the
    // loop does not ask about it for ever.
    follow("stone", "RJOB unknown 7");
    EXPECT_TRUE(advance_until([&] { return r.replacing() == nullptr; }));
    EXPECT_EQ(removed(), 1850);

    // With neither set nor total in the reply, the record keeps its starting values: 0 set, and
    // the 900 found that the "ttblocks replace" reply gave.
    follow("stone", "RJOB id=7 state=pending");
    EXPECT_TRUE(advance_until([&] { return record()["state"] == "pending"; }));
    EXPECT_EQ(record()["set"], 0);
    EXPECT_EQ(record()["found"], 900);

    // "9x" is not a number, so set stays 0, while total=800 from the same line is still taken. One
    // unreadable field does not discard the rest.
    follow("stone", "RJOB id=7 state=running set=9x total=800");
    EXPECT_TRUE(advance_until([&] { return record()["found"] == 800; }));
    EXPECT_EQ(record()["set"], 0);
    server.set_reply("ttblocks rjob", "RJOB id=7 state=done set=800 total=800 ms=1");
    EXPECT_TRUE(advance_until([&] { return r.replacing() == nullptr; }));
    EXPECT_EQ(removed(), 2650);
}

// Commands are answered in order, so the question about job 7 waits behind the held reply for job
// 8. By the time its "done" arrives, the followed record is another one, and the loop has to
// notice that before it applies the answer.
TEST_F(ReplaceTrackTest, AReplyForARecordThatWasReplacedIsDropped) {
    auto& r = running();
    follow("stone", "RJOB id=7 state=done set=900 total=900 ms=640");
    // Holding the pointer keeps the old record alive, so the comparisons below are by identity and
    // cannot be fooled by a new record at the same address.
    const auto old = r.replacing();
    server.hold_next_reply("ttblocks replace");
    server.set_reply("ttblocks replace", "REPLACE state=running id=8 found=100 done=0");
    std::optional<replace::ReplaceResult> newer;
    // Spawned instead of passed to run(), which would wait for a reply that this test itself
    // releases later.
    boost::asio::co_spawn(ctx, r.replace_area("dirt"), [&](std::exception_ptr e, replace::ReplaceResult f) {
        if (!e) newer = std::move(f);
    });
    EXPECT_TRUE(until([&] { return server.reply_held(); }));
    // Taken before the clock moves: the wait below needs one "rjob 7" more than this to prove that
    // the late question was really sent.
    const std::size_t asked = commands_with("ttblocks rjob").size();
    advance(replace::ReplaceApp::TRACK_EVERY);  // the loop asks about the old record, behind the held reply
    EXPECT_EQ(r.replacing(), old);
    server.release_held_reply();
    EXPECT_TRUE(until([&] { return newer.has_value() && commands_with("ttblocks rjob 7").size() > asked; }));
    EXPECT_TRUE(until([&] { return r.replacing() != old; }));
    advance(0.01);
    EXPECT_EQ(removed(), 0);  // the done reply belonged to the old record
    ASSERT_NE(r.replacing(), nullptr);
    EXPECT_EQ(record()["id"], "8");
    EXPECT_EQ(record()["state"], "running");
    // The id in the prefix limits this answer to the new job; the "done" reply set for the old one
    // is still registered under the shorter prefix.
    server.set_reply("ttblocks rjob 8", "RJOB id=8 state=running set=50 total=100");
    EXPECT_TRUE(advance_until([&] { return record()["set"] == 50; }));
}

TEST_F(ReplaceTrackTest, RatesOfTheLoopsOnTheManualClock) {
    auto& r = running();
    advance_settled(1.0);
    // The clock stands while a reply crosses the RCON thread, so each pass's wait begins where
    // the last one's ended, however loaded the machine.
    auto over = [&](double seconds, const std::string& prefix) {
        // The command log keeps growing, so a rate is the difference between two counts.
        const std::size_t before = commands_with(prefix).size();
        EXPECT_TRUE(advance_settled(seconds));
        return commands_with(prefix).size() - before;
    };
    // Nothing followed, no Black Hole: the status poll every 2 s only.
    EXPECT_EQ(over(10.0, "ttblocks rjob"), 0u);
    // 10 s at one poll every 2 s gives at most 5. Four also passes, since each wait starts after
    // the previous pass ended and the window may open in the middle of one.
    const std::size_t polls = over(10.0, "ttblocks bhstatus");
    EXPECT_LE(polls, 5u);
    EXPECT_GE(polls, 4u);
    // A replacement running: at most four queries a second.
    follow("stone", "RJOB id=7 state=running set=1 total=900");
    // 10 s at four a second is the ceiling of 40. The floor of 20 leaves room for slower passes
    // but still catches a loop that has stalled.
    const std::size_t queries = over(10.0, "ttblocks rjob");
    EXPECT_LE(queries, 40u);
    EXPECT_GE(queries, 20u);
    // A Black Hole running: one poll a pass.
    server.set_reply("ttblocks bhstatus",
                     "BHSTATUS consumed=0 id=1 state=consuming removed=1 total=9 world=world ms=1");
    // The state is forced after the matching bhstatus reply is set, so the next poll confirms
    // "running" instead of contradicting it.
    r.set_bh_for_tests(BlackHole::running, Json{{"id", 1}, {"state", "forming"}});
    const std::size_t running_polls = over(10.0, "ttblocks bhstatus");
    EXPECT_LE(running_polls, 41u);
    EXPECT_GE(running_polls, 20u);

    // The gateway offline: no job query, the record stays.
    r.set_bh_for_tests(BlackHole::idle);
    server.set_online(false);
    // Taking the server offline does not tell the client anything by itself; a command has to fail
    // first. The loop's behaviour is measured only after that.
    EXPECT_THROW(run(mc->cmd("list")), RconError);
    const auto kept = r.replacing();
    EXPECT_EQ(over(5.0, "ttblocks rjob"), 0u);
    // The same pointer, not merely some record: a lost connection says nothing about the job, so
    // tracking can go on once the server is back.
    EXPECT_EQ(r.replacing(), kept);
}

TEST_F(ReplaceTrackTest, TheStatusLineKeepsItsThirtySeconds) {
    running();
    // Drops what the start logged, so that only lines from the next 60 s count: one every 30 s
    // makes 2.
    cap.clear();
    advance(60.0);
    std::size_t lines = 0;
    for (const auto& m : app_messages(log::Level::INFO)) lines += m.starts_with("STATUS ");
    EXPECT_EQ(lines, 2u);
}

TEST_F(ReplaceTrackTest, StartedInAConsumedWorld) {
    // Set before the controller exists, so it has seen no Black Hole of its own and can learn of
    // the consumed world only from the plugin's status.
    world([](MockWorldState& w) { w.replace.consumed.insert("world"); });
    auto& r = running();
    const double started_at = clock.monotonic();
    // The first status poll (at 2 s) finds it. The fake clock moves on while the command crosses
    // the real RCON thread, so the bound is the next poll (2 s later), not the first one's step.
    ASSERT_TRUE(advance_until([&] { return !commands_with("ttblocks bhstatus").empty(); }, 0.05));
    EXPECT_LT(clock.monotonic() - started_at, 4.0);
    EXPECT_TRUE(until([&] { return r.bh_state() == BlackHole::consumed; }));
    // The round is back at its full time, so the seconds spent before the poll are not taken from
    // the first round in the next world.
    EXPECT_EQ(r.round_clock().remaining, r.round_clock().duration);
    // Long enough for further 2 s polls, each of which finds the same consumed world; the warning
    // must still appear once only.
    advance(5.0);
    std::size_t lines = 0;
    for (const auto& m : app_messages(log::Level::WARNING)) {
        lines +=
            m == "Chunk Replacement: you're in a world a Black Hole consumed; switch to a prepared world";
    }
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(r.pause_reasons().back(), "world consumed - switch world");
}

TEST_F(ReplaceTrackTest, SummaryTable) {
    auto& r = make_replace_app(false);
    Json s = r.summary();
    std::vector<std::string> keys;
    for (const auto& [k, v] : s.items()) keys.push_back(k);
    // Compares the order of the keys too, not just their presence, so a new summary entry has to
    // be added here at its place.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "t",         "remaining",   "duration",  "phase",          "round",
                        "paused",    "reasons",     "manual",    "menu_open",      "menu_reason",
                        "ranking",   "round_votes", "last",      "deleting",       "where",
                        "plugin_ok", "lucky",       "stats",     "ignored_paused", "warn_s",
                        "danger_s",  "auto_menu",   "test_mode", "types",          "replacing",
                        "mode",      "area_size",   "narrator",  "black_hole",     "recent"}));
    EXPECT_EQ(s["mode"], "replace");
    EXPECT_EQ(s["area_size"], 16);
    EXPECT_TRUE(s["black_hole"].is_null());
    EXPECT_TRUE(s["deleting"].is_null());
    // Equals the fallback matcher's 153 votable names, not its 93 block ids: several names can
    // lead to one block.
    EXPECT_EQ(s["types"], 153);

    r.round_clock().take();  // between a round's end and the next round
    s = r.summary();
    EXPECT_EQ(s["phase"], "voting");
    EXPECT_EQ(s["remaining"], s["duration"]);

    r.set_bh_for_tests(BlackHole::running);
    EXPECT_EQ(r.summary()["black_hole"], (Json{{"state", "running"}, {"phase", ""}}));
    r.set_bh_for_tests(BlackHole::consumed, Json{{"id", 3}, {"world", "world"}, {"state", "done"}});
    // The controller's own state takes the "state" key and the plugin's value moves to "phase":
    // stored "done" with BlackHole::consumed gives state "consumed", phase "done". The comparison
    // is on the dumped text, so the key order counts as well.
    EXPECT_EQ(r.summary()["black_hole"].dump(),
              R"({"id":3,"world":"world","state":"consumed","phase":"done"})");

    // A copy: changing it changes nothing in the controller.
    s = r.summary();
    s["black_hole"]["id"] = 99;
    s["stats"]["rounds"] = 99;
    EXPECT_EQ(r.bh()["id"], 3);
    EXPECT_EQ(r.bstats()["rounds"], 0);
}

TEST_F(ReplaceTrackTest, AnnouncementTable) {
    auto& r = make_replace_app(false);
    auto job = [](const std::string& kind, Json items) {
        Job j;
        j.kind = kind;
        j.items = std::make_shared<const Json>(std::move(items));
        return j;
    };
    using A = blocks::BlockApp::Announcement;
    EXPECT_EQ(r.announcement(job("chunk", Json::parse(R"([{"chunk": {"fill": "lava"}}])"))),
              (A{"LAVA CHUNK!", "bad", ""}));
    EXPECT_EQ(r.announcement(job("chunk", Json::parse(R"([{"chunk": {"fill": "black_hole"}}])"))),
              (A{"BLACK HOLE!", "weird", ""}));
    // A fill without a title of its own gets the general one, and so does a job without items,
    // where there is no first item to read.
    EXPECT_EQ(r.announcement(job("chunk", Json::parse(R"([{"chunk": {"fill": "gold"}}])"))),
              (A{"CHUNK!", "bad", ""}));
    EXPECT_EQ(r.announcement(job("chunk", Json::array())), (A{"CHUNK!", "bad", ""}));
    const Job lucky = job("lucky", Json::parse(R"([{"lucky": true}])"));
    // The qualified call bypasses the override, so this compares with the base class's title and
    // shows that gifts other than chunks are passed on unchanged.
    EXPECT_EQ(r.announcement(lucky), static_cast<const blocks::BlockApp&>(r).BlockApp::announcement(lucky));
}

// The world pool: a second simulated server stands for the generator.
class ReplaceSwitchTest : public ReplaceTrackTest {
protected:
    void SetUp() override {
        // The base comes first because install() works on the server, root and cfg of the fixture.
        // TearDown runs the other way round, ending the pool while the fixture still exists.
        ReplaceTrackTest::SetUp();
        pool.install(server, root(), replace::SERVER_DIR, cfg);
    }
    void TearDown() override {
        PoolServers::shut_down(*this);
        ReplaceTrackTest::TearDown();
    }
    // Moves the clock while the switch runs, for a switch that has to wait. If it throws or does
    // not finish, the caller gets false with "no answer".
    std::pair<bool, std::string> switch_to(std::optional<std::string> name) {
        std::optional<std::pair<bool, std::string>> result;
        boost::asio::co_spawn(ctx, rapp->switch_world(std::move(name)),
                              [&](std::exception_ptr e, std::pair<bool, std::string> r) {
                                  if (!e) result = std::move(r);
                              });
        EXPECT_TRUE(advance_until([&] { return result.has_value(); }));
        return result.value_or(std::pair<bool, std::string>{false, "no answer"});
    }
    std::vector<std::string> switch_commands() const {
        std::vector<std::string> out;
        for (const auto& c : server.commands()) {
            if (c.starts_with("ttblocks rcancel") || c.starts_with("ttblocks bh") ||
                c.starts_with("ttworld switch")) {
                // The prefix "ttblocks bh" is needed for bhrelease and bhlock but also matches the
                // status poll, which the loop sends at its own times and which would make the
                // expected lists unstable.
                if (!c.starts_with("ttblocks bhstatus")) out.push_back(c);
            }
        }
        return out;
    }

    PoolServers pool;
};

TEST_F(ReplaceSwitchTest, RefusalsChangeNothing) {
    auto& r = running(true);
    EXPECT_TRUE(advance_until([&] { return r.pool()->status == "0 world(s) ready"; }));
    // A prepared world is available, so no case can be refused merely because the pool is empty.
    r.pool()->_set("ttw_a", "ready");
    follow("stone", "RJOB id=7 state=running set=1 total=900");
    const auto followed = r.replacing();
    // Takes a second off the round, so that a refusal which wrongly reset the clock to its full
    // duration would show in the comparison.
    r.round_clock().tick(1.0, {});
    const double remaining = r.round_clock().remaining;
    struct Case {
        std::function<void()> arrange;
        std::optional<std::string> name;
        std::string text;
        std::function<void()> undo;
    };
    const Case cases[] = {
        {[&] { r.pool()->switching = true; }, std::nullopt, "A world switch is already running.",
         [&] { r.pool()->switching = false; }},
        {[] {}, "ttw_zz", "ttw_zz is not a prepared world (any more).", [] {}},
        {[&] { r.set_bh_for_tests(BlackHole::running); }, std::nullopt,
         "The Black Hole is still consuming this world: switch when it has finished.",
         [&] { r.set_bh_for_tests(BlackHole::idle); }},
    };
    for (const auto& c : cases) {
        c.arrange();
        server.clear_commands();
        const auto [ok, text] = run(r.switch_world(c.name));
        EXPECT_FALSE(ok);
        EXPECT_EQ(text, c.text);
        // Not even the cancel may go out: a refused switch would otherwise stop the running
        // replacement and leave the player where they are.
        EXPECT_TRUE(switch_commands().empty()) << c.text;
        EXPECT_EQ(r.replacing(), followed);
        EXPECT_EQ(r.round_clock().remaining, remaining);
        c.undo();
    }
}

TEST_F(ReplaceSwitchTest, SwitchesOutOfOrdinaryAndConsumedWorlds) {
    auto& r = running(true);
    EXPECT_TRUE(advance_until([&] { return r.pool()->status == "0 world(s) ready"; }));

    // An ordinary world.
    r.pool()->_set("ttw_a", "ready");
    follow("stone", "RJOB id=7 state=running set=1 total=900");
    server.clear_commands();
    auto [ok, text] = switch_to(std::nullopt);
    EXPECT_TRUE(ok) << text;
    // The job is cancelled before the player moves. There is no bhrelease, since an ordinary world
    // has no hold to lift.
    EXPECT_EQ(switch_commands(),
              (std::vector<std::string>{"ttblocks rcancel", "ttworld switch Streamer ttw_a"}));
    EXPECT_EQ(r.bh_state(), BlackHole::idle);
    EXPECT_EQ(r.replacing(), nullptr);

    // A consumed world, switched out of into the named prepared world.
    r.pool()->_set("ttw_b", "ready");
    r.set_bh_for_tests(BlackHole::consumed, Json{{"id", 1}});
    server.clear_commands();
    cap.clear();
    std::tie(ok, text) = switch_to("ttw_b");
    EXPECT_TRUE(ok) << text;
    // The hold is lifted between the cancel and the switch, so the player is free before being
    // moved.
    EXPECT_EQ(switch_commands(), (std::vector<std::string>{"ttblocks rcancel", "ttblocks bhrelease Streamer",
                                                           "ttworld switch Streamer ttw_b"}));
    EXPECT_EQ(r.bh_state(), BlackHole::idle);
    EXPECT_TRUE(r.bh().is_null());
    EXPECT_TRUE(logged(log::Level::WARNING,
                       "Chunk Replacement resumes in the new world (the consumed world is retired)"));

    // A consumed world and no prepared world left: the hold goes back on. The simulated plugin
    // says so too, so a status poll of the running loop agrees with the state the test set.
    world([](MockWorldState& w) { w.replace.consumed.insert({"world", "ttw_a", "ttw_b"}); });
    r.set_bh_for_tests(BlackHole::consumed, Json{{"id", 2}});
    follow("stone", "RJOB id=7 state=running set=1 total=900");
    r.round_clock().tick(1.0, {});
    server.clear_commands();
    std::tie(ok, text) = switch_to(std::nullopt);
    EXPECT_FALSE(ok);
    // The release was already sent when no world could be found, so bhlock restores the hold and
    // no "ttworld switch" follows. The cancelled replacement does not come back, and the round
    // returns to its full time.
    EXPECT_EQ(switch_commands(), (std::vector<std::string>{"ttblocks rcancel", "ttblocks bhrelease Streamer",
                                                           "ttblocks bhlock Streamer"}));
    EXPECT_EQ(r.bh_state(), BlackHole::consumed);
    EXPECT_EQ(r.replacing(), nullptr);
    EXPECT_EQ(r.round_clock().remaining, r.round_clock().duration);
    EXPECT_TRUE(r.where().empty());
    world([](MockWorldState& w) { w.replace.consumed.clear(); });

    // "ttblocks rcancel" unanswered: no release, the switch goes on.
    drop_replies("ttblocks rcancel");
    r.pool()->_set("ttw_c", "ready");
    server.clear_commands();
    std::tie(ok, text) = switch_to(std::nullopt);
    EXPECT_TRUE(ok) << text;
    EXPECT_EQ(commands_with("ttblocks bhrelease").size(), 0u);
    EXPECT_EQ(commands_with("ttworld switch Streamer ttw_c").size(), 1u);
}

TEST_F(ReplaceSwitchTest, TwoRequestsAtOnceSwitchOnce) {
    auto& r = running(true);
    EXPECT_TRUE(advance_until([&] { return r.pool()->status == "0 world(s) ready"; }));
    r.pool()->_set("ttw_a", "ready");
    // Two worlds are ready, so the second request is refused because of the running switch and not
    // for want of a world.
    r.pool()->_set("ttw_b", "ready");
    server.clear_commands();
    std::optional<std::pair<bool, std::string>> first;
    boost::asio::co_spawn(ctx, r.switch_world(std::nullopt),
                          [&](std::exception_ptr, std::pair<bool, std::string> out) { first = std::move(out); });
    // The second starts while the first waits for its first reply.
    EXPECT_EQ(switch_to(std::nullopt),
              (std::pair<bool, std::string>{false, "A world switch is already running."}));
    EXPECT_TRUE(advance_until([&] { return first.has_value(); }));
    EXPECT_TRUE(first && first->first) << (first ? first->second : "no answer");
    // One switch and one cancel in total: the refused request sent neither.
    EXPECT_EQ(commands_with("ttworld switch").size(), 1u);
    EXPECT_EQ(commands_with("ttblocks rcancel").size(), 1u);
}

TEST_F(ReplaceSwitchTest, SummaryWithAPool) {
    auto& r = running(true);
    EXPECT_TRUE(advance_until([&] { return r.pool()->status == "0 world(s) ready"; }));
    r.pool()->_set("ttw_a", "ready");
    const Json s = r.summary();
    // The 30 keys of the table without a pool, plus "worlds".
    EXPECT_EQ(s.size(), 31u);
    EXPECT_EQ(s["worlds"]["ready"], Json::array({"ttw_a"}));
    EXPECT_EQ(s["worlds"]["active"], "world");  // the server's own group while the pool has none
    EXPECT_EQ(s["worlds"]["switching"], false);
    EXPECT_EQ(s["worlds"]["switch_status"], "");
}

TEST_F(ReplaceAppTest, SwitchWithoutAPool) {
    auto& r = make_replace_app(false, false);
    EXPECT_EQ(run(r.switch_world(std::nullopt)),
              (std::pair<bool, std::string>{false, "The world pool is off for this mode."}));
    // The loops were not started, so no status poll can appear here; an empty log means the
    // refusal itself sent nothing.
    EXPECT_TRUE(server.commands().empty());
}

}  // namespace
}  // namespace ostrel::testing
