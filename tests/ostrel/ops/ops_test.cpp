// Named jobs through the bridge, the published configuration and the gift hand-over, against the
// real Backend and MockPaperServer.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"
#include "free_port.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/gifts/settings.hpp"
#include "ostrel/ops/engine.hpp"
#include "ostrel/ops/gift_test.hpp"
#include "ostrel/ops/gifts.hpp"
#include "ostrel/ops/sim.hpp"
#include "ostrel/sim/fake_live.hpp"
#include "ostrel/tiktok/source.hpp"

namespace ostrel::testing {
namespace {

using log::Level;

struct DemoError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST_F(BridgeTest, NamedJobsAnswerTheirValueOrTheirFailure) {
    Backend& b = start({.simulate = true});
    ASSERT_FALSE(b.error()) << *b.error();

    Future<int> seven = b.call(jobs::plain_job<int>("demo.seven", [](Backend& bb) {
        EXPECT_TRUE(bb.on_loop_thread());
        return 7;
    }));
    EXPECT_EQ(seven.wait_for(10.0), 7);

    Future<int> fails =
        b.call(jobs::plain_job<int>("demo.fail", [](Backend&) -> int { throw ConfigError("bad value"); }));
    ASSERT_TRUE(fails.wait_ready(10.0));
    EXPECT_EQ(error_text(fails.error()), "ConfigError: bad value");

    // A posted job's failure is logged once, with the job's name.
    b.post(jobs::plain_job<void>("demo.posted", [](Backend&) { throw std::runtime_error("nope"); }));
    ASSERT_TRUE(eventually([&] { return count(Level::ERROR, "gui", "background job %s failed: %s") == 1; }));
    const log::Record* r = find("gui", "background job %s failed: %s");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message(), "background job demo.posted failed: Error: nope");

    // A job dropped before it is handed over never runs.
    bool ran = false;
    {
        auto dropped = jobs::plain_job<void>("demo.dropped", [&ran](Backend&) { ran = true; });
    }
    EXPECT_EQ(b.call(jobs::plain_job<int>("demo.after", [](Backend&) { return 1; })).wait_for(10.0), 1);
    EXPECT_FALSE(ran);

    // The facades: the simulated LIVE's flag and the gift processor's folder.
    ASSERT_NE(b.sim(), nullptr);
    const bool was = b.sim()->live();
    b.sim()->toggle_live();
    EXPECT_NE(b.sim()->live(), was);
    EXPECT_EQ(b.gift_state_dir(), root() / "state");

    // The snapshot op: the whole snapshot, built on the loop.
    auto snap = b.call(ops::engine::snapshot()).wait_for(10.0);
    ASSERT_TRUE(snap);
    EXPECT_TRUE((*snap)["ready"].get<bool>());
    EXPECT_TRUE(snap->contains("tiktok"));
}

TEST_F(BridgeTest, AfterAFailedStartUpPlainJobsRunAndControllerJobsFailAtOnce) {
    cfg["minecraft"]["rcon_host"] = "192.168.1.10";
    Backend& b = start({.simulate = true, .start_server = false});
    ASSERT_TRUE(b.error());
    EXPECT_EQ(
        *b.error(),
        "Refusing non-localhost RCON host '192.168.1.10'; only 127.0.0.1/localhost is allowed");
    EXPECT_EQ(b.call(jobs::plain_job<int>("demo.plain", [](Backend&) { return 3; })).wait_for(10.0), 3);
    Future<int> needs = b.call(jobs::app_job<int>("demo.app", [](Backend&, App&) { return 4; }));
    EXPECT_TRUE(needs.ready()) << "fails at once, without a trip through the loop";
    EXPECT_EQ(error_text(needs.error()), "StartupFailed: " + *b.error());

    // The gift hand-over needs no controller: the running configuration changes and is published.
    Json actions = cfg["actions"];
    Json gifts = cfg["gifts"];
    gifts["Rose"] = "golden_apples";
    b.call(ops::gifts::apply(actions, gifts)).wait_for(10.0);
    EXPECT_EQ((*b.config())["gifts"]["Rose"], "golden_apples");
}

// A gift test with no server to play on says why: the start's refusal when the last start launched
// nothing (starting again would fail the same way), else that the server is not running.
TEST_F(BridgeTest, AGiftTestWithoutAServerSaysWhyItIsNotThere) {
    cfg["minecraft"]["rcon_port"] = free_port();  // nothing answers there
    const std::string refusal = "Java 21 not found: open the setup guide (Account & updates) and click Install "
                                "what Velmora needs";
    for (const std::string& refused : {refusal, std::string()}) {
        SCOPED_TRACE(refused.empty() ? "no refusal" : "refused");
        configure_server = [&](FakeServer& s) { s.refusal = refused; };
        Backend& b = start({.simulate = true, .start_server = false});
        ASSERT_FALSE(b.error());
        EXPECT_EQ(b.call(ops::gift_test::check(false)).wait_for(10.0),
                  refused.empty()
                      ? "The Minecraft server is not running or not reachable. Start it and wait for 'Ready'."
                      : "The Minecraft server did not start: " + refusal + ".");
        ASSERT_TRUE(b.call(ops::engine::shutdown(false)).wait_ready(30.0));
        bridge = nullptr;
    }
}

TEST_F(BridgeTest, SavedGiftsAppliedLiveAndPublished) {
    Backend& b = start({.simulate = true});
    ASSERT_FALSE(b.error()) << *b.error();
    const std::shared_ptr<const Json> before = b.config();
    const Json rose_before = (*before)["gifts"]["Rose"];

    Json file_cfg = load_config(root() / "config.json");
    auto rows = gift_settings::load_rows(file_cfg);
    for (auto& row : rows) {
        if (row.gift == "Rose") {
            row.actions = {"golden_apples"};
            row.qty = 10;
        }
    }
    auto [actions, gifts] = gift_settings::save_to_config(file_cfg, rows);
    b.call(ops::gifts::apply(actions, gifts)).wait_for(10.0);

    // A reader keeps the copy it took; the next call gives the new one.
    EXPECT_EQ((*before)["gifts"]["Rose"], rose_before);
    EXPECT_EQ((*b.config())["gifts"]["Rose"], "golden_apples_x10");

    // The next gift is delivered with the new action.
    const int queued = b.call_app([](App& a) {
                            a.on_gift(GiftInput{"m1", "u-bert", "bert", 5655, "Rose", 1, true, false, 0});
                            return static_cast<int>(a.gifts().give_jobs.size());
                        }).get();
    EXPECT_GE(queued, 1);
    EXPECT_TRUE(eventually(
        [&] {
            return count(Level::INFO, "app", "DELIVERED %s to %s (gift %s from %s)") > 0 &&
                   find("app", "DELIVERED %s to %s (gift %s from %s)")->message() ==
                       "DELIVERED golden_apples_x10 to Streamer (gift Rose from bert)";
        },
        30.0))
        << "no delivery of the new action";
    EXPECT_EQ(load_config(root() / "config.json")["gifts"]["Rose"], "golden_apples_x10");
}

TEST_F(BridgeTest, FailingApplyLeavesTheFileAsWritten) {
    Backend& b = start({.simulate = true});
    ASSERT_FALSE(b.error()) << *b.error();
    Json file_cfg = load_config(root() / "config.json");
    auto rows = gift_settings::load_rows(file_cfg);
    for (auto& row : rows)
        if (row.gift == "Rose") row.actions = {"golden_apples"};
    auto [actions, gifts] = gift_settings::save_to_config(file_cfg, rows);
    const std::string written = read_file(root() / "config.json");
    const Json running_gifts = (*b.config())["gifts"];
    // A gift naming a number: the processor's table cannot be built from it.
    Json bad = gifts;
    bad["Rose"] = 5;
    Future<void> f = b.call(ops::gifts::apply(actions, bad));
    ASSERT_TRUE(f.wait_ready(10.0));
    EXPECT_EQ(error_text(f.error()).rfind("ConfigError: ", 0), 0u) << error_text(f.error());
    EXPECT_EQ(read_file(root() / "config.json"), written);
    // The running configuration and the published copy stay as they were.
    EXPECT_EQ((*b.config())["gifts"], running_gifts);
    EXPECT_EQ(b.call(jobs::plain_job<Json>("demo.gifts", [](Backend& bb) { return bb.cfg()["gifts"]; }))
                  .wait_for(10.0),
              running_gifts);
}

// A gift from the simulated LIVE is delivered like a real one but never reaches the queue files:
// nothing of it is restored by the next start.
TEST_F(BridgeTest, SimulatedGiftsAreDeliveredButNeverSaved) {
    cfg["gifts"]["Rose"] = "golden_apples";
    cfg["tiktok"]["username"] = "anna";
    const std::filesystem::path state = root() / "state";
    // A paid boss from an earlier LIVE waits for its retry time, so that the queue files hold it.
    {
        GiftProcessor earlier(cfg, state);
        Job boss;
        boss.id = 1;
        boss.kind = "boss";
        boss.action = "wither_1";
        boss.mob = "wither";
        boss.viewer = "bert";
        boss.gift = "Lion";
        boss.retry_at = wall_time_now() + 86400.0;
        earlier.boss_jobs.push_back(boss);
        earlier.save();
    }
    Backend& b = start({.simulate = true});
    ASSERT_FALSE(b.error()) << *b.error();
    auto files = [&] {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(state))
            out[e.path().filename().string()] = read_file(e.path());
        return out;
    };
    // Paused, the simulated gift's job stays queued until the restore below has looked.
    b.call_app([](App& a) {
         a.set_paused(true);
         return 0;
     }).get();
    const auto before = files();
    ASSERT_TRUE(before.contains("pending_jobs.json"));

    b.fake()->set_live(true);
    b.call([&b] { b.source()->connect(b.fake()->username()); }).get();
    ASSERT_TRUE(eventually([&] { return b.call([&b] { return b.source()->state(); }).get() == "CONNECTED"; }))
        << b.call([&b] { return b.source()->state() + " " + b.source()->detail(); }).get();
    b.call(ops::sim::gift(2002, "SimGifter2", "Rose", 900002)).wait_for(20.0);
    ASSERT_TRUE(eventually([&] {
        return b.call_app([](App& a) { return a.gifts().give_jobs.size(); }).get() == 1u;
    }));
    EXPECT_EQ(files(), before);

    // What a start now would restore: the earlier paid boss alone.
    const std::filesystem::path copy = root() / "restart";
    std::filesystem::copy(state, copy, std::filesystem::copy_options::recursive);
    {
        GiftProcessor restored(cfg, copy);
        EXPECT_TRUE(restored.give_jobs.empty());
        ASSERT_EQ(restored.boss_jobs.size(), 1u);
        EXPECT_EQ(restored.boss_jobs.front().viewer, "bert");
    }

    b.call_app([](App& a) {
         a.set_paused(false);
         a.wake_jobs();
         return 0;
     }).get();
    EXPECT_TRUE(eventually(
        [&] {
            for (const auto& r : cap.records())
                if (r.name == "app" && r.message() == "DELIVERED golden_apples to Streamer (gift Rose from SimGifter2)")
                    return true;
            return false;
        },
        30.0));
}

}  // namespace
}  // namespace ostrel::testing
