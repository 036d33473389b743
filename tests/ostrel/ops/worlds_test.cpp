// The world actions' engine jobs against the real Backend and MockPaperServer: New World's check,
// pause, undo and wrap-up, and which switch Next World takes.

#include "ostrel/ops/worlds.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "alloc_hooks.hpp"
#include "bridge_fixture.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/controller/world_switcher.hpp"

namespace ostrel::testing {
namespace {

using log::Level;
using ops::worlds::NewWorldCheck;

TEST(WorldsCheckRule, TikTokFirstThenPlayersThenTheWaitingJobs) {
    const std::string tiktok =
        "TikTok is connected. Click Disconnect first (no viewer interactions during a reset).";
    struct Case {
        const char* state;
        std::vector<std::string> players;
        std::size_t jobs;
        NewWorldCheck expected;
    };
    const std::vector<Case> cases{
        {"CONNECTING", {"Steve"}, 4, {tiktok, 0}},
        {"RECONNECTING", {}, 0, {tiktok, 0}},
        {"CONNECTED", {}, 2, {tiktok, 0}},
        {"DISCONNECTED",
         {"Steve", "Alex"},
         3,
         {"These players are still on the server: Steve, Alex. Leave the server (disconnect in Minecraft) "
          "first.",
          0}},
        {"DISCONNECTED", {}, 3, {std::nullopt, 3}},
        {"DISCONNECTED", {}, 0, {std::nullopt, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ops::worlds::check_result(c.state, c.players, c.jobs), c.expected) << c.state;
}

// The one "new-world" thread of both windows: whatever the reset does, the outcome is marked done
// once, with the new world or the error text, and a failure is logged on "gui".
TEST(NewWorldThread, TheOutcomeIsAlwaysMarkedDone) {
    // Its text is long enough that keeping it allocates.
    struct Worn : std::exception {
        const char* what() const noexcept override { return "the reset failed and memory ran out"; }
    };
    struct Case {
        const char* name;
        std::function<world::NewWorldResult()> reset;
        std::optional<std::string> seed;
        std::string error;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"a new world",
         [] {
             return world::NewWorldResult{"12345", std::nullopt, std::nullopt};
         },
         "12345", "", {}},
        {"a refusal",
         []() -> world::NewWorldResult { throw world::ResetError("Players are still connected."); },
         std::nullopt, "Players are still connected.", {"New World failed: Players are still connected."}},
        {"no standard exception", []() -> world::NewWorldResult { throw 42; }, std::nullopt, "unknown error",
         {"New World failed: unknown error"}},
        // Reporting the failure fails too: the thread ends without writing the outcome itself.
        {"the failure line throws",
         []() -> world::NewWorldResult {
             // The only way the line that reports a failure can itself fail.
             alloc_hooks::fail_next = true;
             throw Worn();
         },
         std::nullopt, "The New World thread ended unexpectedly.", {"new-world failed: Error: std::bad_alloc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log::Capture cap;
        world::ResetStatus status;
        auto outcome = ops::worlds::start_new_world(
            [&c](bool backup, const std::function<void(const std::string&)>& progress) {
                EXPECT_TRUE(backup);
                progress("generating the new world...");
                return c.reset();
            },
            true, status);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            {
                std::lock_guard lock(outcome->mu);
                if (outcome->done) break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the outcome was never marked done";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard lock(outcome->mu);
        EXPECT_EQ(outcome->ok ? std::optional(outcome->ok->seed) : std::nullopt, c.seed);
        EXPECT_EQ(outcome->error, c.error);
        EXPECT_EQ(status.get(), "generating the new world...");
        EXPECT_EQ(cap.messages(Level::ERROR), c.logged);
    }
}

TEST_F(BridgeTest, TheCheckNamesThePlayersOnTheServer) {
    server.world().remove_player("Streamer");
    server.world().add_player("Steve");
    server.world().add_player("Alex");
    Backend& b = start({.simulate = true});
    ASSERT_FALSE(b.error()) << *b.error();
    const NewWorldCheck c = b.call(ops::worlds::check()).wait_for(20.0);
    EXPECT_EQ(c.reason,
              "These players are still on the server: Steve, Alex. Leave the server (disconnect in "
              "Minecraft) first.");
    EXPECT_EQ(c.pending, 0);
}

// Only jobs that are saved count as paid gift actions: a Test button's jobs and the simulated LIVE's
// are nobody's paid gift, as the mode switch's check has it.
TEST_F(BridgeTest, WithTheServerOfflineTheCheckCountsTheWaitingPaidJobs) {
    server.set_online(false);
    Backend& b = start({.simulate = true});
    ASSERT_FALSE(b.error()) << *b.error();
    struct Case {
        const char* name;
        bool simulated;  // from the simulated LIVE
        bool test;       // made by a Test button
        bool paid;
    };
    const Case cases[] = {
        {"gifts of the LIVE", false, false, true},
        {"gifts of the simulated LIVE", true, false, false},
        {"Test button jobs", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An item gift and a boss gift wait: nothing can deliver them.
        const auto queued =
            b.call_app([&c](App& a) {
                 a.gifts().give_jobs.clear();
                 a.gifts().boss_jobs.clear();
                 a.gifts().simulated_live = c.simulated;
                 a.on_gift(GiftInput{"", "u-bert", "bert", 5655, "Rose", 1, true, false, 0});
                 a.on_gift(GiftInput{"", "u-anna", "anna", 5827, "Doughnut", 1, true, false, 0});
                 for (auto* q : {&a.gifts().give_jobs, &a.gifts().boss_jobs})
                     for (Job& j : *q) j.test = c.test;
                 return std::make_pair(a.gifts().give_jobs.size(), a.gifts().boss_jobs.size());
             }).get();
        ASSERT_GE(queued.first, 1u);
        ASSERT_GE(queued.second, 1u);
        const auto commands = server.commands().size();
        const NewWorldCheck check = b.call(ops::worlds::check()).wait_for(20.0);
        EXPECT_EQ(check.reason, std::nullopt);
        EXPECT_EQ(check.pending, c.paid ? static_cast<int>(queued.first + queued.second) : 0);
        EXPECT_EQ(server.commands().size(), commands) << "no player list asked of an offline server";
    }
}

TEST_F(BridgeTest, PauseAndWrapUpKeepOrForgetTheMobs) {
    Backend& b = start({.simulate = true});
    ASSERT_FALSE(b.error()) << *b.error();
    auto track = [&b] {
        b.call_app([](App& a) {
             a.mobs().regular().put(TrackedMob{"ttlive_a_1", "zombie", "reg", 0.0, 0.0});
             a.mobs().bosses().put(TrackedMob{"ttlive_a_2", "wither", "boss", 0.0, 0.0});
         }).get();
    };
    auto state = [&b] {
        return b
            .call_app([](App& a) {
                return std::make_tuple(a.paused(), a.mobs().regular().size(), a.mobs().bosses().size(),
                                       a.leftovers_done());
            })
            .get();
    };
    // The start-up's leftover sweep is over (a sweep would remove the tracked mobs itself).
    ASSERT_TRUE(eventually([&] { return std::get<3>(state()); }));
    track();
    const auto commands = server.commands().size();
    auto cell = std::make_shared<ops::worlds::PauseCell>();
    EXPECT_FALSE(b.call(ops::worlds::pause(cell)).wait_for(10.0));
    EXPECT_EQ(cell->was, false);
    EXPECT_EQ(state(), std::make_tuple(true, 1u, 1u, true));

    // A failed reset: the mobs stay, the pause goes back.
    b.call(ops::worlds::after_reset(false, false)).wait_for(10.0);
    EXPECT_EQ(state(), std::make_tuple(false, 1u, 1u, true));

    // A new world: forgotten without a game command, the leftovers marked done, the pause as it
    // was.
    b.call(ops::worlds::pause(cell)).wait_for(10.0);
    b.call(ops::worlds::after_reset(true, true)).wait_for(10.0);
    EXPECT_EQ(state(), std::make_tuple(true, 0u, 0u, true));
    for (std::size_t i = commands; i < server.commands().size(); ++i)
        EXPECT_EQ(server.commands()[i].find("kill"), std::string::npos) << server.commands()[i];
}

TEST_F(BridgeTest, AStalledPauseIsUndoneOnceItHasRun) {
    Backend& b = start({.simulate = true});
    ASSERT_FALSE(b.error()) << *b.error();
    for (const bool before : {false, true}) {
        b.call_app([before](App& a) { a.set_paused(before); }).get();
        // The loop is held, so the pause waits behind it: the window stopped waiting and posted
        // the undo before the pause ran.
        auto gate = std::make_shared<Gate>();
        b.post([gate] { gate->wait(); });
        auto cell = std::make_shared<ops::worlds::PauseCell>();
        Future<bool> paused = b.call(ops::worlds::pause(cell));
        Future<void> undone = b.call(ops::worlds::undo_pause(cell, paused));
        EXPECT_FALSE(paused.ready());
        gate->open();
        undone.wait_for(10.0);
        EXPECT_EQ(paused.wait_for(10.0), before);
        EXPECT_EQ(b.call_app([](App& a) { return a.paused(); }).get(), before) << before;
    }
    // A pause that failed before it changed anything leaves the flag alone.
    b.call_app([](App& a) { a.set_paused(true); }).get();
    auto empty = std::make_shared<ops::worlds::PauseCell>();
    b.call(ops::worlds::undo_pause(empty,
                                   failed_future<bool>(std::make_exception_ptr(std::runtime_error("no")))))
        .wait_for(10.0);
    EXPECT_TRUE(b.call_app([](App& a) { return a.paused(); }).get());
}

TEST_F(BridgeTest, NextWorldWithoutAPoolIsRefusedAndLogged) {
    Backend& b = start({.simulate = true});
    ASSERT_FALSE(b.error()) << *b.error();
    const auto r = b.call(ops::worlds::next_world("world_2")).wait_for(10.0);
    EXPECT_EQ(r, std::make_pair(false, std::string("The world pool is off for this mode.")));
    EXPECT_EQ(count(Level::ERROR, "gui", "Next World: %s"), 1u);
}

// A controller with a switch of its own (as Chunk Replacement's is).
class SwitchingApp : public App, public WorldSwitcher {
public:
    using App::App;
    Awaitable<std::pair<bool, std::string>> switch_world(std::optional<std::string> choose) override {
        chosen.push_back(choose.value_or("<none>"));
        co_return std::make_pair(true, "Switched to " + choose.value_or("the next world"));
    }
    std::vector<std::string> chosen;
};

TEST_F(BridgeTest, AControllerWithItsOwnSwitchGetsTheChosenWorld) {
    SwitchingApp* made = nullptr;
    registry->set_controller("survival", [&made](const ControllerArgs& a) {
        auto app = std::make_unique<SwitchingApp>(
            a.loop, a.cfg, a.mc, a.state_dir.value_or(std::filesystem::path()), a.live, true, a.clock);
        made = app.get();
        return std::unique_ptr<App>(std::move(app));
    });
    Backend& b = start({.simulate = true});
    ASSERT_FALSE(b.error()) << *b.error();
    EXPECT_EQ(b.call(ops::worlds::next_world("world_7")).wait_for(10.0),
              std::make_pair(true, std::string("Switched to world_7")));
    b.call(ops::worlds::next_world()).wait_for(10.0);
    EXPECT_EQ(b.call(jobs::plain_job<std::vector<std::string>>("test.chosen",
                                                               [&made](Backend&) { return made->chosen; }))
                  .wait_for(10.0),
              (std::vector<std::string>{"world_7", "<none>"}));
    EXPECT_EQ(count(Level::INFO, "gui", "Next World: %s"), 2u);
}

}  // namespace
}  // namespace ostrel::testing
