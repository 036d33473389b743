/*
 * Checks the JSON that describes the bridge to the window, key by key and in order. The full form
 * is built only on the controller's loop, so tests ask for it with ops::engine::snapshot() or call
 * snapshot() inside a function given to b.call(); from the test's own thread the same function
 * yields the short form. Settings go into cfg before start(), and later changes go through
 * b.call() to b.cfg(). The pool section is also tested alone on plain JSON, and one test joins log
 * rows and snapshots in the latest-gift list.
 */
#include "ostrel/bridge/snapshot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge_fixture.hpp"
#include "free_port.hpp"
#include "ostrel/bridge/latest_gifts.hpp"
#include "ostrel/bridge/log_queue.hpp"
#include "ostrel/sim/fake_live.hpp"
#include "ostrel/tiktok/source.hpp"
#include "ostrel/world/worldpool.hpp"

namespace ostrel::testing {
namespace {

// Json keeps its keys in the order of insertion, as SHORT shows by not being alphabetical, so
// comparing this list checks the order as well as the names.
std::vector<std::string> keys(const Json& j) {
    std::vector<std::string> out;
    for (const auto& [k, v] : j.items()) out.push_back(k);
    return out;
}

// The part that needs no controller. The full form begins with the same four keys.
const std::vector<std::string> SHORT = {"t", "simulate", "error", "ready"};
// The full form without extras. A mode's own section or the simulation's key comes after "pool",
// which is why tests append to a copy of this list.
const std::vector<std::string> SURVIVAL = {
    "t",     "simulate",    "error",      "ready",         "tiktok",    "mc",   "paused",
    "block", "perf_paused", "nuke",       "end_destroyed", "switching", "mobs", "bosses",
    "queue", "limits",      "gift_stats", "votes",         "plugin",    "pool"};

// A mode controller as the mode issues will register it: its MODE and its summary.
class ModeApp : public App {
public:
    // The base class gets what the bridge passes to any controller; mode and summary are fixed for
    // the object's life, so a test knows exactly what the snapshot should find.
    ModeApp(const ControllerArgs& a, std::string mode, Json summary)
        : App(a.loop, a.cfg, a.mc, std::filesystem::path(), a.live, false, a.clock),
          mode_(std::move(mode)),
          summary_(std::move(summary)) {}
    // The view points into mode_, so it is good only as long as the controller lives.
    std::string_view mode_id() const override { return mode_; }
    Json summary() const override { return summary_; }

private:
    std::string mode_;
    Json summary_;
};

TEST_F(BridgeTest, TheShortFormBeforeTheControllerAndAfterAFailure) {
    // Made but not started, so there is no controller yet. An error of null with ready false means
    // "not there yet", as opposed to the failed start below.
    Backend& before = make({.start_server = false});
    Json s = snapshot(before);
    EXPECT_EQ(keys(s), SHORT);
    EXPECT_EQ(s["ready"], false);
    EXPECT_TRUE(s["error"].is_null());

    // The start-up fails with this host. wait_ready() still returns true, since a failure ends the
    // start-up too.
    cfg["minecraft"]["rcon_host"] = "192.168.1.10";
    Backend& failed = start({.start_server = false});
    // After a failure the engine call works as well and yields the same short form as the direct
    // call, with the bridge's error text in it.
    for (const Json& f : {snapshot(failed), *failed.call(ops::engine::snapshot()).wait_for(60.0)}) {
        EXPECT_EQ(keys(f), SHORT);
        EXPECT_EQ(f["ready"], false);
        EXPECT_EQ(f["error"], *failed.error());
    }
    // Leaves the teardown no bridge to look at, as neither of the two has a running controller to
    // shut down.
    bridge = nullptr;
}

TEST_F(BridgeTest, ASurvivalSnapshotHasItsKeysInOrder) {
    Backend& b = start({.start_server = false});
    // Off the loop even a ready bridge gives the short form.
    EXPECT_EQ(keys(snapshot(b)), SHORT);
    const Json s = *b.call(ops::engine::snapshot()).wait_for(60.0);
    EXPECT_EQ(keys(s), SURVIVAL);
    EXPECT_EQ(s["ready"], true);
    EXPECT_EQ(keys(s["tiktok"]), (std::vector<std::string>{"state", "detail", "username", "busy"}));
    EXPECT_EQ(s["tiktok"]["state"], "DISCONNECTED");
    // server_running is true although the server double says it is not running: a game that
    // answers is proof enough, and the double is not asked.
    EXPECT_EQ(s["mc"], (Json{{"online", true},
                             {"player", "Streamer"},
                             {"server", {{"state", "ours"}, {"text", ""}}},
                             {"server_running", true},
                             {"start_failure", nullptr},
                             {"at_once", nullptr},
                             {"ended", nullptr},
                             {"start_refused", nullptr}}));
    EXPECT_EQ(keys(s["votes"]), (std::vector<std::string>{"open", "next_s", "window", "last", "stats"}));
    EXPECT_TRUE(s["votes"]["last"].is_null());
    EXPECT_EQ(keys(s["votes"]["stats"]),
              (std::vector<std::string>{"comments", "votes", "rounds_won", "rounds_skipped"}));
    EXPECT_EQ(s["bosses"]["per"], Json::object());
    EXPECT_EQ(s["bosses"]["n"], 0);
    // The fixture turns the world pool off, and the key stays with null so that the order of keys
    // is the same either way.
    EXPECT_TRUE(s["pool"].is_null());
    // The switches' refusals: what the brightness loop met so far (this server has no plugin).
    EXPECT_EQ(keys(s["plugin"]), std::vector<std::string>{"refused"});
    EXPECT_TRUE(s["plugin"]["refused"].is_object());
    EXPECT_EQ(keys(s["gift_stats"]),
              (std::vector<std::string>{"events", "duplicates", "units", "unmapped", "jobs", "jobs_done"}));
    EXPECT_EQ(s["limits"].size(), 8u);
    // The snapshot's clock is the process's steady clock, which the log rows read too.
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // The tolerance leaves room for a slow machine. A wall clock would be off by far more than 5
    // s.
    EXPECT_NEAR(s["t"].get<double>(), now, 5.0);
}

// The overlay web server's report rides every form of the snapshot, once it was made.
TEST_F(BridgeTest, TheOverlayStateRidesEveryForm) {
    Backend& b = start({.start_server = false});
    // Before a report the key is missing altogether, not null, so the plain key lists above hold
    // for a bridge without an overlay server.
    EXPECT_FALSE(snapshot_short(b).contains("overlay"));
    EXPECT_EQ(keys(*b.call(ops::engine::snapshot()).wait_for(60.0)), SURVIVAL);
    // Set from the test's thread while the loop runs; the next snapshot of either form shows it.
    b.set_overlay({8778, {}});
    const Json serving = {{"port", 8778}, {"off", nullptr}};
    EXPECT_EQ(snapshot_short(b)["overlay"], serving);
    EXPECT_EQ((*b.call(ops::engine::snapshot()).wait_for(60.0))["overlay"], serving);
    // Off: the reason, never a port.
    const std::string off =
        "The overlay pages are off: they could not start on port 8778 (Address already in use).";
    b.set_overlay({std::nullopt, off});
    EXPECT_EQ((*b.call(ops::engine::snapshot()).wait_for(60.0))["overlay"],
              (Json{{"port", nullptr}, {"off", off}}));
}

TEST_F(BridgeTest, TheServerObjectIsAskedOnlyWhileTheGameIsOffline) {
    Backend& b = start({.start_server = false});
    fake_server->running_ = true;
    // The start-up may have asked already, so only the difference from here on counts.
    const int asked = fake_server->running_asked.load();
    EXPECT_EQ((*b.call(ops::engine::snapshot()).wait_for(60.0))["mc"]["server_running"], true);
    EXPECT_EQ(fake_server->running_asked.load(), asked);
    // The game stops answering: the gateway notices at its next command.
    server.set_online(false);
    // Taking a snapshot does not probe the game, so the test repeats it until one of the bridge's
    // own commands has failed and online turns false.
    ASSERT_TRUE(eventually(
        [&] { return !(*b.call(ops::engine::snapshot()).wait_for(60.0))["mc"]["online"].get<bool>(); }));
    // With the game offline the answer must follow the double in both directions: first false,
    // then true.
    fake_server->running_ = false;
    EXPECT_EQ((*b.call(ops::engine::snapshot()).wait_for(60.0))["mc"]["server_running"], false);
    fake_server->running_ = true;
    EXPECT_EQ((*b.call(ops::engine::snapshot()).wait_for(60.0))["mc"]["server_running"], true);
    EXPECT_GT(fake_server->running_asked.load(), asked);
    // The game answers again before the teardown shuts the bridge down.
    server.set_online(true);
}

TEST_F(BridgeTest, AStartOfThisRunIsStartingBeforeTheOwnerLookHasSeenIt) {
    // The look at whose server runs is kept and made again later: right after a start it still
    // says none, and the window would show the server offline with Start server offered again.
    Backend& b = start({.start_server = false});
    // While the game answers, its state would hide the one under test.
    server.set_online(false);
    ASSERT_TRUE(eventually(
        [&] { return !(*b.call(ops::engine::snapshot()).wait_for(60.0))["mc"]["online"].get<bool>(); }));
    struct Case {
        const char* status;
        bool launched;
        const char* state;
    };
    // "starting" takes both a status that says so and a process that this program launched. A
    // launched process with another status gives "none", and so does the status without a process.
    for (const Case& c : {Case{"starting", true, "starting"}, Case{"starting", false, "none"},  // its process ended
                          Case{"missing", false, "none"}, Case{"already running", true, "none"}}) {
        SCOPED_TRACE(std::string(c.status) + (c.launched ? ", launched" : ""));
        fake_server->after_status = c.status;
        // start() is what copies after_status into the status the bridge reads, so setting the
        // field alone would change nothing. The double's start never touches launched, so the test
        // sets it afterwards.
        fake_server->start();
        fake_server->launched = c.launched;
        EXPECT_EQ((*b.call(ops::engine::snapshot()).wait_for(60.0))["mc"]["server"]["state"], c.state);
    }
    server.set_online(true);
}

TEST_F(BridgeTest, SimulationAddsTheSimulatedLive) {
    Backend& b = start({.simulate = true, .start_server = false});
    // The simulation's key goes last, after every regular section.
    std::vector<std::string> with = SURVIVAL;
    with.push_back("sim_live");
    const Json s = *b.call(ops::engine::snapshot()).wait_for(60.0);
    EXPECT_EQ(keys(s), with);
    EXPECT_EQ(s["sim_live"], false);
    EXPECT_EQ(s["simulate"], true);
}

TEST_F(BridgeTest, QueueBossesAndVotesAsTheWindowShowsThem) {
    Backend& b = start({.start_server = false});
    struct Case {
        const char* name;
        int bosses_alive_wither;
        int bosses_alive_other;
        Json max_per;
        std::string why_wither;
        std::string why_zombie;
    };
    // The cap on all bosses is checked first: 2 withers and 8 others reach 10, so every job names
    // it. With 2 withers alone only the wither's own cap is reached, and a zombie falls through to
    // the next reason.
    const Case cases[] = {
        {"total cap", 2, 8, Json::object(), "boss cap 10 reached", "boss cap 10 reached"},
        // A boss with a free slot says what else holds it: the pause below.
        {"type cap", 2, 0, Json{{"wither", 2}}, "wither cap 2 reached", "paused"},
        {"free", 0, 0, Json::object(), "paused", "paused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set-up and snapshot are one function on the loop, so no delivery or other task can
        // change the queues in between. get() waits for it, which keeps the captured references
        // valid.
        const Json s = b.call([&] {
                            App& app = *b.app();
                            app.set_paused(true);  // nothing is delivered while the test looks
                            b.cfg()["bosses"]["max_total"] = 10;
                            b.cfg()["bosses"]["max_per_type"] = c.max_per;
                            // The same app serves all three cases, so the bosses and jobs of the
                            // previous one are removed first.
                            app.mobs().bosses().clear();
                            int n = 0;
                            // Every boss needs an id of its own to be counted as a separate one.
                            auto uid = [&n] {
                                std::string u = "boss";
                                u += std::to_string(n++);
                                return u;
                            };
                            for (int i = 0; i < c.bosses_alive_wither; ++i)
                                app.mobs().bosses().put({uid(), "wither", "boss"});
                            for (int i = 0; i < c.bosses_alive_other; ++i)
                                app.mobs().bosses().put({uid(), "warden", "boss"});
                            auto& gifts = app.gifts();
                            gifts.give_jobs.clear();
                            gifts.boss_jobs.clear();
                            Job item;
                            item.kind = "totem";
                            item.viewer = "ann";
                            item.gift = "Rose";
                            gifts.give_jobs.push_back(item);
                            // One more than the snapshot lists. Even numbers are withers and odd
                            // ones zombies, so the first two entries show both reasons.
                            for (int i = 0; i < 51; ++i) {
                                Job boss;
                                boss.kind = "boss";
                                boss.mob = i % 2 ? "zombie" : "wither";
                                boss.viewer = std::to_string(i).insert(0, 1, 'v');
                                boss.gift = "Lion";
                                // Marks each job with its position, which later proves that the
                                // list keeps the queue's order.
                                boss.attempts = i;
                                gifts.boss_jobs.push_back(boss);
                            }
                            return snapshot(b);
                        }).get();
        const Json& q = s["queue"];
        EXPECT_EQ(q["give"], 1);
        EXPECT_EQ(q["boss"], 51);
        EXPECT_FALSE(q.contains("jobs"));  // no list of every job
        // The paid count takes in both queues in full: 1 item and 51 boss jobs, not the 50 that
        // are listed.
        EXPECT_EQ(q["paid"], 52);
        EXPECT_EQ(q["waiting"], Json::array());  // no gift event made them
        // The list is cut at 50 entries while the "boss" count above still tells the true length.
        ASSERT_EQ(q["boss_jobs"].size(), 50u);
        EXPECT_EQ(keys(q["boss_jobs"][0]),
                  (std::vector<std::string>{"mob", "viewer", "gift", "test", "why", "attempts"}));
        EXPECT_EQ(q["boss_jobs"][0]["why"], c.why_wither);
        EXPECT_EQ(q["boss_jobs"][1]["why"], c.why_zombie);
        EXPECT_EQ(q["boss_jobs"][49]["attempts"], 49);
        EXPECT_EQ(s["bosses"]["n"], c.bosses_alive_wither + c.bosses_alive_other);
        EXPECT_EQ(s["bosses"]["max"], 10);
        EXPECT_EQ(s["bosses"]["max_per"], c.max_per);
        // A kind with no boss alive has no entry at all, not a zero.
        if (c.bosses_alive_wither + c.bosses_alive_other == 0)
            EXPECT_EQ(s["bosses"]["per"], Json::object());
        else
            EXPECT_EQ(s["bosses"]["per"]["wither"], c.bosses_alive_wither);
    }

    // Votes: rounds 7 and 8 open after round 6 closed.
    const Json v = b.call([&] {
                        App& app = *b.app();
                        // With rounds of one second, a vote's round is simply the whole seconds
                        // since start(): 6.5 falls in round 6 and 8.5 in round 8.
                        app.replace_votes(1.0);
                        VoteCounter& votes = app.votes();
                        const double s0 = votes.start();
                        votes.add_vote("a", "zombie", s0 + 6.5);
                        // Closes round 6 and takes its single vote out of the open ones. Left are
                        // two votes in round 7 and one in round 8, the 3 expected below.
                        votes.close_due(s0 + 7.0);
                        votes.add_vote("b", "zombie", s0 + 7.2);
                        votes.add_vote("c", "zombie", s0 + 7.4);
                        votes.add_vote("d", "zombie", s0 + 8.5);
                        return snapshot(b)["votes"];
                    }).get();
    EXPECT_EQ(v["open"], (Json{{"zombie", 3}}));
    EXPECT_EQ(v["window"], 1.0);
    // The time to the next close depends on when the snapshot ran, so only its range can be
    // checked: never negative and never above one window.
    EXPECT_GE(v["next_s"].get<double>(), 0.0);
    EXPECT_LE(v["next_s"].get<double>(), 1.0);

    // A missing max_total fails the build through the future.
    b.call([&] { b.cfg()["bosses"].erase("max_total"); }).get();
    // The exception reaches the caller through the future and the loop survives it, as the next
    // call shows.
    EXPECT_ANY_THROW(b.call(ops::engine::snapshot()).wait_for(60.0));
    // Put back because the controller goes on reading its settings until the teardown.
    b.call([&] { b.cfg()["bosses"]["max_total"] = 8; }).get();
}

TEST_F(BridgeTest, TheModeSectionFollowsTheControllersMode) {
    struct Case {
        const char* mode;     // the registered mode id
        const char* mode_id;  // the controller's MODE
        Json summary;
        const char* key;
        Json expected;
    };
    // The section's key need not be the mode's name: replace reports under "blocks". Where the
    // summary has a save_gift, its name is added as save_gift_name, empty when the gift is null; a
    // summary without one is passed on unchanged.
    const Case cases[] = {
        {"replace", "replace", Json{{"ranking", Json::array()}}, "blocks", Json{{"ranking", Json::array()}}},
        {"horror", "horror", Json{{"save_gift", nullptr}, {"x", 1}}, "horror",
         Json{{"save_gift", nullptr}, {"x", 1}, {"save_gift_name", ""}}},
        {"playrooms", "playrooms", Json{{"save_gift", Json{{"name", "Galaxy"}}}}, "playrooms",
         Json{{"save_gift", Json{{"name", "Galaxy"}}}, {"save_gift_name", "Galaxy"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The case is captured by copy, since the registry is never destroyed and keeps the
        // factory after this loop has ended.
        registry->set_controller(c.mode, [c](const ControllerArgs& a) {
            return std::make_unique<ModeApp>(a, c.mode_id, c.summary);
        });
        // Each case starts a bridge of its own, and the fixture remembers only the newest.
        Backend& b = start({.start_server = false, .mode = c.mode});
        ASSERT_EQ(b.error(), std::nullopt);
        const Json s = *b.call(ops::engine::snapshot()).wait_for(60.0);
        std::vector<std::string> expected_keys = SURVIVAL;
        expected_keys.push_back(c.key);
        EXPECT_EQ(keys(s), expected_keys);
        EXPECT_EQ(s[c.key], c.expected);
        // Shut down here, because the teardown would reach only the last bridge and the loops of
        // the others would run on.
        b.call(ops::engine::shutdown(false)).wait_for(120.0);
    }
    // The last bridge is already shut down, so the teardown must not do it again.
    bridge = nullptr;
}

TEST_F(BridgeTest, TheParkourSaveGiftIsLookedUpOnlyWhenTheGiftsChange) {
    // Shared ownership, because the registry holds the look-up for the life of the program while
    // these locals end with the test.
    auto lookups = std::make_shared<std::atomic<int>>(0);
    auto fail_next = std::make_shared<std::atomic<bool>>(false);
    registry->set_save_gift([lookups, fail_next](const Json& cfg, const std::filesystem::path&) {
        lookups->fetch_add(1);
        // exchange() clears the flag as it reads it, so exactly one look-up fails.
        if (fail_next->exchange(false)) throw std::runtime_error("catalogue unreadable");
        return Json{{"id", 1}, {"name", cfg["gifts"].contains("Rose") ? "Rose" : "other"}, {"icon", ""}};
    });
    // The controller names no mode of its own, yet the section appears: the mode the bridge was
    // started with is enough for parkour.
    registry->set_controller("parkour", [](const ControllerArgs& a) {
        return std::make_unique<ModeApp>(a, "", Json{{"level", 3}});
    });
    Backend& b = start({.start_server = false, .mode = "parkour"});
    ASSERT_EQ(b.error(), std::nullopt);
    Json s = *b.call(ops::engine::snapshot()).wait_for(60.0);
    EXPECT_EQ(s["parkour"]["level"], 3);
    EXPECT_EQ(s["parkour"]["save_gift"]["name"], "Rose");
    b.call(ops::engine::snapshot()).wait_for(60.0);
    // The second snapshot reuses the first result.
    EXPECT_EQ(lookups->load(), 1);
    // The gift's name stays the same and only its action changes. That counts as a change too,
    // because the action decides whether a gift saves.
    b.call([&] { b.cfg()["gifts"]["Rose"] = "golden_apples"; }).get();
    b.call(ops::engine::snapshot()).wait_for(60.0);
    EXPECT_EQ(lookups->load(), 2);
    b.call([&] { b.cfg()["gifts"].erase("Rose"); }).get();
    fail_next->store(true);
    // Look-up number three throws, and the whole snapshot fails with it.
    EXPECT_ANY_THROW(b.call(ops::engine::snapshot()).wait_for(60.0));
    // A failed look-up is not remembered as done. The gifts have not changed since, yet this
    // snapshot tries again and makes it four.
    s = *b.call(ops::engine::snapshot()).wait_for(60.0);
    EXPECT_EQ(lookups->load(), 4);
    EXPECT_EQ(s["parkour"]["save_gift"]["name"], "other");
}

TEST_F(BridgeTest, TheParkourSnapshotCarriesTheRealSaveGiftLookUp) {
    registry->set_controller("parkour", [](const ControllerArgs& a) {
        return std::make_unique<ModeApp>(a, "", Json{{"level", 3}});
    });
    Backend& b = start({.start_server = false, .mode = "parkour"});
    ASSERT_EQ(b.error(), std::nullopt);
    // No look-up is set in the registry here, so the built-in one runs. Action and gift are
    // changed in one call, so no snapshot can see a gift whose action is missing.
    b.call([&] {
         b.cfg()["actions"]["my_save"] = Json{{"type", "parkour"}, {"op", "save"}};
         b.cfg()["gifts"] = Json{{"Galaxy", "my_save"}};
     }).get();
    const Json s = *b.call(ops::engine::snapshot()).wait_for(60.0);
    // Galaxy is found through its action, whose op is save, and its name comes back in lower case.
    EXPECT_EQ(s["parkour"]["save_gift"], (Json{{"id", ""}, {"name", "galaxy"}, {"icon", ""}}));
}

TEST(PoolSection, AddsItsFiveKeysAndCopiesEveryLevel) {
    Json stats = {{"switches", 1}, {"gen_times", Json::array({10.5})}};
    // The summary brings a "stats" of its own to show that the pool's figures replace it. The key
    // keeps its early place, which is why it comes before "worlds" below.
    const Json summary = {{"active", "w1"}, {"ready", 2}, {"stats", "replaced"}};
    const Json state = {{"worlds", {{"w1", {{"seed", 5}}}}}};
    Json pool = pool_section(summary, state, std::nullopt, stats, Json{{"ready_target", 2.0}});
    EXPECT_EQ(keys(pool), (std::vector<std::string>{"active", "ready", "stats", "worlds", "last_switch_s",
                                                    "ready_target", "confirm"}));
    EXPECT_EQ(pool["worlds"]["w1"]["seed"], 5);
    EXPECT_TRUE(pool["last_switch_s"].is_null());
    EXPECT_EQ(pool["ready_target"], 2);
    // Confirming is the default when the setting is missing; the 0 given further down turns it
    // off.
    EXPECT_EQ(pool["confirm"], true);
    // Changes the source after the section was built. One entry in the section proves that nested
    // lists were copied, not shared.
    stats["gen_times"].push_back(11.0);
    EXPECT_EQ(pool["stats"]["gen_times"].size(), 1u);
    EXPECT_EQ(pool_section(summary, Json::object(), 3.5, stats,
                           Json{{"ready_target", 1}, {"confirm", 0}})["confirm"],
              false);
    // Unlike confirm, ready_target has no default here, and a missing one throws.
    EXPECT_ANY_THROW(pool_section(summary, state, std::nullopt, stats, Json::object()));
}

// The pool keeps as many worlds as it reads here; a value it accepts never fails the snapshot.
TEST(PoolSection, ReadyTargetIsReadAsThePoolReadsIt) {
    // A whole float, a number in a text and true are all accepted and come out as integers.
    const std::vector<std::pair<Json, long long>> cases{{3, 3}, {2.0, 2}, {"3", 3}, {true, 1}};
    for (const auto& [value, want] : cases) {
        SCOPED_TRACE(value.dump());
        const Json pc = {{"ready_target", value}};
        EXPECT_EQ(pool_section(Json::object(), Json::object(), std::nullopt, Json::object(), pc)["ready_target"],
                  want);
        // The pool's own reader must give the same number, or the window would show a target the
        // pool does not follow.
        EXPECT_EQ(worldpool::ready_target(pc), want);
    }
}

TEST_F(BridgeTest, AHeldGiftWaitsInTheLatestListUntilItsJobsLeaveTheQueue) {
    auto handler = std::make_shared<QueueLogHandler>();
    log::add_sink(handler);
    cfg["tiktok"]["username"] = "anna";
    Backend& b = start({.simulate = true, .start_server = false});
    ASSERT_EQ(b.error(), std::nullopt);
    // Pausing before the gift arrives keeps its job in the queue, so there is a waiting time to
    // observe.
    b.call([&b] {
         b.app()->set_paused(true);
         b.fake()->set_live(true);
         b.source()->connect(b.fake()->username());
     }).get();
    // connect() only begins the connection, and a gift sent before it stands might never be seen.
    ASSERT_TRUE(eventually([&] { return b.call([&b] { return b.source()->connected(); }).get(); }));
    b.call([&b] { b.fake()->gift(11, "anna", "Rose", 5655); }).get();

    LatestGifts latest;
    // Rows are fed before the snapshot is taken, so the snapshot is newer than every record it is
    // compared with. In the other order a gift's row could meet a queue from before its job
    // existed.
    auto poll = [&] {
        for (LogRow& row : handler->drain()) latest.feed(row.fmt, row.args, row.t);
        latest.resolve(*b.call(ops::engine::snapshot()).wait_for(60.0));
    };
    ASSERT_TRUE(eventually([&] {
        poll();
        return !latest.items().empty();
    }));
    EXPECT_EQ(latest.items()[0].viewer, "anna");
    EXPECT_EQ(latest.items()[0].gift, "Rose");
    // These snapshots are up to 180 ms or more after the record, late enough to deliver the row if
    // its job were not listed as waiting.
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        poll();
        EXPECT_EQ(latest.items()[0].status, "Waiting");
    }
    // From here on the job can be delivered and leave the queue, and the row should follow without
    // any further record.
    b.call([&b] { b.app()->set_paused(false); }).get();
    EXPECT_TRUE(eventually([&] {
        poll();
        return latest.items()[0].status == "Delivered";
    }));
    // The bridge still logs during its shutdown, and nobody drains this queue any more.
    log::remove_sink(handler);
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

// With the world pool on, the snapshot carries its section: the summary, the records and the
// pool's figures (here a pool whose generator cannot be set up: no server folder in this ROOT).
TEST_F(BridgeTest, ThePoolSectionWithAPool) {
    cfg["world_pool"]["enabled"] = true;
    cfg["world_pool"]["gen_rcon_port"] = 1;  // nothing listens there
    // The program's own server folder: the pool changes its worlds (never a server config.json names).
    write_file(root() / "server" / "server.properties", "server-port=" + std::to_string(free_port()) +
                                                          "\nenable-rcon=true\nrcon.port=" + std::to_string(server.port()) +
                                                          "\nrcon.password=" + server.password() + "\n");
    // One finished world and no active one, so the figures below can be traced to this file.
    write_file(root() / "state" / "world_pool.json",
               R"({"worlds": {"ttw_a": {"status": "ready", "seed": 5}}, "active": null})");
    Backend& b = start({.start_server = false, .state_dir = root() / "state"});
    // The generator is set up in the background after the start. The test for an object comes
    // first, so that the status is read only once there is a section.
    ASSERT_TRUE(eventually([&] {
        const Json s = *b.call(ops::engine::snapshot()).wait_for(60.0);
        return s["pool"].is_object() && s["pool"]["status"] == "generator could not start";
    }));
    const Json pool = (*b.call(ops::engine::snapshot()).wait_for(60.0))["pool"];
    std::vector<std::string> k;
    for (const auto& [key, v] : pool.items()) k.push_back(key);
    EXPECT_EQ(k, (std::vector<std::string>{"active", "ready", "generating", "switching", "switch_status",
                                           "status", "error", "taken", "held", "gen_paused", "hold_reason",
                                           "worlds", "last_switch_s", "stats", "ready_target", "confirm"}));
    // Counted from the stored record: the failed generator does not take away a world that is
    // ready.
    EXPECT_EQ(pool["ready"], 1);
    EXPECT_EQ(pool["worlds"]["ttw_a"]["seed"], 5);
    EXPECT_EQ(pool["ready_target"], 2);
    // The file says null, and the snapshot still names a world.
    EXPECT_EQ(pool["active"], "world");
    EXPECT_FALSE(pool["error"].get<std::string>().empty());
}

}  // namespace
}  // namespace ostrel::testing
