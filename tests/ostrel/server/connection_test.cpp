// The gateway's exchange with the simulated server: online tracking, the player list, the target
// player, setup, performance and the chat line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway_fixture.hpp"

namespace ostrel::testing {
namespace {

using log::Level;

// Runs the gateway's calls one at a time against a simulated server and checks their results, the
// commands sent and the log lines written. The gateway connects on its first command and remembers
// whether it is online; connection lines mark changes of that state, so the expected counts depend
// on the calls before them. sent() returns the commands since it was last called. World edits
// change how the server behaves, while set_reply() fixes an answer until clear_replies().
std::string connect_line(const MockPaperServer& server) {
    return "Connected to the Minecraft server over RCON (127.0.0.1:" + std::to_string(server.port()) + ")";
}
const std::string LOST = "Lost connection to the Minecraft server (RCON)";

TEST_F(GatewayTest, OnlineChangesAreLoggedOnceEach) {
    EXPECT_FALSE(mc->online());
    EXPECT_EQ(drive(mc->cmd("list")), "There are 1 of a max of 20 players online: Streamer");
    EXPECT_TRUE(mc->online());
    drive(mc->cmd("list"));
    EXPECT_EQ(count_lines(Level::INFO, connect_line(server)), 1);

    server.set_online(false);
    // All three commands throw, but only the first finds the gateway online, so the loss is logged
    // once.
    for (int i = 0; i < 3; ++i) EXPECT_THROW(drive(mc->cmd("list")), RconError);
    EXPECT_FALSE(mc->online());
    EXPECT_EQ(count_lines(Level::ERROR, LOST), 1);

    server.set_online(true);
    // An ordinary command reconnects by itself. The captured lines add up over the test, so the
    // count of 2 below includes the first connection.
    drive(mc->cmd("list"));
    EXPECT_TRUE(mc->online());
    EXPECT_EQ(count_lines(Level::INFO, connect_line(server)), 2);
    EXPECT_EQ(count_lines(Level::ERROR, LOST), 1);
}

// The program's own stop (New World) is told as that stop, never as an error.
TEST_F(GatewayTest, APlannedStopIsNoLostConnection) {
    // The gateway must be online first, since a stop is only logged as a change from online to
    // offline.
    drive(mc->cmd("list"));
    mc->set_stop_planned("the New World");
    server.set_online(false);
    EXPECT_THROW(drive(mc->cmd("list")), RconError);
    EXPECT_FALSE(mc->online());
    EXPECT_EQ(count_lines(Level::ERROR, LOST), 0);
    EXPECT_EQ(count_lines(Level::INFO,
                          "The Minecraft server stopped for the New World: its connection comes "
                          "back once it runs again"),
              1);
    // An empty reason ends the plan, so the next stop counts as a loss again.
    mc->set_stop_planned({});
    server.set_online(true);
    drive(mc->cmd("list"));
    server.set_online(false);
    EXPECT_THROW(drive(mc->cmd("list")), RconError);
    EXPECT_EQ(count_lines(Level::ERROR, LOST), 1);
}

TEST_F(GatewayTest, TryConnectReportsAFailureWithoutALossLineWhenNeverOnline) {
    server.set_online(false);
    // Unlike cmd(), which throws RconError, try_connect() answers a failure with false.
    EXPECT_FALSE(drive(mc->try_connect()));
    EXPECT_FALSE(mc->online());
    EXPECT_EQ(count_lines(Level::ERROR, LOST), 0);
    bool debug_line = false;
    for (const auto& m : cap.messages(Level::DEBUG))
        debug_line = debug_line || m.starts_with("RCON connect failed: RCON command failed: ");
    EXPECT_TRUE(debug_line);

    server.set_online(true);
    EXPECT_TRUE(drive(mc->try_connect()));
    EXPECT_TRUE(mc->online());
}

TEST_F(GatewayTest, ACommandOverTheLimitCountsAsALostConnection) {
    drive(mc->cmd("list"));
    // 1447 bytes are one more than a Minecraft server takes in an RCON request. The oversized
    // command costs the connection, and the next ordinary one restores it.
    EXPECT_THROW(drive(mc->cmd(std::string(1447, 'a'))), RconError);
    EXPECT_FALSE(mc->online());
    EXPECT_EQ(count_lines(Level::ERROR, LOST), 1);
    drive(mc->cmd("list"));
    EXPECT_TRUE(mc->online());
}

TEST_F(GatewayTest, RepliesLoseTheirColourCodesAndTheDebugLineIsCut) {
    std::string coloured, plain;
    for (int i = 0; i < 150; ++i) {
        // The two bytes are the section sign and the next character is its colour code, so each
        // round leaves "ab". The literal is split because the letters after \xA7 are hex digits
        // and would join the escape.
        coloured +=
            "\xC2\xA7"
            "aab";
        plain += "ab";
    }
    server.set_reply("colours", coloured);
    EXPECT_EQ(drive(mc->cmd("colours")), plain);
    // 150 rounds leave 300 characters: the caller gets them all, the log line the first 200.
    EXPECT_TRUE(cap.contains(Level::DEBUG, "RCON> colours  <  " + plain.substr(0, 200)));

    std::string accents;  // the cut counts characters, not bytes
    for (int i = 0; i < 250; ++i) accents += "\xC3\xA9";
    server.set_reply("accents", accents);
    EXPECT_EQ(drive(mc->cmd("accents")), accents);
    // Each accent takes two bytes, so 200 characters are 400 of the 500 bytes.
    EXPECT_TRUE(cap.contains(Level::DEBUG, "RCON> accents  <  " + accents.substr(0, 400)));
}

TEST_F(GatewayTest, OnlinePlayersReadsTheNamesAfterTheLastColon) {
    // Commas and line breaks both part names. Entries that cannot be a player name are dropped: 17
    // letters, a space, a non-ASCII letter, nothing at all. A repeated name stays in twice.
    struct Case {
        std::string reply;
        std::vector<std::string> names;
    } cases[] = {
        {"There are 0 of a max of 20 players online: ", {}},
        {"no colon here", {}},
        {"There are 2 of a max of 20 players online: Alice, Bob_2", {"Alice", "Bob_2"}},
        {"There are 3 of a max of 20 players online:\nAlice\nBob, Carl", {"Alice", "Bob", "Carl"}},
        {"x: Alice, abcdefghijklmnopq, has space, J\xC3\xBCrgen, , Bob", {"Alice", "Bob"}},
        {"owner: Alice,Alice", {"Alice", "Alice"}},
    };
    for (const auto& c : cases) {
        server.set_reply("list", c.reply);
        EXPECT_EQ(drive(mc->online_players()), c.names) << c.reply;
    }
    // Without the fixed reply, the simulated world answers "list" from its own players again.
    server.clear_replies();
    EXPECT_EQ(drive(mc->online_players()), std::vector<std::string>{"Streamer"});
}

TEST_F(GatewayTest, ResolvePlayerPrefersTheWantedNameThenKeepsTheCurrentOne) {
    server.world().add_player("Alice");
    EXPECT_EQ(drive(mc->resolve_player("streamer")), "streamer");  // the wanted name, in its own case
    EXPECT_EQ(drive(mc->resolve_player("Bob")), std::nullopt);     // nobody else instead
    EXPECT_EQ(drive(mc->resolve_player()), "Streamer");            // the first listed
    server.world().remove_player("Streamer");
    EXPECT_EQ(drive(mc->resolve_player()), "Alice");
    server.world().add_player("Streamer");
    EXPECT_EQ(drive(mc->resolve_player()), "Alice");  // kept while online
    EXPECT_EQ(mc->player(), "Alice");

    server.set_online(false);
    // The failed request leaves the earlier choice in place, although another name was asked for.
    EXPECT_THROW(drive(mc->resolve_player("Streamer")), RconError);
    EXPECT_EQ(mc->player(), "Alice");
}

TEST_F(GatewayTest, SetupCreatesTheObjectiveAndSettlesTheAirTest) {
    drive(mc->setup());
    EXPECT_EQ(sent(), (std::vector<std::string>{"scoreboard objectives add ttlive_born dummy",
                                                "execute if block 0 0 0 #minecraft:air"}));
    EXPECT_EQ(mc->air(), "#minecraft:air");
    EXPECT_TRUE(
        server.world().with([](MockWorldState& w) { return w.objectives.count("ttlive_born") == 1; }));
    drive(mc->setup());  // again after a reconnect: the existing objective does no harm
    EXPECT_EQ(mc->air(), "#minecraft:air");

    server.world().with([](MockWorldState& w) { w.knows_air_tag = false; });
    drive(mc->setup());
    EXPECT_EQ(mc->air(), "air");
    EXPECT_TRUE(cap.contains(
        Level::WARNING, "Server does not know block tag #minecraft:air; falling back to plain 'air' checks"));
    // candidate() only builds the command text, with the air test that setup() settled on.
    EXPECT_NE(mc->candidate("P", "zombie", 0, 0, 0, "{}").find("if block ~ ~0 ~ air "), std::string::npos);

    server.world().with([](MockWorldState& w) { w.knows_air_tag = true; });
    drive(mc->setup());
    EXPECT_EQ(mc->air(), "air");  // never switches back
}

TEST_F(GatewayTest, PerformanceReadsPaperTickFigures) {
    server.world().with([](MockWorldState& w) {
        w.mspt = 3.4;
        w.tps = 19.5;
    });
    Performance p = drive(mc->performance());
    EXPECT_EQ(p.mspt, 3.4);
    EXPECT_EQ(p.tps, 19.5);
    EXPECT_EQ(sent(), (std::vector<std::string>{"mspt", "tps"}));

    // Without Paper's commands both figures are absent, not zero, and the call does not throw.
    server.world().with([](MockWorldState& w) { w.paper = false; });
    p = drive(mc->performance());
    EXPECT_EQ(p.mspt, std::nullopt);
    EXPECT_EQ(p.tps, std::nullopt);

    server.set_reply("mspt", "Average 3.25 ms");  // a number, but no tick time
    server.set_reply("tps", "tps: 20.0");         // "TPS" is tested in capitals
    p = drive(mc->performance());
    EXPECT_EQ(p.mspt, std::nullopt);
    EXPECT_EQ(p.tps, std::nullopt);
}

TEST_F(GatewayTest, TickFrozenFollowsTheServer) {
    EXPECT_FALSE(drive(mc->tick_frozen()));
    server.world().with([](MockWorldState& w) { w.tick_frozen = true; });
    EXPECT_TRUE(drive(mc->tick_frozen()));
}

TEST_F(GatewayTest, AnnounceSendsEscapedJson) {
    drive(mc->announce("He said \"hi\" \\ caf\xC3\xA9 \xF0\x9F\x8E\x89"));
    EXPECT_EQ(sent(), std::vector<std::string>{
                          R"(tellraw @a ["", {"text": "[LIVE] ", "color": "light_purple"}, )"
                          R"({"text": "He said \"hi\" \\ caf\u00e9 \ud83c\udf89", "color": "white"}])"});
    // The colour argument changes the prefix alone; the message stays white.
    drive(mc->announce("Boss!", "red"));
    EXPECT_EQ(
        sent(),
        std::vector<std::string>{
            R"(tellraw @a ["", {"text": "[LIVE] ", "color": "red"}, {"text": "Boss!", "color": "white"}])"});
    // The simulated chat holds the decoded text, which shows that the escaping loses nothing.
    const auto chat = server.world().with([](MockWorldState& w) { return w.chat; });
    EXPECT_EQ(chat, (std::vector<std::string>{"[LIVE] He said \"hi\" \\ caf\xC3\xA9 \xF0\x9F\x8E\x89",
                                              "[LIVE] Boss!"}));
}

}  // namespace
}  // namespace ostrel::testing
