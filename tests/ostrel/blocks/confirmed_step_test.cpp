// Every Block Destruction step of more than one command, with the server gone right after it
// answered each of its commands in turn (a restart or a crash at that moment): what the server
// confirmed is done once, and counted, recorded or delivered once, whatever the commands after it
// meet.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "block_app_fixture.hpp"
#include "ostrel/server/rcon.hpp"

namespace ostrel::blocks {
namespace {

using testing::ALEX;
using testing::BlockAppTest;

class ConfirmedStepTest : public BlockAppTest {
public:
    std::size_t delivered_lines() const {
        std::size_t n = 0;
        for (const auto& m : app_messages(log::Level::INFO)) n += m.starts_with("DELIVERED lucky_block to Alex");
        return n;
    }
};

TEST_F(ConfirmedStepTest, WhatTheServerConfirmedStandsWhateverTheNextCommandMeets) {
    struct StepCase {
        std::string name;
        std::string effect;  // the command whose reply says the effect happened
        // Runs the step once and checks what it came to.
        std::function<void(BlockApp&)> step;
    };
    const std::vector<StepCase> cases{
        {"round end", "ttblocks delete",
         [&](BlockApp& b) {
             const std::size_t before = b.rounds().size();
             const std::int64_t removed = b.bstats()["removed"].get<std::int64_t>();
             const int round = b.round_clock().round;
             b.round_clock().tick(0.0, b.pause_reasons());
             for (int i = 0; i < 3; ++i) b.on_comment("v" + std::to_string(i), "v", "stone");
             try {
                 run_sync_jumping(ctx, clock, b.finish_round(), 30.0);
             } catch (const RconError&) {
                 ADD_FAILURE() << "a round whose deletion the server confirmed failed";
             }
             ASSERT_EQ(b.rounds().size(), before + 1);
             EXPECT_EQ(b.rounds().back()["found"], 1234);
             EXPECT_EQ(b.bstats()["removed"].get<std::int64_t>() - removed, 1234);
             EXPECT_TRUE(b.deleting().is_null());
             EXPECT_EQ(b.round_clock().round, round + 1);
         }},
        {"Test Delete Now", "ttblocks delete",
         [&](BlockApp& b) {
             std::string said;
             try {
                 said = run_sync_jumping(ctx, clock, b.delete_now("stone"), 30.0);
             } catch (const RconError& e) {
                 said = e.what();
             }
             EXPECT_TRUE(said.starts_with("Stone: 1234 block(s) deleted")) << said;
         }},
        {"Lucky Block gift", "ttlucky spawn",
         [&](BlockApp& b) {
             const auto spec = std::make_shared<const Json>(Json{{"type", "lucky"}});
             b.gifts().make_jobs({{"lucky_block", spec}}, "ana", "Rose", false);
             give_through_restarts(b);
         }},
    };
    server.set_reply("ttblocks delete", "DELETE found=1234 done=0 id=7 chunk=c area=a1 size=16 world=w1");
    server.set_reply("ttblocks job", "JOB state=done removed=1234 ms=1234");
    BlockApp& b = connected_block_app(false);
    // Counted at the server: every effect command it carried out since the commands were cleared.
    const auto effects = [&](const StepCase& c) { return commands_with(c.effect).size(); };
    for (const StepCase& c : cases) {
        // The step's commands, as a server that stays up receives them (the gift's title is sent
        // beside the delivery: it is waited for).
        server.set_online(true);
        ASSERT_TRUE(run(mc->try_connect()));
        server.clear_commands();
        c.step(b);
        if (c.effect == "ttlucky spawn") {
            ASSERT_TRUE(until([&] { return !commands_with("ttblocks announce").empty(); })) << c.name;
        }
        ASSERT_EQ(effects(c), 1u) << c.name;
        std::vector<std::string> steps;
        for (const std::string& cmd : server.commands()) steps.push_back(cmd.substr(0, cmd.find(' ', 9)));
        ASSERT_GE(steps.size(), 2u) << c.name;
        for (const std::string& after : steps) {
            SCOPED_TRACE(c.name + ", the server gone after: " + after);
            server.set_online(true);
            ASSERT_TRUE(run(mc->try_connect()));
            cap.clear();
            server.clear_commands();
            server.close_after_reply(after);
            c.step(b);
            // A title sent beside the delivery may still be on its way: the server goes down only
            // once it has answered that command, and must not be brought back before.
            ASSERT_TRUE(until([&] { return !commands_with(after).empty(); }));
            EXPECT_EQ(effects(c), 1u);
            if (c.effect == "ttlucky spawn") {
                EXPECT_EQ(delivered_lines(), 1u);
            }
        }
    }
}

}  // namespace
}  // namespace ostrel::blocks
