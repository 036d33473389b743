/*
 * Drives a game link over loopback sockets and checks its bridge file, handshake, messages,
 * keep-alive, commands, ids and tokens. Most tests run the link on the fixture's loop thread while
 * the test thread plays the game, through a WebSocket client or a raw socket. Reads of the link's
 * state and of what its callbacks recorded mostly go through call() or soon(), which run them on
 * that loop; spawn() starts a coroutine there and get() waits for its outcome. The link's timers
 * follow a hand-driven clock, so a test first waits until the clock has recorded a wait and then
 * advances the time. One test near the end uses the real clock and its own loop instead.
 */
#include "ostrel/link/game_link.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <charconv>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "link_fixture.hpp"
#include "log_lines.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using link::GameBridge;
using link::GameLinkError;
using link::GameLinkTimeout;

// The complete line with its level, because it is compared with the whole captured log: a second
// line or a changed word fails the test. The text after "refused a connection: " is also what
// last_error() reports.
const std::string REFUSED_LINE =
    "WARNING Game link: refused a connection: a game with the wrong session token tried to connect; start it "
    "from Velmora";

unsigned mode_of(const fs::path& p) {
    // Zeroed first, so a failed stat reads as mode 0, which matches neither of the modes the tests
    // expect.
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask drops the file type bits, leaving permissions that compare directly with 0600 and
    // 0700.
    return st.st_mode & 0777;
}

// Three consecutive loopback ports held by listeners of the test.
struct HeldPorts {
    // Declared before the acceptors, so it is destroyed after them; an acceptor must not outlive
    // its io_context.
    boost::asio::io_context io;
    std::vector<boost::asio::ip::tcp::acceptor> held;
    int first = 0;
    HeldPorts() {
        // Each attempt starts over from a new free port. With first = 40000 and 40001 taken, the
        // inner loop stops with one acceptor held, and the next attempt drops it. After 50 failed
        // attempts fewer than three remain, so the user of this struct has to check held.size().
        for (int attempt = 0; attempt < 50 && held.size() < 3; ++attempt) {
            held.clear();
            first = free_port();
            for (int p = first; p < first + 3; ++p) {
                boost::asio::ip::tcp::acceptor a(io);
                boost::system::error_code ec;
                a.open(boost::asio::ip::tcp::v4(), ec);
                // Each step runs only if the one before it succeeded, so ec still holds the first
                // failure when it is tested below.
                if (!ec)
                    a.bind({boost::asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(p)},
                           ec);
                if (!ec) a.listen(16, ec);
                if (ec) break;
                held.push_back(std::move(a));
            }
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Start, the bridge file, stop

TEST_F(LinkTest, StartSkipsTakenPortsAndPublishesThePortItGot) {
    HeldPorts ports;
    ASSERT_EQ(ports.held.size(), 3u);
    LogLines log("horror", true);
    auto& l = make(ports.first);
    run(l.start());
    const int port = l.port();
    EXPECT_GT(port, 0);
    // All three held ports are excluded, not just the first. If 40000 to 40002 are held, 39999 or
    // 40003 would pass and 40001 would not. want_port() still reports the port that was asked for.
    EXPECT_TRUE(port < ports.first || port > ports.first + 2) << port;
    EXPECT_EQ(l.want_port(), ports.first);
    EXPECT_TRUE(log.has("INFO Game link ready on 127.0.0.1:" + std::to_string(port) + " (local only)"));

    const fs::path file = local_app_data() / "Velmora" / "murkfall_bridge.json";
    EXPECT_EQ(link::bridge_file(), file);
    // Compared as text, not as parsed JSON, so the field order and the space after each colon and
    // comma are fixed here too.
    EXPECT_EQ(read_file(file), "{\"port\": " + std::to_string(port) + ", \"token\": \"" + l.token() +
                                   "\", \"pid\": " + std::to_string(::getpid()) + "}");
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);
    EXPECT_FALSE(fs::exists(file.parent_path() / "murkfall_bridge.tmp"));

    // A game can reach it there; stop removes the file and closes the listener.
    auto g = game(l);
    EXPECT_TRUE(soon([&] { return l.connected(); }));
    // Spawned rather than run: run() would block this thread, and this thread is also the game
    // that has to read the close. The outcome is collected once the close has been seen.
    auto stopping = spawn(l.stop());
    EXPECT_EQ(g->wait_closed(), 1000);
    get(stopping);
    EXPECT_FALSE(l.connected());
    EXPECT_FALSE(fs::exists(file));
    WsClient late;
    EXPECT_THROW(late.connect(port, "/murkfall"), std::runtime_error);
}

TEST_F(LinkTest, BridgeFileFailuresAndOwnership) {
    const fs::path folder = local_app_data() / "Velmora";
    const fs::path file = folder / "murkfall_bridge.json";
    {
        // A folder that cannot be written: a warning, and the link still runs.
        write_file(folder, "not a folder");
        LogLines log("horror", true);
        auto& l = started();
        EXPECT_TRUE(log.has("WARNING Could not write " + file.string() + " (" +
                            std::error_code(ENOTDIR, std::generic_category()).message() +
                            "): start the game from Velmora"));
        auto g = game(l);
        EXPECT_TRUE(soon([&] { return l.connected(); }));
        g.reset();
        stop(l);
        // Clears the way for the blocks below, which need a real folder under this name.
        fs::remove(folder);
    }
    {
        // write_file false: nothing written, nothing removed.
        auto& l = started(false);
        EXPECT_FALSE(fs::exists(folder));
        fs::create_directories(folder);
        // The pid is this process's own, so a stop that judged ownership by pid alone would remove
        // the file. It has to survive because this link was told not to write one.
        write_file(file, "{\"port\": 1, \"token\": \"x\", \"pid\": " + std::to_string(::getpid()) + "}");
        stop(l);
        EXPECT_TRUE(fs::exists(file));
    }
    {
        // Another instance has rewritten the file since: it stays.
        auto& l = started();
        // Port, token and pid all differ from what the link wrote. The test therefore shows that a
        // foreign file stays, but not which field decides it.
        const std::string theirs =
            "{\"port\": 9, \"token\": \"theirs\", \"pid\": " + std::to_string(::getpid() + 1) + "}";
        write_file(file, theirs);
        stop(l);
        EXPECT_EQ(read_file(file), theirs);
        // Text that is no JSON stays too.
        auto& again = started();
        write_file(file, "garbage");
        // stop() runs through run(), which rethrows, so a parse error escaping from the ownership
        // check would fail the test here.
        stop(again);
        EXPECT_EQ(read_file(file), "garbage");
    }
}

// ---------------------------------------------------------------------------------------------
// Requests that are no game

TEST_F(LinkTest, RequestsOtherThanTheUpgradeOnThePathAreRefused) {
    LogLines log("horror", true);
    auto& l = started();
    auto current = game(l);
    ASSERT_TRUE(soon([&] { return l.connected(); }));
    // Drops the lines from the start and from the game's connection, so that the log can be
    // compared with an empty list at the end.
    log.clear();

    // A complete set of upgrade fields, so that in the first four cases the request target is the
    // one thing wrong. The fifth has the right path but no upgrade, which is why it gets 400
    // instead of 404.
    const std::string upgrade_fields =
        "Host: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    struct Case {
        std::string request;
        std::string status_line;
    };
    const std::vector<Case> cases = {
        {"GET / HTTP/1.1\r\n" + upgrade_fields, "HTTP/1.1 404 Not Found\r\n"},
        {"GET /murkfall?x=1 HTTP/1.1\r\n" + upgrade_fields, "HTTP/1.1 404 Not Found\r\n"},
        {"GET /murkfall/ HTTP/1.1\r\n" + upgrade_fields, "HTTP/1.1 404 Not Found\r\n"},
        {"GET /playrooms HTTP/1.1\r\n" + upgrade_fields, "HTTP/1.1 404 Not Found\r\n"},
        {"GET /murkfall HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
    };
    for (const auto& c : cases) {
        RawPeer peer(l.port());
        peer.send(c.request);
        auto answer = peer.read_to_end();
        ASSERT_TRUE(answer) << c.request;
        // rfind with position 0 looks at the start of the text only, so this is a "starts with"
        // test.
        EXPECT_EQ(answer->rfind(c.status_line, 0), 0u) << *answer;
        // The first blank line ends the headers; if the text ends 4 characters after that
        // position, no body follows.
        EXPECT_EQ(answer->find("\r\n\r\n") + 4, answer->size()) << "a body: " << *answer;
        // The missing first letter lets one search cover both "Upgrade" and "upgrade", in header
        // names and values alike.
        EXPECT_EQ(answer->find("pgrade"), std::string::npos) << *answer;
    }

    // A peer that sends nothing is closed unanswered once the request wait is over.
    const int before = clock.count(5.0);
    RawPeer silent(l.port());
    clock.wait_scheduled(5.0, before + 1);
    EXPECT_FALSE(silent.read_to_end(0.2));
    time.advance(4.9);
    // No value means the connection is still open; the empty string further down means it was
    // closed without a byte sent. At 4.9 s it must be the first, at 5.0 s the second.
    EXPECT_FALSE(silent.read_to_end(0.2));
    time.advance(0.1);
    EXPECT_EQ(silent.read_to_end(), std::string());

    // These refusals happen before the WebSocket opens and are not counted; rejected() is about
    // connections that got as far as the hello stage.
    EXPECT_EQ(call([&] { return l.rejected(); }), 0);
    EXPECT_EQ(call([&] { return l.last_error(); }), "");
    EXPECT_TRUE(l.connected());
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
    // The current game was never disturbed: it still takes commands.
    auto ack = spawn(l.command("ping"));
    Json cmd = current->read_json();
    current->send_json({{"t", "ack"}, {"id", cmd["id"]}, {"ok", true}});
    EXPECT_EQ(ack.get()["ok"], true);
}

TEST_F(LinkTest, AtMost32ConnectionsWaitInTheirOpeningStage) {
    auto& l = started();
    // This game is past its opening stage and uses none of the 32 places: 32 idle peers fit beside
    // it, and the next one is turned away.
    auto current = game(l);
    ASSERT_TRUE(soon([&] { return l.connected(); }));
    const int before = clock.count(5.0);
    std::vector<std::unique_ptr<RawPeer>> idle;
    for (int i = 0; i < 32; ++i) idle.push_back(std::make_unique<RawPeer>(l.port()));
    clock.wait_scheduled(5.0, before + 32);  // every one accepted and waiting for its request
    RawPeer extra(l.port());
    EXPECT_EQ(extra.read_to_end(), std::string());  // closed at once, unanswered

    // The game was never disturbed.
    auto ack = spawn(l.command("noop"));
    current->send_json({{"t", "ack"}, {"id", current->read_json()["id"]}, {"ok", true}});
    EXPECT_EQ(get(ack)["ok"], true);
    // Once the idle ones have had their time, there is room again.
    time.advance(5.0);
    for (auto& p : idle) EXPECT_EQ(p->read_to_end(), std::string());
    // game() checks for the welcome itself, which shows that a place is free again. Being a newer
    // game it also replaces the current one, hence the 4000 below.
    auto next = game(l);
    EXPECT_EQ(current->wait_closed(), 4000);
}

// ---------------------------------------------------------------------------------------------
// The handshake

TEST_F(LinkTest, AValidHelloIsWelcomedWithTheProof) {
    struct Case {
        Json nonce;  // null: no nonce field
        std::string proved_nonce;
    };
    for (const auto& c : std::vector<Case>{{"n1", "n1"}, {nullptr, ""}, {"", ""}}) {
        LogLines log("horror", true);
        auto& l = started();
        std::vector<bool> connects;
        l.on_connect = [&](bool up) { connects.push_back(up); };
        const auto unhook = unhook_at_end(l);
        WsClient g;
        g.connect(l.port(), "/murkfall");
        // Built by hand instead of with the client's hello(), so that the nonce can be left out
        // and an unknown field added.
        Json hello = {{"t", "hello"},       {"game", "murkfall"}, {"token", l.token()},
                      {"version", "1.2.3"}, {"pid", 4242},        {"extra", 7}};
        if (!c.nonce.is_null()) hello["nonce"] = c.nonce;
        g.send_json(hello);
        const std::string want =
            "{\"t\": \"welcome\", \"proof\": \"" + link::proof(l.token(), c.proved_nonce) + "\"}";
        EXPECT_EQ(g.read(), want);
        // The welcome can reach the client before the link has run on_connect, so the callback is
        // waited for rather than assumed.
        ASSERT_TRUE(soon([&] { return !connects.empty(); }));
        EXPECT_EQ(call([&] { return connects; }), std::vector<bool>{true});
        EXPECT_TRUE(l.connected());
        EXPECT_TRUE(log.has("INFO Murkfall connected (game 1.2.3, pid 4242)"));
        Json kept = call([&] { return l.hello(); });
        // The link keeps the hello as it came, the unknown "extra" included, but without the
        // token; the expected value is cut down the same way.
        hello.erase("token");
        EXPECT_EQ(kept, hello);
        EXPECT_EQ(call([&] { return l.game_version(); }), "1.2.3");
        EXPECT_EQ(call([&] { return l.game_pid(); }), 4242);
        g.close();
        stop(l);
    }
    // The proof is SHA-256 over "<token>:<nonce>:<word>".
    EXPECT_EQ(link::proof("tok", "abc").size(), 64u);
    EXPECT_NE(link::proof("tok", "abc"), link::proof("tok", "abd"));
    EXPECT_EQ(link::proof("", ""), link::proof("", ""));
}

// A program started meanwhile (a file manager opened from a page, say) inherits none of the link's
// sockets: the listener would keep the port taken after this program ends.
TEST_F(LinkTest, TheListenerAndItsConnectionsAreCloseOnExec) {
    auto& l = started();
    const auto unhook = unhook_at_end(l);
    auto g = game(l);
    ASSERT_TRUE(soon([&] { return l.connected(); }));
    int seen = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        const std::string name = e.path().filename().string();
        int fd = -1;
        // The entries are named after their descriptor numbers; a name that does not parse as a
        // number is passed over.
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        // Picks sockets by their local port. The listener and the connection accepted from it both
        // have the link's port there, while the client's end, which lives in this same process,
        // has it as its remote port and is not counted. Descriptors that are no IPv4 socket drop
        // out as well.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET ||
            ntohs(addr.sin_port) != l.port())
            continue;
        ++seen;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "fd " << fd;
    }
    EXPECT_GE(seen, 2);  // the listener and the game's connection
    g->close();
    stop(l);
}

// The token with its first character changed: a fixed replacement would be the token itself
// whenever the random token starts with it.
std::string other_first_char(std::string token) {
    // "xab" becomes "yab" and "abc" becomes "xbc": the length stays and the result always differs.
    // The token must not be empty.
    token[0] = token[0] == 'x' ? 'y' : 'x';
    return token;
}

TEST_F(LinkTest, RefusedHellosCloseWithAuthAndChangeNothingElse) {
    auto& l = started();
    std::vector<bool> connects;
    l.on_connect = [&](bool up) { connects.push_back(up); };
    const auto unhook = unhook_at_end(l);
    auto first = game(l, 1111);
    ASSERT_TRUE(soon([&] { return l.connected(); }));
    // Gives the link a state that the refused connections could disturb; each case checks that it
    // is still exactly this one.
    first->send_json({{"t", "state"}, {"phase", "playing"}, {"level", 3}});
    ASSERT_TRUE(soon([&] { return !l.state().empty(); }));

    struct Case {
        std::string name;
        std::string game;
        Json token;  // null: no token field
        // The default lets a case name just what differs; the last one overrides it to send an
        // otherwise valid message of another type.
        std::string t = "hello";
    };
    const std::vector<Case> cases = {
        {"the other game's id", "playrooms", l.token()},
        {"a wrong token", "murkfall", other_first_char(l.token())},
        {"no token", "murkfall", nullptr},
        {"an empty token", "murkfall", ""},
        {"a game id in other case", "Murkfall", l.token()},
        {"not a hello", "murkfall", l.token(), "state"},
    };
    int rejected = 0;
    for (const auto& c : cases) {
        LogLines log("horror", true);
        WsClient g;
        g.connect(l.port(), "/murkfall");
        Json hello = {{"t", c.t}, {"game", c.game}, {"nonce", "n"}, {"version", "9.9"}, {"pid", 9}};
        if (!c.token.is_null()) hello["token"] = c.token;
        g.send_json(hello);
        EXPECT_EQ(g.wait_closed(), 4001) << c.name;
        EXPECT_EQ(g.close_reason(), "auth") << c.name;
        // Polled, because the client may see the close before the link has updated its count. The
        // comparison is exact, so a refusal counted twice fails as well.
        EXPECT_TRUE(soon([&] { return l.rejected() == rejected + 1; })) << c.name;
        ++rejected;
        EXPECT_EQ(log.lines(), std::vector<std::string>{REFUSED_LINE}) << c.name;
        EXPECT_TRUE(l.connected()) << c.name;
        // The refused hello carries version 9.9 and pid 9, so finding 1.2.3 and 1111 shows that
        // the first game's hello is still the one kept.
        EXPECT_EQ(call([&] { return l.game_version(); }), "1.2.3") << c.name;
        EXPECT_EQ(call([&] { return l.hello().value("pid", 0); }), 1111) << c.name;
        EXPECT_EQ(call([&] { return l.state(); }),
                  (Json{{"t", "state"}, {"phase", "playing"}, {"level", 3}}));
    }
    EXPECT_EQ(call([&] { return l.last_error(); }),
              "a game with the wrong session token tried to connect; start it from Velmora");
    // The next accepted hello clears the error.
    auto second = game(l, 2222);
    EXPECT_EQ(first->wait_closed(), 4000);
    EXPECT_TRUE(soon([&] { return l.last_error().empty(); }));
    // Two ups and no down: neither the refusals nor the replacement were reported as a disconnect.
    EXPECT_EQ(call([&] { return connects; }), (std::vector<bool>{true, true}));
}

TEST_F(LinkTest, AHelloThatIsMissingLateOrNoJsonIsDroppedSilently) {
    LogLines log("horror", true);
    auto& l = started();
    {
        // Says nothing: closed normally once the hello wait is over, no welcome.
        const int before = clock.count(HELLO_WAIT);
        WsClient g;
        g.connect(l.port(), "/murkfall");
        clock.wait_scheduled(HELLO_WAIT, before + 1);
        time.advance(HELLO_WAIT - 0.1);
        // read() throws when its own real-time limit passes with the connection still open, and
        // returns no value once it is closed. That separates "still waiting" at 2.9 s from
        // "closed" at 3.0 s.
        EXPECT_THROW(g.read(0.2), std::runtime_error);  // nothing yet
        time.advance(0.1);
        EXPECT_EQ(g.read(), std::nullopt);  // no welcome
        EXPECT_EQ(g.close_code(), 1000);
        // Counted as rejected, although the close code is 1000 and not 4001 and, as the end of the
        // test checks, neither an error nor a log line results.
        EXPECT_TRUE(soon([&] { return l.rejected() == 1; }));
    }
    {
        // Not JSON: the same.
        WsClient g;
        g.connect(l.port(), "/murkfall");
        g.send("hello there");
        EXPECT_EQ(g.read(), std::nullopt);
        EXPECT_EQ(g.close_code(), 1000);
        EXPECT_TRUE(soon([&] { return l.rejected() == 2; }));
    }
    {
        // JSON but no object: closed without a welcome, and not counted.
        WsClient g;
        g.connect(l.port(), "/murkfall");
        g.send("[1, 2]");
        EXPECT_EQ(g.read(), std::nullopt);
        // The exact code is left open; what matters is that this is not reported as a failed
        // authentication.
        EXPECT_NE(g.close_code(), 4001);
        EXPECT_EQ(call([&] { return l.rejected(); }), 2);
    }
    {
        // The game leaves before its hello.
        WsClient g;
        g.connect(l.port(), "/murkfall");
        g.close();
        EXPECT_TRUE(soon([&] { return l.rejected() == 3; }));
    }
    EXPECT_FALSE(l.connected());
    EXPECT_EQ(call([&] { return l.last_error(); }), "");
    // The whole log is compared: the ready line must be the only one after all four failed
    // handshakes.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO Game link ready on 127.0.0.1:" +
                                                    std::to_string(l.port()) + " (local only)"});
}

TEST_F(LinkTest, ANewerGameReplacesTheCurrentOneQuietly) {
    LogLines log("horror", true);
    auto& l = started();
    std::vector<bool> connects;
    l.on_connect = [&](bool up) { connects.push_back(up); };
    const auto unhook = unhook_at_end(l);
    auto first = game(l, 1);
    ASSERT_TRUE(soon([&] { return l.game_pid() == 1; }));
    auto second = game(l, 2);  // its welcome has come
    EXPECT_EQ(first->wait_closed(), 4000);
    EXPECT_EQ(first->close_reason(), "replaced");
    EXPECT_TRUE(soon([&] { return l.game_pid() == 2; }));
    EXPECT_TRUE(l.connected());
    // The handover is reported as a second up with no down between, so a user of on_connect must
    // be ready for two ups in a row.
    EXPECT_EQ(call([&] { return connects; }), (std::vector<bool>{true, true}));
    EXPECT_FALSE(log.has("WARNING Murkfall disconnected"));

    // The second is the game now: commands reach it.
    auto ack = spawn(l.command("new_run"));
    Json cmd = second->read_json();
    EXPECT_EQ(cmd["op"], "new_run");
    second->send_json({{"t", "ack"}, {"id", cmd["id"]}, {"ok", true}});
    EXPECT_EQ(ack.get()["id"], cmd["id"]);
}

// ---------------------------------------------------------------------------------------------
// Messages

TEST_F(LinkTest, StateEventsAndSkippedMessages) {
    LogLines log("horror", true);
    auto& l = started();
    std::vector<Json> states, events;
    std::vector<bool> connects;
    l.on_state = [&](const Json& s) { states.push_back(s); };
    l.on_event = [&](const Json& e) { events.push_back(e); };
    l.on_connect = [&](bool up) { connects.push_back(up); };
    const auto unhook = unhook_at_end(l);
    EXPECT_EQ(l.state(), Json::object());  // before the first connection

    auto g = game(l);
    g->send_json({{"t", "state"}, {"phase", "menu"}, {"best", 4}});
    g->send_json({{"t", "state"}, {"phase", "playing"}, {"level", 2}});
    // More than the link keeps. Of n = 0 to 59 the oldest ten are dropped, leaving 50 entries from
    // 10 to 59, while the callback still sees all 60.
    for (int i = 0; i < 60; ++i) g->send_json({{"t", "event"}, {"msg", "fall"}, {"n", i}});
    g->send_json({{"t", "mystery"}});
    g->send_json({{"no_t", 1}});
    g->send("not json {");
    // Sent last on purpose. Messages are handled in order, so once this third state has arrived,
    // the four odd ones before it have been passed over without ending the connection. A binary
    // frame is read like a text one.
    g->send(dump_line(Json{{"t", "state"}, {"phase", "playing"}, {"level", 3}}), true);  // binary frame
    ASSERT_TRUE(soon([&] { return states.size() == 3; }));
    EXPECT_EQ(call([&] { return l.state(); }), (Json{{"t", "state"}, {"phase", "playing"}, {"level", 3}}));
    EXPECT_EQ(call([&] { return states[1]; }), (Json{{"t", "state"}, {"phase", "playing"}, {"level", 2}}));
    const auto kept = call([&] { return l.events(); });
    ASSERT_EQ(kept.size(), 50u);
    EXPECT_EQ(kept.front()["n"], 10);
    EXPECT_EQ(kept.back()["n"], 59);
    EXPECT_EQ(call([&] { return events.size(); }), 60u);
    EXPECT_TRUE(l.connected());

    // "bye" ends the connection: the state keeps its fields with the phase "disconnected".
    g->send_json({{"t", "bye"}});
    EXPECT_EQ(g->wait_closed(), 1000);
    ASSERT_TRUE(soon([&] { return !l.connected(); }));
    // Only the phase is overwritten. The last level stays readable after the game has gone.
    EXPECT_EQ(call([&] { return l.state(); }),
              (Json{{"t", "state"}, {"phase", "disconnected"}, {"level", 3}}));
    // connected() can turn false before the callback has run, so the list is polled instead of
    // read once.
    EXPECT_TRUE(soon([&] { return connects == std::vector<bool>{true, false}; }));
    EXPECT_TRUE(log.has("WARNING Murkfall disconnected"));
}

TEST_F(LinkTest, MessagesThatCannotBeHandledEndTheConnection) {
    struct Case {
        std::string name;
        std::string message;
    };
    // An ack's id may be text if it reads as a number: "77" is accepted in the command test below,
    // "abc" here is not. Unlike the unparsable text skipped in the test above, these are valid
    // JSON that the handling itself fails on.
    const std::vector<Case> cases = {
        {"a JSON array", "[1, 2, 3]"},
        {"an ack whose id is no number", R"({"t": "ack", "id": "abc", "ok": true})"},
        {"an ack whose id is an object", R"({"t": "ack", "id": {}, "ok": true})"},
        {"a failing event callback", R"({"t": "event", "msg": "boom"})"},
    };
    auto& l = started();
    // Reached by the last case only, the others being no events. One link serves all cases, so
    // each also shows that a new game can connect after the previous failure.
    l.on_event = [](const Json&) { throw std::runtime_error("the controller failed"); };
    for (const auto& c : cases) {
        LogLines log("horror", true);
        auto g = game(l);
        ASSERT_TRUE(soon([&] { return l.connected(); })) << c.name;
        g->send(c.message);
        EXPECT_EQ(g->wait_closed(), 1000) << c.name;
        EXPECT_TRUE(soon([&] { return !l.connected(); })) << c.name;
        EXPECT_TRUE(log.has("WARNING Murkfall disconnected")) << c.name;
    }
}

TEST_F(LinkTest, ATooLargeMessageClosesWith1009) {
    auto& l = started();
    auto g = game(l);
    ASSERT_TRUE(soon([&] { return l.connected(); }));
    // The header alone: the payload would sit unread when the link closes, and the reset that
    // follows may reach the game before the close frame does.
    const bool sent = g->send_frame_header(600'000);
    EXPECT_EQ(g->wait_closed(), 1009) << "sent " << sent << ": " << g->error();
    EXPECT_TRUE(soon([&] { return !l.connected(); }));

    // Exactly the limit still goes through.
    auto h = game(l);
    ASSERT_TRUE(soon([&] { return l.connected(); }));
    Json big = {{"t", "event"}, {"pad", ""}};
    // The message with an empty pad is 25 bytes long, so the pad gets MAX_MSG - 25 characters. 'y'
    // needs no escaping and adds exactly one byte each, which brings the total to the limit
    // itself.
    big["pad"] = std::string(link::MAX_MSG - dump_line(big).size(), 'y');
    ASSERT_EQ(dump_line(big).size(), link::MAX_MSG);
    h->send_json(big);
    EXPECT_TRUE(soon([&] { return l.events().size() == 1; }));
    EXPECT_TRUE(l.connected());
}

TEST_F(LinkTest, KeepAliveClosesAGameThatStoppedAnswering) {
    auto& l = started();
    auto g = game(l);
    ASSERT_TRUE(soon([&] { return l.connected(); }));
    // A game that reads answers the ping; it outlives the pong deadline.
    clock.wait_scheduled(10.0, 1);
    time.advance(10.0);
    clock.wait_scheduled(20.0, 1);
    auto ack = spawn(l.command("noop"));
    // Reading is what makes the client answer: while it looks for the command it meets the ping
    // and sends the pong.
    Json cmd = g->read_json();  // the ping came before it and was answered
    EXPECT_EQ(g->pings(), 1);
    g->send_json({{"t", "ack"}, {"id", cmd["id"]}, {"ok", true}});
    EXPECT_EQ(ack.get()["ok"], true);
    // The clock's counts are cumulative, so the second 10 second wait is the one armed after the
    // pong. Advancing before it exists would not bring the next ping.
    clock.wait_scheduled(10.0, 2);  // the pong came: the next interval began

    // Now it stops reading: the next ping's pong never comes.
    time.advance(10.0);
    // From here the test does not read, so no pong goes out. The link must hold on at 19.9 s and
    // give up at 20.0 s.
    clock.wait_scheduled(20.0, 2);
    time.advance(19.9);
    EXPECT_TRUE(l.connected());
    time.advance(0.1);
    EXPECT_EQ(g->wait_closed(), 1011);
    EXPECT_TRUE(soon([&] { return !l.connected(); }));
}

TEST_F(LinkTest, AFailingConnectCallbackLeavesTheLinkDisconnected) {
    LogLines log("horror", true);
    auto& l = started();
    int calls = 0;
    l.on_connect = [&](bool up) {
        ++calls;
        if (up) throw std::runtime_error("the controller failed");
    };
    const auto unhook = unhook_at_end(l);
    WsClient g;
    g.connect(l.port(), "/murkfall");
    g.hello(l.token());
    // The welcome still arrives although the callback throws: it is sent before on_connect(true)
    // runs.
    EXPECT_EQ(g.read_json()["t"], "welcome");
    EXPECT_EQ(g.wait_closed(), 1000);
    // Two calls: the up that throws and the down that follows it. The second game below adds the
    // same pair, hence 4.
    EXPECT_TRUE(soon([&] { return calls == 2; }));
    EXPECT_FALSE(l.connected());
    EXPECT_TRUE(log.has("WARNING Murkfall disconnected"));
    // A pid that is no number reads as 0 and does not get in the way.
    auto h = std::make_unique<WsClient>();
    h->connect(l.port(), "/murkfall");
    h->send_json({{"t", "hello"}, {"game", "murkfall"}, {"token", l.token()}, {"pid", "abc"}});
    EXPECT_EQ(h->read_json()["t"], "welcome");
    EXPECT_TRUE(soon([&] { return calls == 4; }));
    EXPECT_EQ(call([&] { return l.game_pid(); }), 0);
}

// ---------------------------------------------------------------------------------------------
// Commands

TEST_F(LinkTest, CommandWithoutAGameFailsAtOnceAndUsesNoId) {
    auto& l = started();
    // new_id() uses up the id it returns. If it gives 500, next is 501; the check at the end gets
    // 501 only if the failed command took no id, and 502 otherwise.
    const std::int64_t next = call([&] { return l.new_id(); }) + 1;
    try {
        run(l.command("goto", {{"n", 5}}));
        FAIL() << "no error";
    } catch (const GameLinkError& e) {
        EXPECT_STREQ(e.what(), "the game is not connected");
    }
    EXPECT_EQ(call([&] { return l.new_id(); }), next);
}

TEST_F(LinkTest, CommandsGoOutInOrderAndEachGetsItsOwnAck) {
    auto& l = started();
    auto g = game(l);
    ASSERT_TRUE(soon([&] { return l.connected(); }));
    const std::int64_t next = call([&] { return l.new_id(); }) + 1;

    // A null argument is left out of the message: "count" does not appear in the expected text
    // below.
    auto first = spawn(l.command("spawn", {{"mob", "zombie"}, {"count", nullptr}, {"n", 3}}));
    auto second = spawn(l.command("goto", {{"n", 12}}, 4.0, 77));
    Json c1 = g->read_json();
    Json c2 = g->read_json();
    EXPECT_EQ(dump_line(c1), "{\"t\": \"cmd\", \"id\": " + std::to_string(next) +
                                 ", \"op\": \"spawn\", \"mob\": \"zombie\", \"n\": 3}");
    EXPECT_EQ(dump_line(c2), "{\"t\": \"cmd\", \"id\": 77, \"op\": \"goto\", \"n\": 12}");
    // Answered the other way round, each gets its own; an id as text or with a fraction counts.
    g->send_json({{"t", "ack"}, {"id", "77"}, {"ok", false}, {"msg", "busy"}});
    // The fraction is cut off, not rounded: next + 0.7 counts as next, whereas rounding would give
    // next + 1 and leave the first command waiting. Ids of this size are far below 2^53, so a
    // double holds the whole part exactly.
    g->send_json({{"t", "ack"}, {"id", static_cast<double>(next) + 0.7}, {"ok", true}, {"level", 4}});
    EXPECT_EQ(second.get()["msg"], "busy");
    EXPECT_EQ(first.get()["level"], 4);
    EXPECT_EQ(call([&] { return l.new_id(); }), next + 1);  // the given id took none

    // 123 through "123" and 123.7.
    for (Json id : {Json("123"), Json(123.7)}) {
        auto cmd = spawn(l.command("goto", {}, 4.0, 123));
        EXPECT_EQ(g->read_json()["id"], 123);
        g->send_json({{"t", "ack"}, {"id", id}, {"ok", true}});
        // The caller gets the ack as the game sent it, with the id still "123" or 123.7. The same
        // id serves twice here because the first command has ended before the second starts.
        EXPECT_EQ(cmd.get()["id"], id);
    }
}

TEST_F(LinkTest, AnUnansweredCommandTimesOutByTheLoopsClock) {
    auto& l = started();
    auto g = game(l);
    ASSERT_TRUE(soon([&] { return l.connected(); }));
    const int before = clock.count(4.0);
    auto cmd = spawn(l.command("goto", {{"n", 2}}));
    const Json sent = g->read_json();
    clock.wait_scheduled(4.0, before + 1);
    time.advance(3.9);
    // still_waiting() first posts an empty task to the loop, so a time-out that was already due
    // would have been delivered before the check.
    EXPECT_TRUE(still_waiting(cmd));
    time.advance(0.1);
    try {
        cmd.get();
        FAIL() << "no time-out";
    } catch (const GameLinkTimeout& e) {
        EXPECT_STREQ(e.what(), "the game did not answer goto");
    }
    // A late ack is ignored, and the connection goes on.
    g->send_json({{"t", "ack"}, {"id", sent["id"]}, {"ok", true}});
    // Sent after the late ack on the same connection. Once its phase shows up, the ack has been
    // handled too, without ending the link.
    g->send_json({{"t", "state"}, {"phase", "menu"}});
    EXPECT_TRUE(soon([&] { return l.state().value("phase", "") == "menu"; }));
    EXPECT_TRUE(l.connected());
}

TEST_F(LinkTest, AWaitingCommandOutlivesADisconnectAndTakesTheAckOfTheNextConnection) {
    auto& l = started();
    auto first = game(l, 1);
    ASSERT_TRUE(soon([&] { return l.connected(); }));
    const int before = clock.count(4.0);
    auto cmd = spawn(l.command("goto", {{"n", 7}}));
    const Json sent = first->read_json();
    clock.wait_scheduled(4.0, before + 1);
    first->close();
    ASSERT_TRUE(soon([&] { return !l.connected(); }));
    EXPECT_TRUE(still_waiting(cmd));  // not at once
    // Half of the 4 second wait. The command was sent to the first game, and the ack from the
    // second still completes it because it is matched by id, whichever connection brings it.
    time.advance(2.0);
    auto second = game(l, 2);
    second->send_json({{"t", "ack"}, {"id", sent["id"]}, {"ok", true}, {"msg", "again"}});
    EXPECT_EQ(get(cmd)["msg"], "again");

    // Without a newer answer the wait ends by its time-out.
    const int now = clock.count(4.0);
    auto lost = spawn(l.command("goto", {{"n", 8}}));
    // Takes the command off the socket, which shows that it went out before the game leaves; no
    // ack is sent for it.
    second->read_json();
    clock.wait_scheduled(4.0, now + 1);
    second->close();
    ASSERT_TRUE(soon([&] { return !l.connected(); }));
    time.advance(4.0);
    EXPECT_THROW(get(lost), GameLinkTimeout);
}

TEST(LinkRealClock, TheDefaultTimeOutIsFourSeconds) {
    TempDir dir;
    ::setenv("LOCALAPPDATA", dir.path().c_str(), 1);
    boost::asio::io_context io;
    GameBridge l(free_port());
    WsClient g;
    run_sync(io, l.start());
    // The link's loop on a thread of its own, the game on this one.
    std::promise<double> took;
    std::thread loop([&] {
        run_sync(io, co_invoke([&]() -> Awaitable<void> {
                     while (!l.connected()) co_await default_clock().sleep(0.01);
                     // Measured from here, after the game has connected, so that the handshake
                     // does not count towards the time-out.
                     const double t0 = default_clock().monotonic();
                     try {
                         co_await l.command("goto");
                     } catch (const GameLinkTimeout&) {
                     }
                     took.set_value(default_clock().monotonic() - t0);
                     co_await l.stop();
                 }));
    });
    g.connect(l.port(), "/murkfall");
    g.hello(l.token());
    EXPECT_EQ(g.read_json()["t"], "welcome");
    // The command is read but left unanswered, so only the time-out can end it.
    EXPECT_EQ(g.read_json()["op"], "goto");
    auto f = took.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const double s = f.get();
    // The lower bound is strict, while the upper one leaves wide room for a busy machine.
    EXPECT_GE(s, 4.0);
    EXPECT_LT(s, 30.0);
    // Reads the close that l.stop() sends from the loop's thread; after that the thread can finish
    // and be joined.
    g.wait_closed();
    loop.join();
}

// ---------------------------------------------------------------------------------------------
// Ids and tokens

TEST_F(LinkTest, CommandIdsStartFromTheWallClock) {
    // Both results equal the wall time in milliseconds modulo 10^9, times 1000: 1'700'000'123'456
    // leaves 123'456, giving 123'456'000. That leaves room for 1000 ids per millisecond before a
    // link started later could begin inside the range of an earlier one.
    EXPECT_EQ(link::first_command_id(1'700'000'123.456), 123'456'000);
    EXPECT_EQ(link::first_command_id(1'700'999'999.999), 999'999'999'000);
    time.set_wall(1'700'000'123.456);
    auto& l = make(free_port());
    EXPECT_EQ(l.new_id(), 123'456'000);
    EXPECT_EQ(l.new_id(), 123'456'001);
    // Moved before the second link is made, so that its ids start from the new time; the first
    // link's count does not matter to it.
    time.set_wall(1'700'999'999.999);
    auto& big = make(free_port());
    EXPECT_EQ(big.new_id(), 999'999'999'000);
    EXPECT_EQ(big.new_id(), 999'999'999'001);  // well past 2^31
}

TEST_F(LinkTest, SessionTokens) {
    // 32 characters from a 64 character alphabet that needs no escaping in JSON or in a URL.
    const std::regex shape("[A-Za-z0-9_-]{32}");
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string t = link::new_session_token();
        EXPECT_TRUE(std::regex_match(t, shape)) << t;
        seen.insert(t);
    }
    // A set drops duplicates, so a size of 20 means that no token came twice.
    EXPECT_EQ(seen.size(), 20u);
    // These links are not started, so port 1 is never bound and both can name the same one.
    auto& a = make(1);
    auto& b = make(1);
    EXPECT_TRUE(std::regex_match(a.token(), shape));
    EXPECT_NE(a.token(), b.token());
    EXPECT_EQ(make(1, std::string("given-token")).token(), "given-token");
    EXPECT_TRUE(std::regex_match(make(1, std::string()).token(), shape));
}

}  // namespace
}  // namespace ostrel::testing
