#include "ostrel/sim/mock_survival.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostrel/sim/mock_server.hpp"
#include "ostrel/server/rcon.hpp"

namespace ostrel {
namespace {

class MockSurvival : public ::testing::Test {
protected:
    void SetUp() override {
        mock_survival::install_survival_handlers(server);
        server.start();
        server.world().add_player("Streamer");
        rcon = std::make_unique<RconClient>("127.0.0.1", server.port(), server.password());
    }
    std::string cmd(const std::string& c) { return rcon->command(c); }
    void plugin(int minor) {
        server.world().with([&](MockWorldState& w) { w.plugin_minor = minor; });
    }

    MockPaperServer server;
    std::unique_ptr<RconClient> rcon;
};

TEST_F(MockSurvival, PluginSwitchesAnswerWithTheirConfirmingWord) {
    struct Case {
        int minor;
        std::string command;
        std::string reply_start;
    };
    for (const Case& c : std::vector<Case>{
             {19, "ttbright Streamer on", "BRIGHT Streamer on"},
             {19, "ttbright Streamer end off", "BRIGHTEND Streamer off"},
             {18, "ttbright Streamer on", "BRIGHT "},
             {18, "ttbright Streamer end on", "ERR usage"},  // Brighter End came with 1.19
             {7, "ttbright Streamer on", "Unknown or incomplete command"},
             {19, "ttbright Streamer dim", "ERR usage"},
             {9, "ttgodpick area on", "GODPICK"},
             {9, "ttmobs lifetime 45", "TTMOBS"},
             {9, "ttmobs lifetime soon", "ERR usage"},
             {8, "ttgodpick area on", "Unknown or incomplete command"},
             {0, "ttmobs lifetime 45", "Unknown or incomplete command"},
         }) {
        plugin(c.minor);
        const std::string reply = cmd(c.command);
        EXPECT_NE(reply.find(c.reply_start), std::string::npos)
            << "1." << c.minor << " " << c.command << " -> " << reply;
    }
}

TEST_F(MockSurvival, LuckyBlockNextToThePlayerOrWait) {
    EXPECT_EQ(cmd("ttlucky spawn streamer Some Viewer"), "LUCKY spawned 2 64 0");
    const auto block = server.world().with([](MockWorldState& w) {
        return w.blocks[MockBlockPos{"minecraft:overworld", 2, 64, 0}];
    });
    EXPECT_EQ(block, mock_survival::LUCKY_BLOCK);
    EXPECT_EQ(cmd("ttlucky spawn Nobody viewer"), "LUCKY wait");
    server.world().with([](MockWorldState& w) { w.players.front().health = 0.0; });
    EXPECT_EQ(cmd("ttlucky spawn Streamer viewer"), "LUCKY wait");
    plugin(10);
    EXPECT_NE(cmd("ttlucky spawn Streamer viewer").find("Unknown or incomplete command"), std::string::npos);
}

TEST_F(MockSurvival, TitleReachesThePlayersOnline) {
    EXPECT_EQ(cmd(R"(title @a actionbar {"text": "Chat spawned ZOMBIE", "color": "yellow"})"),
              "Showing new actionbar title for Streamer");
    server.world().add_player("Second");
    EXPECT_EQ(cmd(R"(title @a title {"text": "hi"})"), "Showing new title for 2 players");
    EXPECT_NE(cmd("title @a actionbar {broken").find("Invalid chat component"), std::string::npos);
    server.world().remove_player("Streamer");
    server.world().remove_player("Second");
    EXPECT_EQ(cmd(R"(title @a actionbar {"text": "x"})"), "No player was found");
}

}  // namespace
}  // namespace ostrel
