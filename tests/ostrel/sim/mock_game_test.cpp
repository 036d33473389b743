// The simulated server's own pieces that the gateway tests do not reach: Java number texts and the
// plugin's version gate.

#include "ostrel/sim/mock_game.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ostrel/server/minecraft.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/server/rcon.hpp"

namespace ostrel {
namespace {

TEST(MockGame, JavaDoubleTexts) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {64.0, "64.0"},
        {0.5, "0.5"},
        {-2.25, "-2.25"},
        {100.5, "100.5"},
        {0.1, "0.1"},
        {0.001, "0.001"},
        {1e-5, "1.0E-5"},
        {-0.00012, "-1.2E-4"},
        {1e7, "1.0E7"},
        {12345678.9, "1.23456789E7"},
        {1234567.0, "1234567.0"},
        {0.0, "0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(mock_game::java_double(c.v), c.text) << c.v;
}

TEST(MockGame, PluginCommandsAnswerByTheInstalledVersion) {
    EXPECT_EQ(mock_game::plugin_since("ttkit Streamer"), 5);
    EXPECT_EQ(mock_game::plugin_since("ttblocks enable"), 11);
    EXPECT_EQ(mock_game::plugin_since("ttblocks blackhole 1 2"), 17);
    EXPECT_EQ(mock_game::plugin_since("ttnuke removals"), 4);
    EXPECT_EQ(mock_game::plugin_since("give Streamer stone"), 0);

    MockPaperServer server;
    server.start().world().add_player("Streamer");
    RconClient rcon("127.0.0.1", server.port(), server.password());
    struct Case {
        int minor;
        const char* command;
        const char* starts;  // colour codes removed
    } cases[] = {
        {19, "ttblocks nosuch 1 2", "ERR usage: ttblocks <enable|"},
        {16, "ttblocks blackhole 1 2", "ERR unknown subcommand blackhole; usage: ttblocks <"},
        {10, "ttblocks enable", "Unknown or incomplete command, see below for error"},
        {0, "ttworld credits", "Unknown or incomplete command, see below for error"},
        {1, "ttworld credits", "CREDITS"},
        {4, "ttkit Streamer bread:1:inv", "Unknown or incomplete command, see below for error"},
        {5, "ttkit Streamer bread:1:inv", "KIT ok player=Streamer items=1"},
        {19, "ttkit", "ERR usage: ttkit <player>"},
        {19, "ttkit Ghost bread:1:inv", "FAILED offline player=Ghost"},
        {19, "ttkit Streamer bread:x:inv", "ERR usage: ttkit"},
        {19, "ttkit Streamer bread:1:h0", "ERR usage: ttkit"},
    };
    for (const auto& c : cases) {
        server.world().with([&](MockWorldState& w) { w.plugin_minor = c.minor; });
        const std::string reply = minecraft::strip_colors(rcon.command(c.command));
        EXPECT_TRUE(reply.starts_with(c.starts)) << c.minor << " " << c.command << " -> " << reply;
    }
}

}  // namespace
}  // namespace ostrel
