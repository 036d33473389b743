// The client's wire protocol against a scripted peer: ids, body and length limits, body decoding,
// the login's answers, a reply that comes too late and one that never ends.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "free_port.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/rcon_packet.hpp"
#include "ostrel/util/log.hpp"
#include "scripted_server.hpp"

namespace ostrel {
namespace {

using testing::RawPacket;
using testing::ScriptedServer;

// Logs in and answers each command with its own id and the given reply body.
ScriptedServer::Script answering(std::string reply) {
    return [reply](const RawPacket& p) -> std::optional<std::string> {
        if (p.type == SERVERDATA_AUTH) return ScriptedServer::login_ok(p);
        return ScriptedServer::packet(p.id, SERVERDATA_RESPONSE_VALUE, reply);
    };
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(RconProtocol, RequestIdsRunFromOneAndWrapAfterTwoBillion) {
    ScriptedServer server(answering("ok"));
    RconClient rcon("127.0.0.1", server.port(), "pw");
    EXPECT_EQ(rcon.command("a"), "ok");
    EXPECT_EQ(rcon.command("b"), "ok");

    // A refused body still takes its id; the retry's login and the next command take the following.
    EXPECT_THROW(rcon.command(std::string(1447, 'x'), false), RconError);
    EXPECT_EQ(rcon.command("c"), "ok");

    rcon.set_next_id_for_tests(RCON_MAX_ID);
    EXPECT_EQ(rcon.command("d"), "ok");
    EXPECT_EQ(rcon.command("e"), "ok");

    std::vector<std::int32_t> ids;
    for (const auto& p : server.received()) ids.push_back(p.id);
    // login 1, a 2, b 3, (too long: 4), login 5, c 6, d 2e9, e 1
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3, 5, 6, RCON_MAX_ID, 1}));
    EXPECT_EQ(server.received().front().type, SERVERDATA_AUTH);
    EXPECT_EQ(server.received().front().body, "pw");
}

TEST(RconProtocol, OutgoingBodyLimitCountsUtf8Bytes) {
    ScriptedServer server(answering("ok"));
    RconClient rcon("127.0.0.1", server.port(), "pw");

    const std::string ascii_max(1446, 'a');
    const std::string two_byte_max = repeat("\xC3\xA9", 723);  // 723 x "é" = 1446 bytes
    EXPECT_EQ(rcon.command(ascii_max), "ok");
    EXPECT_EQ(rcon.command(two_byte_max), "ok");
    auto cmds = server.commands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].length, 1456);
    EXPECT_EQ(cmds[0].body, ascii_max);
    EXPECT_EQ(cmds[1].body, two_byte_max);

    for (const std::string& too_long : {std::string(1447, 'a'), repeat("\xC3\xA9", 724)}) {
        try {
            rcon.command(too_long);
            ADD_FAILURE() << "a body over 1446 bytes was accepted";
        } catch (const RconError& e) {
            EXPECT_STREQ(e.what(), "RCON command failed: Command too long for RCON");
            EXPECT_FALSE(rcon.connected());
        }
    }
    EXPECT_EQ(server.commands().size(), 2u) << "nothing of a refused body is written";
}

TEST(RconProtocol, IncomingLengthLimits) {
    struct Case {
        std::string reply;     // the raw bytes sent as the answer to the command
        const char* expected;  // the body, or the error of the failed command
        bool ok;
    };
    const std::string big_body(RCON_MAX_LENGTH - 10, 'b');
    const std::vector<Case> cases = {
        {ScriptedServer::packet(2, 0, ""), "", true},
        {ScriptedServer::length_field(9) + std::string(9, '\0'),
         "RCON command failed: Bad RCON packet length 9", false},
        {ScriptedServer::length_field(-1), "RCON command failed: Bad RCON packet length -1", false},
        {ScriptedServer::length_field(RCON_MAX_LENGTH + 1),
         "RCON command failed: Bad RCON packet length 1000001", false},
        {ScriptedServer::packet(2, 0, big_body), nullptr, true},
    };
    for (const auto& c : cases) {
        ScriptedServer server([&](const RawPacket& p) -> std::optional<std::string> {
            if (p.type == SERVERDATA_AUTH) return ScriptedServer::login_ok(p);
            return c.reply;
        });
        RconClient rcon("127.0.0.1", server.port(), "pw");
        if (c.ok) {
            const std::string body = rcon.command("x", false);
            EXPECT_EQ(body, c.expected ? std::string(c.expected) : big_body);
            EXPECT_TRUE(rcon.connected());
        } else {
            try {
                rcon.command("x", false);
                ADD_FAILURE() << "accepted: " << c.expected;
            } catch (const RconError& e) {
                EXPECT_STREQ(e.what(), c.expected);
                EXPECT_FALSE(rcon.connected());
            }
        }
    }
}

TEST(RconProtocol, BodyDropsTrailerUnreadAndReplacesInvalidUtf8) {
    struct Case {
        std::string body;
        std::string trailer;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ok", "ZZ", "ok"},
        {"ok\xFF", std::string(2, '\0'), "ok\xEF\xBF\xBD"},
        {"\xE2\x82x", std::string(2, '\0'), "\xEF\xBF\xBDx"},            // truncated sequence: one U+FFFD
        {"\xC0\xAF", std::string(2, '\0'), "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form: two
        {"\xED\xA0\x80", std::string(2, '\0'), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"smile \xF0\x9F\x98\x80 \xC2\xA7"
         "cred",
         "\x01\x02",
         "smile \xF0\x9F\x98\x80 \xC2\xA7"
         "cred"},
        {"end\xF0\x9F\x98", std::string(2, '\0'), "end\xEF\xBF\xBD"},
    };
    size_t next = 0;
    ScriptedServer server([&](const RawPacket& p) -> std::optional<std::string> {
        if (p.type == SERVERDATA_AUTH) return ScriptedServer::login_ok(p);
        const Case& c = cases.at(next++);
        return ScriptedServer::packet(p.id, 0, c.body, c.trailer);
    });
    RconClient rcon("127.0.0.1", server.port(), "pw");
    for (const auto& c : cases) EXPECT_EQ(rcon.command("x", false), c.expected) << c.body;
}

TEST(RconProtocol, RepliesWithOtherIdsAreDropped) {
    ScriptedServer server([](const RawPacket& p) -> std::optional<std::string> {
        if (p.type == SERVERDATA_AUTH) return ScriptedServer::login_ok(p);
        return ScriptedServer::packet(p.id - 1, 0, "stale") + ScriptedServer::packet(777, 2, "other") +
               ScriptedServer::packet(p.id, 0, "mine");
    });
    RconClient rcon("127.0.0.1", server.port(), "pw");
    EXPECT_EQ(rcon.last_latency_ms(), 0.0);
    EXPECT_EQ(rcon.command("x"), "mine");
    EXPECT_GT(rcon.last_latency_ms(), 0.0);
    EXPECT_EQ(server.connections(), 1);
}

TEST(RconProtocol, LoginSkipsOtherPacketsAndGivesUpAfterThree) {
    {
        // An empty type-0 packet before the answer (as some servers send) lets the client in.
        ScriptedServer server([](const RawPacket& p) -> std::optional<std::string> {
            if (p.type == SERVERDATA_AUTH)
                return ScriptedServer::packet(p.id, 0, "") + ScriptedServer::packet(p.id, 2, "");
            return ScriptedServer::packet(p.id, 0, "in");
        });
        RconClient rcon("127.0.0.1", server.port(), "pw");
        rcon.connect();
        EXPECT_TRUE(rcon.connected());
        EXPECT_EQ(rcon.command("x"), "in");
    }
    {
        // Three packets without an answer (a type-2 packet with another id is no answer either).
        ScriptedServer server([](const RawPacket& p) -> std::optional<std::string> {
            return ScriptedServer::packet(p.id, 0, "") + ScriptedServer::packet(p.id + 5, 2, "") +
                   ScriptedServer::packet(p.id, 0, "") + ScriptedServer::packet(p.id, 2, "");
        });
        RconClient rcon("127.0.0.1", server.port(), "pw");
        try {
            rcon.connect();
            ADD_FAILURE() << "login passed";
        } catch (const RconAuthError&) {
            ADD_FAILURE() << "taken for a refused password";
        } catch (const RconError& e) {
            EXPECT_STREQ(e.what(), "No auth response from server");
        }
        EXPECT_FALSE(rcon.connected());
        try {
            rcon.command("x");
            ADD_FAILURE() << "command passed";
        } catch (const RconError& e) {
            EXPECT_STREQ(e.what(), "RCON command failed: No auth response from server");
            ASSERT_TRUE(e.cause());
        }
        EXPECT_EQ(server.connections(), 3) << "connect once, command twice";
    }
}

TEST(RconProtocol, RefusedPasswordIsNeverRetried) {
    ScriptedServer server(
        [](const RawPacket&) -> std::optional<std::string> { return ScriptedServer::packet(-1, 2, ""); });
    RconClient rcon("127.0.0.1", server.port(), "wrong");
    try {
        rcon.command("list");
        ADD_FAILURE() << "command passed";
    } catch (const RconAuthError& e) {
        EXPECT_STREQ(e.what(), "RCON password rejected by server");
    }
    EXPECT_EQ(server.connections(), 1);
    EXPECT_TRUE(server.commands().empty());
    EXPECT_FALSE(rcon.connected());
}

TEST(RconProtocol, ACommandWithoutAReplyIsNeverSentAgain) {
    // The first command is never answered: the client times out and gives up on it, and the next
    // command goes out alone on a new connection.
    ScriptedServer server([](const RawPacket& p) -> std::optional<std::string> {
        if (p.type == SERVERDATA_AUTH) return ScriptedServer::login_ok(p);
        if (p.conn == 0) return std::string();
        return ScriptedServer::packet(p.id, 0, "done");
    });
    RconClient rcon("127.0.0.1", server.port(), "pw", 0.5);
    try {
        rcon.command("give Streamer diamond");
        ADD_FAILURE() << "command passed";
    } catch (const RconReplyLost& e) {
        EXPECT_EQ(std::string(e.what()),
                  "RCON command failed: " + std::make_error_code(std::errc::timed_out).message());
    }
    EXPECT_EQ(rcon.command("list"), "done");
    const auto cmds = server.commands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].body, "give Streamer diamond");
    EXPECT_EQ(cmds[1].body, "list");
    EXPECT_EQ(server.connections(), 2);
}

// A peer that logs the client in and then, for its first command, writes the bytes `feed` gives in
// small pieces, each well within the client's time-out, until the client leaves (a write fails) or
// the feed ends (then it closes). Whether the client left first is what it tells.
class TricklingPeer {
public:
    // The next piece to write for command id `id`, or none when the feed is done.
    using Feed = std::function<std::optional<std::string>(std::int32_t id, int n)>;

    explicit TricklingPeer(Feed feed) : feed_(std::move(feed)) {
        listen_fd_ = ostrel::testing::loopback_socket(0);
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        if (listen_fd_ < 0 || ::listen(listen_fd_, 1) != 0 ||
            ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("trickling peer cannot listen");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~TricklingPeer() {
        ::shutdown(listen_fd_, SHUT_RDWR);
        thread_.join();
        ::close(listen_fd_);
    }
    int port() const { return port_; }
    bool client_left() const { return client_left_.load(); }

private:
    // One packet's id, or none when the stream ended.
    static std::optional<std::int32_t> read_id(int fd) {
        char head[4];
        if (rcon_wire::recv_exact(fd, head, 4) != 0) return std::nullopt;
        std::string data(static_cast<std::size_t>(rcon_wire::get_i32(head)), '\0');
        if (data.size() < 10 || rcon_wire::recv_exact(fd, data.data(), data.size()) != 0) return std::nullopt;
        return rcon_wire::get_i32(data.data());
    }
    void run() {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        if (auto login = read_id(fd);
            login && rcon_wire::send_all(fd, ScriptedServer::packet(*login, 2, "")) == 0) {
            if (auto id = read_id(fd)) {
                for (int n = 0;; ++n) {
                    const std::optional<std::string> piece = feed_(*id, n);
                    if (!piece) break;
                    if (rcon_wire::send_all(fd, *piece) != 0) {
                        client_left_ = true;
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        }
        ::close(fd);
    }

    Feed feed_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> client_left_{false};
    std::thread thread_;
};

TEST(RconProtocol, OneTimeOutBoundsTheWholeReply) {
    // Each piece comes 20 ms after the last, far within the 0.3 s time-out, for up to 15 s: the
    // reply's own time-out, not the pieces', decides, and the client gives up on it.
    constexpr int PIECES = 750;
    struct Case {
        const char* name;
        TricklingPeer::Feed feed;
    };
    const std::vector<Case> cases = {
        {"packets of other ids, one after the other",
         [](std::int32_t id, int n) -> std::optional<std::string> {
             if (n >= PIECES) return std::nullopt;
             return ScriptedServer::packet(id + 1000, 0, "stray");
         }},
        {"the reply's own packet, one byte at a time",
         [](std::int32_t id, int n) -> std::optional<std::string> {
             static const std::string body(PIECES, 'x');
             const std::string whole = ScriptedServer::packet(id, 0, body);
             if (n >= static_cast<int>(whole.size())) return std::nullopt;
             return whole.substr(static_cast<std::size_t>(n), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TricklingPeer peer(c.feed);
        RconClient rcon("127.0.0.1", peer.port(), "pw", 0.3);
        try {
            rcon.command("summon wither", false);
            ADD_FAILURE() << "the reply was taken";
        } catch (const RconReplyLost& e) {
            EXPECT_EQ(std::string(e.what()),
                      "RCON command failed: " + std::make_error_code(std::errc::timed_out).message());
        }
        EXPECT_FALSE(rcon.connected());
        rcon.close();
        // The peer's next write finds the connection gone before its feed ends.
        for (int i = 0; i < 1000 && !peer.client_left(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(peer.client_left()) << "the client read on until the peer stopped";
    }
}

TEST(RconProtocol, CloseIsIdempotentAndPrintableFormNamesTheServer) {
    ScriptedServer server(answering("ok"));
    RconClient rcon("LocalHost", server.port(), "pw");
    EXPECT_EQ(rcon.host(), "127.0.0.1");
    EXPECT_EQ(rcon.repr(), "RconClient(127.0.0.1:" + std::to_string(server.port()) + ")");
    rcon.close();
    EXPECT_EQ(rcon.command("x"), "ok");
    EXPECT_TRUE(rcon.connected());
    rcon.close();
    rcon.close();
    EXPECT_FALSE(rcon.connected());
    EXPECT_EQ(rcon.command("y"), "ok");  // logs in anew
    EXPECT_EQ(server.connections(), 2);
}

}  // namespace
}  // namespace ostrel
