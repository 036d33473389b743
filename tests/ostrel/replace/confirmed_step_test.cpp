// Every Chunk Replacement step of more than one command, with the server gone right after it
// answered each of its commands in turn (a restart or a crash at that moment): what the plugin
// confirmed is done once, and counted, recorded or delivered once, whatever the commands after it
// meet.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/server/rcon.hpp"
#include "replace_app_fixture.hpp"

namespace ostrel::testing {
namespace {

using replace::BlackHole;
using replace::ReplaceApp;

class ReplaceConfirmedStepTest : public ReplaceAppTest {
public:
    // The gift through the job loop, the server back after each pass; DELIVERED once.
    void deliver(ReplaceApp& r, const std::string& action) {
        r.gifts().make_jobs({{action, std::make_shared<const Json>(replace::ACTIONS()[action])}}, "ana", "Rose",
                            false);
        give_through_restarts(r);
        std::size_t delivered = 0;
        for (const auto& m : app_messages(log::Level::INFO))
            delivered += m == "DELIVERED " + action + " to Streamer (gift Rose from ana)";
        EXPECT_EQ(delivered, 1u);
    }
};

TEST_F(ReplaceConfirmedStepTest, WhatThePluginConfirmedStandsWhateverTheNextCommandMeets) {
    struct StepCase {
        std::string name;
        std::string effect;  // the command whose reply says the effect happened
        bool titled_beside;  // a gift's title, sent beside the delivery
        std::function<void(ReplaceApp&)> step;
    };
    const std::vector<StepCase> cases{
        {"lava chunk gift", "ttblocks replace", true,
         [&](ReplaceApp& r) {
             const std::int64_t premium = r.bstats()["premium"].get<std::int64_t>();
             deliver(r, "lava_chunk");
             EXPECT_EQ(r.bstats()["premium"].get<std::int64_t>() - premium, 1);
         }},
        {"Black Hole gift", "ttblocks blackhole", true,
         [&](ReplaceApp& r) {
             deliver(r, "black_hole");
             EXPECT_EQ(r.bh_state(), BlackHole::running);
         }},
        {"round end", "ttblocks replace", false,
         [&](ReplaceApp& r) {
             const std::size_t before = r.rounds().size();
             const int round = r.round_clock().round;
             r.round_clock().tick(0.0, r.pause_reasons());
             for (int i = 0; i < 3; ++i) r.on_comment("u" + std::to_string(i), "viewer", "stone");
             try {
                 run(r.finish_round());
             } catch (const RconError&) {
                 ADD_FAILURE() << "a round whose replacement the plugin confirmed failed";
             }
             ASSERT_EQ(r.rounds().size(), before + 1);
             EXPECT_EQ(r.rounds().back()["key"], "stone");
             EXPECT_FALSE(r.rounds().back().contains("error"));
             EXPECT_EQ(r.round_clock().round, round + 1);
         }},
    };
    section()["announce_rounds"] = true;
    ReplaceApp& r = connected_replace_app(false);
    // Each try starts in a world no Black Hole has consumed.
    const auto fresh = [&] {
        r.set_bh_for_tests(BlackHole::idle);
        world([](MockWorldState& w) { w.replace.black_holes.clear(); });
        server.set_online(true);
        ASSERT_TRUE(run(mc->try_connect()));
        cap.clear();
        server.clear_commands();
    };
    for (const StepCase& c : cases) {
        // The step's commands, as a server that stays up receives them (a gift's title is sent
        // beside the delivery: it is waited for).
        fresh();
        c.step(r);
        if (c.titled_beside) {
            ASSERT_TRUE(until([&] { return !commands_with("ttblocks announce").empty(); })) << c.name;
        }
        ASSERT_EQ(commands_with(c.effect).size(), 1u) << c.name;
        std::vector<std::string> steps;
        for (const std::string& cmd : server.commands()) steps.push_back(cmd.substr(0, cmd.find(' ', 9)));
        ASSERT_GE(steps.size(), 2u) << c.name;
        for (const std::string& after : steps) {
            SCOPED_TRACE(c.name + ", the server gone after: " + after);
            fresh();
            server.close_after_reply(after);
            c.step(r);
            // A title sent beside the delivery may still be on its way: the server goes down only
            // once it has answered that command, and must not be brought back before.
            ASSERT_TRUE(until([&] { return !commands_with(after).empty(); }));
            EXPECT_EQ(commands_with(c.effect).size(), 1u);
        }
    }
}

}  // namespace
}  // namespace ostrel::testing
