// Chunk Replacement end to end: the bridge in the mode "replace" with the simulated LIVE starts the
// controller, chat votes end in a replacement that the tracking loop follows to its end, and the
// snapshot carries the summary with every path the countdown window and the mode's pages read.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../bridge/bridge_fixture.hpp"
#include "ostrel/config/modes/replace.hpp"
#include "ostrel/ops/worlds.hpp"
#include "ostrel/replace/app.hpp"
#include "ostrel/sim/fake_live.hpp"
#include "ostrel/tiktok/source.hpp"
#include "ostrel/util/leak_check.hpp"

namespace ostrel::testing {
namespace {

// Paths of the "blocks" summary that the countdown window and the Chunk Replacement pages read.
const char* const READ_PATHS[] = {"/t",          "/remaining",   "/duration",       "/phase",
                                  "/paused",     "/reasons",     "/manual",         "/ranking",
                                  "/round",      "/stats/votes", "/stats/replaced", "/last/round",
                                  "/last/key",   "/last/name",   "/last/votes",     "/last/total",
                                  "/last/found", "/last/size",   "/last/ms",        "/replacing",
                                  "/test_mode",  "/auto_menu",   "/menu_open",      "/plugin_ok",
                                  "/where",      "/black_hole",  "/deleting",       "/mode",
                                  "/area_size",  "/narrator",    "/stats/removed",  "/recent"};

TEST_F(BridgeTest, ChunkReplacementRunsEndToEnd) {
    const Json minecraft = cfg["minecraft"];
    cfg = replace::default_config(cfg);
    cfg["minecraft"]["rcon_port"] = minecraft["rcon_port"];
    cfg["minecraft"]["rcon_password"] = minecraft["rcon_password"];
    cfg["world_pool"]["enabled"] = false;
    cfg["tiktok"]["username"] = "streamer_1";
    registry->set_server(
        "replace", [this](const Json&) { return make_server(); }, true);
    auto* clock = kept_for_life(new ManualClock());  // never destroyed, as the bridge
    Backend& b = start({.simulate = true, .start_server = false, .mode = "replace", .clock = clock});
    ASSERT_EQ(b.error(), std::nullopt);
    ASSERT_NE(dynamic_cast<replace::ReplaceApp*>(b.app()), nullptr);

    // Time moves in small steps, with room for the loop and the RCON replies between them.
    auto until = [&](const std::function<bool()>& done) {
        return eventually([&] {
            if (done()) return true;
            clock->advance(0.05);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return false;
        });
    };
    b.call([&b] {
         b.fake()->set_live(true);
         b.source()->connect(b.fake()->username());
     }).get();
    ASSERT_TRUE(until([&] { return b.call([&b] { return b.source()->connected(); }).get(); }));
    b.call([&b] {
         for (int i = 0; i < 3; ++i) b.fake()->comment(300 + i, "voter", "stone");
     }).get();

    ASSERT_TRUE(until([&] {
        return server.count(
                   "ttblocks replace Streamer stone size=16 depth=all above=all grid=1 "
                   "budget=12 fx=1 premium=0") == 1;
    }));
    Json blocks;
    ASSERT_TRUE(until([&] {
        blocks = (*b.call(ops::engine::snapshot()).wait_for(60.0))["blocks"];
        return blocks["stats"]["removed"] == 1024;
    })) << blocks.dump();
    EXPECT_EQ(blocks["last"]["key"], "stone");
    EXPECT_TRUE(blocks["last"]["ms"].is_number()) << blocks.dump();
    EXPECT_TRUE(blocks["replacing"].is_null());
    EXPECT_EQ(blocks["stats"]["replaced"], 1);
    for (const char* path : READ_PATHS) EXPECT_TRUE(blocks.contains(Json::json_pointer(path))) << path;

    // Next World reaches the controller's own switch (the pool is off here).
    EXPECT_EQ(b.call(ops::worlds::next_world()).wait_for(10.0),
              (std::pair<bool, std::string>{false, "The world pool is off for this mode."}));
    EXPECT_EQ(count(log::Level::ERROR, "gui", "Next World: %s"), 1u);
}

}  // namespace
}  // namespace ostrel::testing
