/*
 * Runs real overlay servers on loopback ports and compares their status, headers, body and log
 * lines with exact expectations. Well-formed requests go through libcurl in get(), and
 * hand-written bytes that curl would not send go through raw(). The fixture builds its server
 * without starting it, so a test can attach its log capture before calling start(). The server's
 * callback returns a document that the test sets under a lock, and counts its calls. The last
 * tests work on process-wide resources, namely the descriptor limit, CPU time and a child process,
 * and read /proc, so they need Linux.
 */
#include "ostrel/overlay/overlay_server.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "log_lines.hpp"
#include "ostrel/overlay/pages.hpp"
#include "ostrel/util/leak_check.hpp"
#include "server_fixture.hpp"
#include "temp_root.hpp"
#include "ws_client.hpp"

// POSIX leaves this declaration to the program; posix_spawn below passes it on so the child gets
// this process's environment.
extern char** environ;

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// When the server closes without answering, status stays 0 and error is filled; the failure tests
// check that pair.
struct Answer {
    long status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::string error;  // curl's, when no answer came
};

// curl may deliver one body in several pieces, hence the append. The return value must equal the
// bytes received, as curl treats a different count as a write error and ends the transfer.
std::size_t take_body(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// Called once for each header line, the status line and the closing blank line included; those two
// carry no colon here and are skipped. "Content-Type: text/plain" is stored as content-type with
// the value text/plain, and a repeated name keeps its last value.
std::size_t take_header(char* data, std::size_t size, std::size_t n, void* out) {
    const std::string line(data, size * n);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // tolower is undefined for negative values, which a plain char above 127 can be, so it
        // goes through unsigned char first.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // For an empty value nothing but the line end is left: find_last_not_of gives npos, npos +
        // 1 wraps to 0, and the whole rest is erased.
        value.erase(value.find_last_not_of("\r\n ") + 1);
        (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
    }
    return size * n;
}

// One request through libcurl; `host`: the Host field in place of curl's own, "" for none.
Answer get(int port, const std::string& path, std::optional<std::string> host = std::nullopt,
           const char* method = "GET") {
    Answer a;
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    // A server that never answers becomes an error after 30 seconds instead of a test that hangs.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // Without this curl would resolve dot segments itself, and the server would see a different
    // path from the one the test wrote.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, take_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &a.headers);
    curl_slist* fields = nullptr;
    // A bare "Host:" tells curl to leave the field out, while "Host: x" replaces its own.
    // curl_slist_append copies the text, so the temporary string may go at the end of the
    // statement.
    if (host) fields = curl_slist_append(fields, host->empty() ? "Host:" : ("Host: " + *host).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, fields);
    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) a.error = curl_easy_strerror(rc);
    // Gives 0 when no response was received, so a closed connection cannot look like an HTTP
    // status.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
    // curl keeps a pointer to the list rather than a copy, so it is freed only after the transfer
    // is over.
    curl_slist_free_all(fields);
    curl_easy_cleanup(curl);
    return a;
}

// The status and body of a raw answer text.
std::pair<int, std::string> parse_raw(const std::string& text) {
    // Text that does not begin as an HTTP/1.0 answer comes back whole with status 0, so the failed
    // comparison prints it. In "HTTP/1.0 404 Not Found" the three characters from offset 9 are the
    // status.
    if (text.rfind("HTTP/1.0 ", 0) != 0) return {0, text};
    const auto end = text.find("\r\n\r\n");
    return {std::stoi(text.substr(9, 3)), end == std::string::npos ? "" : text.substr(end + 4)};
}

// The end of the connection marks the end of the answer here, so one that stays open throws
// instead of passing on a partial text.
std::pair<int, std::string> raw(int port, const std::string& request) {
    RawPeer peer(port);
    peer.send(request);
    const auto text = peer.read_to_end();
    if (!text) throw std::runtime_error("the server did not close the connection");
    return parse_raw(*text);
}

class OverlayServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(icons());
        port = free_port();
        // The callback captures copies of the two shared pointers and not the fixture, so the
        // counter and the state live as long as the callback does.
        server = overlay::make_overlay_server(
            [calls = calls, state = state] {
                // Counted before the failure check, so a call that throws is counted too; a count
                // of 0 therefore proves that the callback was never entered.
                ++*calls;
                std::lock_guard lock(state->mu);
                if (state->fail) throw std::runtime_error("the window's snapshot failed");
                return state->doc;
            },
            port, dir.path());
    }
    // Also runs after tests that never started this server or have already stopped it, so stop()
    // has to accept both.
    void TearDown() override { server->stop(); }

    fs::path icons() const { return dir.path() / "gift_icons"; }
    // The document and the failure flag change under one lock, so a request sees either the old
    // pair or the new one.
    void set_state(Json doc, bool fail = false) {
        std::lock_guard lock(state->mu);
        state->doc = std::move(doc);
        state->fail = fail;
    }
    std::string local() const { return "127.0.0.1:" + std::to_string(port); }

    struct State {
        std::mutex mu;
        Json doc;
        bool fail = false;
    };
    TempDir dir;
    int port = 0;
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<State> state = std::make_shared<State>();
    // Declared last and so destroyed first, while the directory and the state it was built with
    // still exist.
    std::unique_ptr<overlay::OverlayServer> server;
};

TEST_F(OverlayServerTest, RoutesAndTheirAnswers) {
    LogLines log("overlay", true);
    ASSERT_TRUE(server->start());
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"INFO Stream overlays: http://127.0.0.1:" + std::to_string(port) +
                                       "/saveme, /notify (Browser Source / link)"});
    std::string saveme(overlay::PAGES[0].second);
    // The served page must be the stored one with its placeholder replaced by the shared style
    // sheet; replace() throws if the page has no placeholder.
    saveme.replace(saveme.find("%CSS%"), 5, overlay::BASE_CSS);
    const std::string index =
        "<h3>Velmora overlays</h3><ul><li><a href=\"/saveme\">/saveme</a></li>"
        "<li><a href=\"/notify\">/notify</a></li></ul>";
    // The length is given because the text contains NUL bytes, at which a plain C string would
    // end; the 19 takes in the literal's closing NUL. A server that cut the picture at a NUL would
    // fail the comparison.
    const std::string png("\x89PNG\r\n\x1a\n\0\0 picture", 19);

    struct Case {
        std::string path;
        long status;
        std::string type;
        std::string body;  // "*": not compared
    };
    // These rows run while the picture directory is empty and the document is still null: hence
    // 404 for /gift/12.png and {} for /state.json. The query string is ignored, but a trailing
    // slash or another letter case makes a different path.
    const std::vector<Case> before = {
        {"/saveme?x=1", 200, "text/html; charset=utf-8", saveme},
        {"/notify", 200, "text/html; charset=utf-8", "*"},
        {"/saveme/", 404, "text/plain", "not found"},
        {"/SAVEME", 404, "text/plain", "not found"},
        {"/state.json", 200, "application/json", "{}"},
        {"/gift/.png", 404, "text/plain", "not found"},
        {"/gift/abc.png", 404, "text/plain", "not found"},
        {"/gift/12.PNG", 404, "text/plain", "not found"},
        {"/gift/12.png", 404, "text/plain", "not found"},
        {"/", 200, "text/html; charset=utf-8", index},
    };
    auto check = [&](const Case& c) {
        Answer a = get(port, c.path);
        EXPECT_EQ(a.error, "") << c.path;
        EXPECT_EQ(a.status, c.status) << c.path;
        EXPECT_EQ(a.headers["content-type"], c.type) << c.path;
        EXPECT_EQ(a.headers["cache-control"], "no-store") << c.path;
        EXPECT_EQ(a.headers["content-length"], std::to_string(a.body.size())) << c.path;
        if (c.body != "*") {
            EXPECT_EQ(a.body, c.body) << c.path;
        }
        // Covers /notify as well, whose body is not compared.
        EXPECT_EQ(a.body.find("%CSS%"), std::string::npos) << c.path;
    };
    for (const auto& c : before) check(c);

    // The temporary stream closes at the end of the statement, so the file is complete before the
    // request. The same path gave 404 a moment ago, which shows that the earlier miss is not
    // remembered.
    std::ofstream(icons() / "12.png", std::ios::binary) << png;
    set_state(Json{{"level", 3}});
    check({"/gift/12.png", 200, "image/png", png});
    check({"/state.json", 200, "application/json", R"({"level": 3})"});
    // No request is logged.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(OverlayServerTest, RequestsOutsideTheRoutes) {
    ASSERT_TRUE(server->start());
    std::ofstream(icons() / "12.png") << "picture";
    // A file of the same name one level up: if the dots in the path were followed, this one would
    // be served instead of a 404.
    std::ofstream(dir.path() / "12.png") << "not a gift";
    const std::string host = "Host: " + local() + "\r\n";
    struct Case {
        std::string name;
        std::string request;
        int status;
        std::string body;
    };
    // The rows aimed at another check carry a valid Host, so 403 cannot hide their result. The row
    // without a request line has no Host either and still gets 400, so the malformed line is
    // answered first.
    const std::vector<Case> cases = {
        {"dots in the gift path", "GET /gift/../12.png HTTP/1.0\r\n" + host + "\r\n", 404, "not found"},
        {"a POST", "POST /state.json HTTP/1.0\r\n" + host + "Content-Length: 2\r\n\r\n{}", 501,
         "not implemented"},
        {"a 20 KiB request line", "GET /" + std::string(20 * 1024, 'a') + " HTTP/1.0\r\n" + host + "\r\n",
         400, "bad request"},
        {"no request line", "\r\n\r\n", 400, "bad request"},
        {"no Host", "GET /state.json HTTP/1.0\r\n\r\n", 403, "forbidden"},
    };
    for (const auto& c : cases) {
        const auto [status, body] = raw(port, c.request);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(body, c.body) << c.name;
    }
    EXPECT_EQ(*calls, 0);
}

TEST_F(OverlayServerTest, OnlyThisComputersHostNamesReadTheState) {
    ASSERT_TRUE(server->start());
    set_state(Json{{"level", 5}});
    const std::string p = std::to_string(port);
    // The name and the port must both match: the next port number, a missing port, a longer name
    // that merely begins with localhost and an absent field are each refused.
    for (const std::string& host :
         std::vector<std::string>{"evil.example:" + p, "127.0.0.1:" + std::to_string(port + 1), "127.0.0.1",
                                  "localhost.evil.example:" + p, ""}) {
        Answer a = get(port, "/state.json", host);
        EXPECT_EQ(a.status, 403) << host;
        EXPECT_EQ(a.body, "forbidden") << host;
        EXPECT_EQ(a.headers["cache-control"], "no-store") << host;
    }
    EXPECT_EQ(*calls, 0);
    for (const std::string& host : std::vector<std::string>{"localhost:" + p, "LOCALHOST:" + p, local()}) {
        Answer a = get(port, "/state.json", host);
        EXPECT_EQ(a.status, 200) << host;
        EXPECT_EQ(a.body, R"({"level": 5})") << host;
    }
    // One call for each accepted request: the document is asked for anew every time, and the
    // refused requests added nothing.
    EXPECT_EQ(*calls, 3);
}

TEST_F(OverlayServerTest, AFailingStateEndsOnlyItsOwnRequest) {
    ASSERT_TRUE(server->start());
    set_state(nullptr, true);
    const Answer failed = get(port, "/state.json");
    EXPECT_EQ(failed.status, 0);
    EXPECT_NE(failed.error, "");
    set_state(Json{{"level", 2}});
    EXPECT_EQ(get(port, "/state.json").body, R"({"level": 2})");
}

// Whatever fails on a request thread ends that request only: its connection is closed unanswered,
// its place among the requests answered at once is given back, and the process goes on.
TEST_F(OverlayServerTest, AFailingRequestThreadClosesItsConnectionAndGivesBackItsPlace) {
    LogLines log("overlay", true);
    // A server of its own, because the hook that throws is an extra argument which the fixture's
    // server is built without.
    const int own_port = free_port();
    auto failing = overlay::make_overlay_server([] { return Json(); }, own_port, dir.path(),
                                                [](const std::string& path) {
                                                    if (path == "/fail") throw 42;  // not even an exception
                                                });
    ASSERT_TRUE(failing->start());
    // Drops the start message, so the count below is exactly one line for each failed request.
    log.clear();
    constexpr int MORE_THAN_THE_CAP = 70;
    for (int i = 0; i < MORE_THAN_THE_CAP; ++i) {
        const Answer a = get(own_port, "/fail");
        ASSERT_EQ(a.status, 0) << i;
        ASSERT_NE(a.error, "") << i;
    }
    EXPECT_EQ(get(own_port, "/").status, 200);
    const auto lines = log.lines();
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(MORE_THAN_THE_CAP));
    EXPECT_EQ(lines.front(), "ERROR overlay-request failed: Error: unknown exception");
    failing->stop();
}

TEST_F(OverlayServerTest, ATakenPortIsLoggedAndStopFreesThePort) {
    namespace asio = boost::asio;
    asio::io_context io;
    // Port 0 lets the kernel choose a free port, and the constructor also listens on it, so the
    // port is surely taken.
    asio::ip::tcp::acceptor holder(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    const int taken = holder.local_endpoint().port();
    LogLines log("overlay", true);
    auto blocked = overlay::make_overlay_server([] { return Json(); }, taken, dir.path());
    EXPECT_FALSE(blocked->start());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR Overlay pages could not start on port " +
                                                    std::to_string(taken) + " (Address already in use)"});
    const auto t0 = std::chrono::steady_clock::now();
    blocked->stop();
    // Nothing was started, so stop() must return at once rather than wait for a thread.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));

    ASSERT_TRUE(server->start());
    EXPECT_EQ(get(port, "/").status, 200);
    server->stop();
    server->stop();  // a second stop changes nothing
    asio::ip::tcp::acceptor again(io);
    boost::system::error_code ec;
    // Opened and bound step by step because the one-step constructor throws, while here the error
    // is wanted for the message. On Linux reuse_address gets past TIME_WAIT but not past a socket
    // that still listens, so the bind does prove the listener is gone.
    again.open(asio::ip::tcp::v4());
    again.set_option(asio::socket_base::reuse_address(true));  // the answered requests' TIME_WAIT
    again.bind({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    EXPECT_FALSE(ec) << ec.message();
}

TEST_F(OverlayServerTest, APortOutsideOneTo65535IsRefusedNotCut) {
    // Cut to 16 bits, 70000 would become 4464, -1 would become 65535, and 65536 would become 0,
    // which asks the kernel for a free port: the server would then start somewhere unexpected.
    for (const int bad : {70000, 65536, 0, -1}) {
        LogLines log("overlay", true);
        auto s = overlay::make_overlay_server([] { return Json(); }, bad, dir.path());
        EXPECT_FALSE(s->start()) << bad;
        EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR Overlay pages could not start on port " +
                                                        std::to_string(bad) + " (not a port from 1 to 65535)"});
        s->stop();
    }
}

// Sums the CPU time of all threads in the process, so the server's own thread is included while
// the test thread sleeps.
double process_cpu_s() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::size_t open_descriptors() {
    std::size_t n = 0;
    // The iterator's own descriptor is counted too, equally in each call, so comparing two counts
    // stays valid.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Out of descriptors, a waiting connection cannot be accepted and the socket stays readable: the
// server waits between tries instead of spinning a core, and takes the connection once it can.
// With a few descriptors left, the connection is taken at once and its request thread must get by
// with them: the process lives and the request is answered.
TEST_F(OverlayServerTest, OutOfDescriptorsTheServerWaitsAndAcceptsLater) {
#ifdef OSTREL_LEAK_CHECK
    // UndefinedBehaviorSanitizer reads memory through a pipe of its own to check a virtual call's
    // object: with no descriptor left it reports "invalid vptr" for every object it looks at.
    GTEST_SKIP() << "needs descriptors that the sanitizer build's checks take";
#endif
    ASSERT_TRUE(server->start());
    const std::size_t idle = open_descriptors();
    for (const int left : {0, 1, 2, 3}) {
        SCOPED_TRACE(std::to_string(left) + " descriptor(s) left");
        // The last row's request has let go of what it held: exactly `left` stay free below.
        ASSERT_TRUE(wait_until([&] { return open_descriptors() == idle; }));
        // Made before the descriptors run out, since afterwards the test could not open a socket
        // itself.
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(client, 0);
        // Every descriptor below a low limit taken but `left`: with none, the server's accept fails
        // with EMFILE.
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
        rlimit low = old;
        // A limit of at most 512 keeps the filling loop short. The hard limit is left alone, so
        // the old soft limit can be restored.
        low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 512);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> fillers;
        // Each duplicate takes the lowest free number until fcntl fails at the limit.
        for (int fd; (fd = ::fcntl(client, F_DUPFD_CLOEXEC, 0)) >= 0;) fillers.push_back(fd);
        for (int i = 0; i < left && !fillers.empty(); ++i) {
            ::close(fillers.back());
            fillers.pop_back();
        }
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the handshake through the listen queue, so this succeeds although
        // the server cannot accept yet. The result is checked only after the limit is restored, so
        // a failure does not leave later tests without descriptors.
        const int connected = ::connect(client, reinterpret_cast<const sockaddr*>(&at), sizeof at);

        const double cpu0 = process_cpu_s();
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the server's own thread: no clock to drive
        const double busy = process_cpu_s() - cpu0;

        for (int fd : fillers) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &old);
        ASSERT_EQ(connected, 0);
        // A loop that retried without waiting would use close to a full second.
        EXPECT_LT(busy, 0.1) << "CPU seconds used in one second while the connection waited";

        const std::string request = "GET / HTTP/1.1\r\nHost: " + local() + "\r\nConnection: close\r\n\r\n";
        ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        pollfd p{client, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 30000), 1);
        char head[16] = {};
        // One byte is held back so the zeroed buffer stays terminated; the 15 read are just enough
        // for "HTTP/1.0 200 OK".
        ASSERT_GT(::recv(client, head, sizeof head - 1, 0), 0);
        EXPECT_NE(std::string(head).find(" 200 "), std::string::npos) << head;
        ::close(client);
    }
}

// A program started while the server listens and answers (the game server, a browser) inherits
// no socket of it: otherwise it would keep the port taken after stop().
TEST_F(OverlayServerTest, AProgramStartedMeanwhileKeepsNoSocketOfTheServer) {
    ASSERT_TRUE(server->start());
    RawPeer idle(port);  // an accepted connection that says nothing yet
    // Connections are accepted in order of arrival, so once this later request is answered the
    // silent one has been accepted too.
    ASSERT_TRUE(wait_until([&] { return get(port, "/").status == 200; }));
    pid_t child = -1;
    const char* argv[] = {"/bin/sleep", "30", nullptr};
    // With no file actions, the child inherits each descriptor not marked close-on-exec, which is
    // what the test looks for.
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // The server's sockets are those whose local port is the server's (the test's own client
    // sockets, which the child may inherit, have it as their remote port).
    std::set<std::string> server_inodes;
    {
        std::ifstream tcp("/proc/net/tcp");
        std::string line;
        std::getline(tcp, line);
        char want[8];
        // The kernel's table prints ports as four upper-case hex digits, so 8080 is looked for as
        // ":1F90".
        std::snprintf(want, sizeof want, ":%04X", port);
        while (std::getline(tcp, line)) {
            std::istringstream in(line);
            std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
            in >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
            if (local.size() >= 5 && local.substr(local.size() - 5) == want) server_inodes.insert(inode);
        }
    }
    // With no inode found, the check at the end would pass without having compared anything.
    ASSERT_FALSE(server_inodes.empty());
    std::vector<std::string> sockets;  // the child's descriptors that are the server's sockets
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(e.path(), ec).string();
        // In "socket:[12345]" the prefix takes 8 characters and the bracket one more, so size 14
        // minus 9 leaves the five digits of the inode.
        if (target.rfind("socket:[", 0) == 0 && server_inodes.count(target.substr(8, target.size() - 9)))
            sockets.push_back(e.path().filename().string() + " " + target);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(sockets.empty()) << ::testing::PrintToString(sockets);
}

}  // namespace
}  // namespace ostrel::testing
