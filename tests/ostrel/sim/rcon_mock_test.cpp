// The RCON client against the simulated game server over real TCP: login, refused passwords,
// lost connections and replies, split and broken packets, the loopback rule, and the server's
// own behaviour that later command families build on.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ostrel/sim/mock_server.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel {
namespace {

const std::string UNKNOWN =
    "\xC2\xA7"
    "cUnknown or incomplete command, see below for error";

class RconMockTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        server.world().add_player("Streamer");
    }
    MockPaperServer server;
};

TEST_F(RconMockTest, LogsInAndRunsCommands) {
    RconClient rcon("127.0.0.1", server.port(), server.password());
    EXPECT_FALSE(rcon.connected());
    EXPECT_EQ(rcon.command("list"), "There are 1 of a max of 20 players online: Streamer");
    EXPECT_TRUE(rcon.connected());
    EXPECT_GT(rcon.last_latency_ms(), 0.0);

    server.world().add_player("Second");
    EXPECT_EQ(rcon.command("list"), "There are 2 of a max of 20 players online: Streamer, Second");
    EXPECT_EQ(rcon.command("frobnicate now"), UNKNOWN +
                                                  "\n\xC2\xA7"
                                                  "7\xC2\xA7"
                                                  "c\xC2\xA7"
                                                  "nfrobnicate now" +
                                                  "\xC2\xA7"
                                                  "c\xC2\xA7"
                                                  "o<--[HERE]");
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"list", "list", "frobnicate now"}));
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.logins(), 1);
}

TEST_F(RconMockTest, WrongPasswordRaisesAuthErrorWithoutRetry) {
    RconClient rcon("127.0.0.1", server.port(), server.password() + "x");
    try {
        rcon.command("list");
        ADD_FAILURE() << "command passed";
    } catch (const RconAuthError& e) {
        EXPECT_STREQ(e.what(), "RCON password rejected by server");
    }
    EXPECT_THROW(rcon.connect(), RconAuthError);
    EXPECT_EQ(server.logins(), 2);
    EXPECT_EQ(server.failed_logins(), 2);
    EXPECT_EQ(server.connections(), 2) << "one per call: no second attempt";
    EXPECT_TRUE(server.commands().empty());
    EXPECT_FALSE(rcon.connected());
}

TEST_F(RconMockTest, ConnectionClosedBetweenCommandsReconnects) {
    log::Capture cap;
    RconClient rcon("127.0.0.1", server.port(), server.password());
    ASSERT_EQ(rcon.command("list"), "There are 1 of a max of 20 players online: Streamer");
    server.close_connections();
    // Found closed before the command goes out (a restart, an idle cut): no reply is lost.
    EXPECT_EQ(rcon.command("list"), "There are 1 of a max of 20 players online: Streamer");
    EXPECT_TRUE(cap.contains(log::Level::DEBUG, "RCON reconnecting: the server closed the connection"));
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(server.count("list"), 2u);
}

// Once a command is on the wire the client never sends it again, however its reply was lost: the
// server may have run it. The next command goes out on a new connection and gets its own reply.
TEST_F(RconMockTest, ACommandWhoseReplyIsLostIsNeverSentAgain) {
    using Lost = MockPaperServer::Lost;
    struct Case {
        const char* name;
        Lost how;
        std::size_t ran;
    };
    const Case cases[] = {
        {"cut after it ran", Lost::cut_after_run, 1},
        {"cut before it ran", Lost::cut_before_run, 0},
        {"answered after the time-out, run", Lost::late_after_run, 1},
        {"answered after the time-out, not run", Lost::late_unrun, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_commands();
        // The held reply never comes before the client gives up, whatever the time-out.
        RconClient rcon("127.0.0.1", server.port(), server.password(), 0.2);
        ASSERT_EQ(rcon.command("list"), "There are 1 of a max of 20 players online: Streamer");
        server.lose_reply("give ", c.how);
        EXPECT_THROW(rcon.command("give Streamer minecraft:diamond 1"), RconReplyLost);
        EXPECT_FALSE(rcon.connected());
        EXPECT_EQ(server.count("give Streamer minecraft:diamond 1"), c.ran) << "sent once, never again";
        EXPECT_EQ(rcon.command("list"), "There are 1 of a max of 20 players online: Streamer");
        EXPECT_EQ(server.count("give Streamer minecraft:diamond 1"), c.ran);
    }
}

TEST_F(RconMockTest, ServerThatStaysDownFailsAfterOneReconnect) {
    log::Capture cap;
    RconClient rcon("127.0.0.1", server.port(), server.password());
    server.set_online(false);
    try {
        rcon.command("list");
        ADD_FAILURE() << "command passed";
    } catch (const RconAuthError&) {
        ADD_FAILURE() << "taken for a refused password";
    } catch (const RconError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("RCON command failed: ")) << e.what();
        EXPECT_TRUE(e.cause());
    }
    EXPECT_EQ(server.connections(), 2) << "exactly one reconnect";
    EXPECT_EQ(cap.messages(log::Level::DEBUG).size(), 1u);
    EXPECT_FALSE(rcon.connected());

    server.set_online(true);
    EXPECT_EQ(rcon.command("list"), "There are 1 of a max of 20 players online: Streamer");
}

TEST_F(RconMockTest, StoppedServerRefusesConnections) {
    RconClient rcon("127.0.0.1", server.port(), server.password());
    server.stop();
    server.stop();  // twice is fine
    EXPECT_FALSE(server.running());
    try {
        rcon.connect();
        ADD_FAILURE() << "connected to a stopped server";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::connection_refused) << "connect passes the socket error on unchanged";
    }
    try {
        rcon.command("list");
        ADD_FAILURE() << "command passed";
    } catch (const RconError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "RCON command failed: " + std::make_error_code(std::errc::connection_refused).message());
    }
    EXPECT_FALSE(rcon.connected());
}

TEST_F(RconMockTest, SplitReplyReturnsFirstPacketAndNextCommandDropsTheRest) {
    server.set_reply("tps", "AAAABBBBCCCC");
    RconClient rcon("127.0.0.1", server.port(), server.password());
    server.split_reply_into(3);
    EXPECT_EQ(rcon.command("tps"), "AAAA");
    EXPECT_EQ(rcon.command("tps"), "AAAABBBBCCCC");
    EXPECT_EQ(rcon.command("list"), "There are 1 of a max of 20 players online: Streamer");
    EXPECT_EQ(server.connections(), 1) << "left-over packets need no reconnect";
}

TEST_F(RconMockTest, OversizedPacketFailsTheAttempt) {
    RconClient rcon("127.0.0.1", server.port(), server.password());
    {
        log::Capture cap;
        server.send_oversized_packet_next();
        // The command ran: its broken reply is a lost one, never a reason to send it again.
        EXPECT_THROW(rcon.command("list"), RconReplyLost);
        EXPECT_EQ(server.count("list"), 1u);
        EXPECT_EQ(rcon.command("list"), "There are 1 of a max of 20 players online: Streamer");
    }
    server.send_oversized_packet_next();
    try {
        rcon.command("list", false);
        ADD_FAILURE() << "command passed";
    } catch (const RconError& e) {
        EXPECT_STREQ(e.what(), "RCON command failed: Bad RCON packet length 1000001");
        try {
            std::rethrow_exception(e.cause());
        } catch (const RconError& cause) {
            EXPECT_STREQ(cause.what(), "Bad RCON packet length 1000001");
        }
    }
    EXPECT_FALSE(rcon.connected());
}

TEST_F(RconMockTest, LargestCommandAndLargeRepliesPass) {
    server.on_prefix("say ",
                     [](const std::string& cmd, MockWorldState&) { return std::to_string(cmd.size()); });
    server.set_reply("data get entity Streamer Inventory", std::string(RCON_MAX_LENGTH - 10, 'i'));
    RconClient rcon("127.0.0.1", server.port(), server.password());
    EXPECT_EQ(rcon.command("say " + std::string(RCON_MAX_BODY - 4, 'x')), "1446");
    EXPECT_EQ(rcon.command("data get entity Streamer Inventory").size(), std::size_t(RCON_MAX_LENGTH - 10));
}

TEST_F(RconMockTest, HostLiterals) {
    // Accepted hosts that reach the server's 127.0.0.1 listener run a command; the others are
    // only checked (nothing listens on them).
    struct Accepted {
        const char* host;
        const char* stored;
        bool reachable;
    };
    for (const Accepted& a : std::vector<Accepted>{{"localhost", "127.0.0.1", true},
                                                   {"LOCALHOST", "127.0.0.1", true},
                                                   {"127.0.0.1", "127.0.0.1", true},
                                                   {"::ffff:127.0.0.1", "::ffff:127.0.0.1", true},
                                                   {"127.1.2.3", "127.1.2.3", false},
                                                   {"::1", "::1", false}}) {
        RconClient rcon(a.host, server.port(), server.password());
        EXPECT_EQ(rcon.host(), a.stored);
        if (a.reachable) {
            EXPECT_EQ(rcon.command("list"), "There are 1 of a max of 20 players online: Streamer") << a.host;
        }
    }
    const int reached = server.connections();

    // Several of these would reach the listener if they were resolved or parsed loosely.
    for (const char* host : {"127.1", "127.000.000.001", "[::1]", "localhost.", " localhost", "localhost ",
                             "0.0.0.0", "192.168.1.10", "example.com", "", "::"}) {
        try {
            RconClient rcon(host, server.port(), server.password());
            ADD_FAILURE() << "accepted " << host;
        } catch (const RconError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Refusing non-localhost RCON host '") + host +
                                                 "'; only 127.0.0.1/localhost is allowed");
        }
        EXPECT_THROW(assert_loopback(host), RconError);
    }
    EXPECT_EQ(server.connections(), reached) << "no connection attempted for a refused host";
}

TEST_F(RconMockTest, PasswordNeverReachesALogLine) {
    log::Capture cap;
    const std::string pw = server.password();
    {
        RconClient wrong("127.0.0.1", server.port(), pw + "-wrong");
        EXPECT_THROW(wrong.command("list"), RconAuthError);
    }
    RconClient rcon("127.0.0.1", server.port(), pw);
    rcon.command("list");
    server.close_connections();
    rcon.command("list");
    server.set_online(false);
    try {
        rcon.command("list");
    } catch (const RconError& e) {
        EXPECT_EQ(std::string(e.what()).find(pw), std::string::npos);
    }
    EXPECT_EQ(rcon.repr().find(pw), std::string::npos);
    ASSERT_FALSE(cap.records().empty()) << "the scenario logs something";
    for (const auto& r : cap.records()) {
        EXPECT_EQ(r.message().find(pw), std::string::npos) << r.message();
        EXPECT_EQ(r.exc_text.find(pw), std::string::npos) << r.exc_text;
    }
}

TEST_F(RconMockTest, ConcurrentCallersEachGetTheirOwnReply) {
    server.on_prefix("echo ", [](const std::string& cmd, MockWorldState&) { return cmd.substr(5); });
    RconClient rcon("127.0.0.1", server.port(), server.password());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const std::string text = std::to_string(t) + ":" + std::to_string(i);
                if (rcon.command("echo " + text) != text) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(server.commands().size(), 200u);
    EXPECT_EQ(server.connections(), 1);
}

// --- the simulated server itself ------------------------------------------------------------

TEST(MockPaperServer, HandlersMatchByLongestKeyAndRepliesOverrideThem) {
    MockPaperServer server;
    server.start();
    server.on_command("ttboss", [](const std::string&, MockWorldState&) { return std::string("BOSS word"); });
    server.on_prefix("ttboss expire ",
                     [](const std::string& cmd, MockWorldState&) { return "BOSS expire " + cmd.substr(14); });
    server.on_prefix("ttboss expire ",
                     [](const std::string&, MockWorldState&) { return std::string("BOSS replaced"); });
    server.on_prefix("kill", [](const std::string&, MockWorldState& w) {
        const auto n = w.entities.size();
        w.entities.clear();
        return "Killed " + std::to_string(n) + " entities";
    });
    server.world().with([](MockWorldState& w) {
        w.add_entity("minecraft:zombie", {1, 64, 1}, {"ttlive"});
        w.add_entity("minecraft:creeper", {2, 64, 2}, {"ttlive", "ttlive_adopted"});
    });

    RconClient rcon("127.0.0.1", server.port(), server.password());
    EXPECT_EQ(rcon.command("ttboss"), "BOSS word");
    EXPECT_EQ(rcon.command("ttboss expired"), "BOSS word")
        << "\"ttboss expired\" does not begin with \"ttboss expire \"";
    EXPECT_EQ(rcon.command("ttboss expire 42"), "BOSS replaced");
    EXPECT_TRUE(rcon.command("ttbossy").starts_with(UNKNOWN));

    EXPECT_EQ(server.world().with([](MockWorldState& w) { return w.entities_with_tag("ttlive").size(); }),
              2u);
    EXPECT_EQ(rcon.command("kill @e[tag=ttlive]"), "Killed 2 entities");
    EXPECT_TRUE(server.world().entities().empty());

    server.set_reply("ttboss expire", "BOSS fixed");
    EXPECT_EQ(rcon.command("ttboss expire 42"), "BOSS fixed");
    server.clear_replies();
    EXPECT_EQ(rcon.command("ttboss expire 42"), "BOSS replaced");
    EXPECT_EQ(server.count("ttboss expire 42"), 3u);
    server.clear_commands();
    EXPECT_TRUE(server.commands().empty());
}

TEST(MockPaperServer, EachStartDrawsANewPassword) {
    MockPaperServer server;
    EXPECT_EQ(&server.start(), &server);
    const std::string first = server.password();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    server.stop();
    server.start();
    EXPECT_NE(server.password(), first);
    RconClient rcon("127.0.0.1", server.port(), server.password());
    EXPECT_EQ(rcon.command("list"), "There are 0 of a max of 20 players online: ");

    MockPaperServer other;
    other.start();
    EXPECT_NE(other.password(), server.password());
    EXPECT_NE(other.port(), server.port());
}

TEST(MockPaperServer, StopEndsOpenConnections) {
    MockPaperServer server;
    server.start();
    RconClient a("127.0.0.1", server.port(), server.password());
    RconClient b("127.0.0.1", server.port(), server.password());
    a.command("list");
    b.command("list");
    server.stop();  // must not hang on the two open connections
    EXPECT_THROW(a.command("list"), RconError);
}

TEST(MockPaperServer, CommandErrorReplyShowsTheLastTenCharactersBeforeTheCursor) {
    const std::string S = "\xC2\xA7";
    EXPECT_EQ(MockPaperServer::command_error_reply("Incorrect argument for command",
                                                   "gamemode survivalx Streamer", 9),
              S + "cIncorrect argument for command\n" + S + "7gamemode " + S + "c" + S +
                  "nsurvivalx Streamer" + S + "c" + S + "o<--[HERE]");
    EXPECT_EQ(MockPaperServer::command_error_reply("Unknown", "effect give Streamer speed", 21),
              S + "cUnknown\n" + S + "7... Streamer " + S + "c" + S + "nspeed" + S + "c" + S + "o<--[HERE]");
    EXPECT_EQ(MockPaperServer::unknown_command_reply("list", 4),
              UNKNOWN + "\n" + S + "7list" + S + "c" + S + "o<--[HERE]");
}

}  // namespace
}  // namespace ostrel
