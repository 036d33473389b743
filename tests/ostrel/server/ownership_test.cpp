// Whose server: the pid file's record, the listener a connection to 127.0.0.1 reaches, a held port
// that accepts nothing, and the kept verdict that costs nothing until what it rests on changes.

#include "ostrel/server/ownership.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>

#include "free_port.hpp"
#include "ostrel/platform/process.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/text.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using ownership::PidRecord;
using ownership::Whose;

// An address as /proc/net/tcp{,6} prints it: each 32-bit word of the address as this machine holds
// it, in hex.
std::string table_address(const char* address, int port) {
    unsigned char bytes[16] = {};
    const bool v6 = std::strchr(address, ':') != nullptr;
    EXPECT_EQ(::inet_pton(v6 ? AF_INET6 : AF_INET, address, bytes), 1) << address;
    std::string out;
    for (int i = 0; i < (v6 ? 16 : 4); i += 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes + i, 4);
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", word);
        out += hex;
    }
    char p[6];
    std::snprintf(p, sizeof p, "%04X", port);
    return out + ":" + p;
}

struct Row {
    const char* address;
    int port;
    const char* state;  // "0A": listening
    unsigned long inode;
};

std::string table(const std::vector<Row>& rows) {
    std::string out =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    int n = 0;
    for (const auto& r : rows) {
        const bool v6 = std::strchr(r.address, ':') != nullptr;
        out += "   " + std::to_string(n++) + ": " + table_address(r.address, r.port) + " " +
               table_address(v6 ? "::" : "0.0.0.0", 0) + " " + r.state +
               " 00000000:00000000 00:00000000 00000000  1000        0 " + std::to_string(r.inode) +
               " 1 0000000000000000 100 0 0 10 0\n";
    }
    return out;
}

// The socket a connection to 127.0.0.1:port arrives at: that address before the wildcards, never
// another local address, never a socket that is not listening.
TEST(OwnershipTest, TheListenerIsTheOneA127001ConnectionReaches) {
    const int port = 25565;
    struct Case {
        const char* name;
        std::vector<Row> tcp, tcp6;
        unsigned long inode;
    };
    const std::vector<Case> cases = {
        {"127.0.0.2 alone", {{"127.0.0.2", port, "0A", 11}}, {}, 0},
        {"a LAN address alone", {{"192.168.1.20", port, "0A", 11}}, {}, 0},
        {"127.0.0.2 listed before 127.0.0.1",
         {{"127.0.0.2", port, "0A", 11}, {"127.0.0.1", port, "0A", 12}},
         {},
         12},
        {"0.0.0.0", {{"0.0.0.0", port, "0A", 13}}, {}, 13},
        {"127.0.0.1 before 0.0.0.0", {{"0.0.0.0", port, "0A", 13}, {"127.0.0.1", port, "0A", 12}}, {}, 12},
        {"127.0.0.1 connected, not listening", {{"127.0.0.1", port, "01", 14}}, {}, 0},
        {"another port", {{"127.0.0.1", port + 1, "0A", 15}}, {}, 0},
        {"[::]", {}, {{"::", port, "0A", 16}}, 16},
        {"::ffff:127.0.0.1", {}, {{"::ffff:127.0.0.1", port, "0A", 17}}, 17},
        {"::1 alone", {}, {{"::1", port, "0A", 18}}, 0},
        {"0.0.0.0 before [::]", {{"0.0.0.0", port, "0A", 13}}, {{"::", port, "0A", 16}}, 13},
        {"127.0.0.2 beside [::]", {{"127.0.0.2", port, "0A", 11}}, {{"::", port, "0A", 16}}, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ownership::reached_socket(table(c.tcp), table(c.tcp6), port).inode, c.inode);
    }
    EXPECT_EQ(ownership::reached_socket("", "", port).inode, 0u);
    EXPECT_EQ(ownership::reached_socket("heading\n   0: garbage\n\n", "x", port).inode, 0u);
}

class PidFileTest : public RootTest {};

// What a pid file says, and whether its process is the one under the number now.
TEST_F(PidFileTest, TheRecordTellsAReusedNumberApart) {
    const fs::path file = root() / "ostrel_server.pid";
    const long self = ::getpid();
    const PidRecord mine = ownership::record_of(self);
    ASSERT_TRUE(mine.identified());
    const auto lines = split_lines(mine.text());
    ASSERT_EQ(lines.size(), 3u);
    const std::string later = std::to_string(std::stoull(lines[1].substr(6)) + 1);

    // A process that has ended and been reaped: nothing runs under its number (for now).
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);

    struct Case {
        const char* name;
        std::string text;
        long pid;
        bool identified;
        PidRecord::Same same;
    };
    const std::vector<Case> cases = {
        {"this process's record", mine.text(), self, true, PidRecord::Same::YES},
        {"the number alone (an older version's file)", std::to_string(self), self, false,
         PidRecord::Same::UNKNOWN},
        {"the number with blanks", " " + std::to_string(self) + "\n", self, false, PidRecord::Same::UNKNOWN},
        {"a later process under the number",
         std::to_string(self) + "\nstart " + later + "\n" + lines[2] + "\n", self, true, PidRecord::Same::NO},
        {"another boot", std::to_string(self) + "\n" + lines[1] + "\nboot another-boot\n", self, true,
         PidRecord::Same::NO},
        {"a malformed start: the number alone", std::to_string(self) + "\nstart soon\n" + lines[2] + "\n",
         self, false, PidRecord::Same::UNKNOWN},
        {"a gone process", std::to_string(gone), gone, false, PidRecord::Same::NO},
        {"empty", "", 0, false, PidRecord::Same::NO},
        {"no number", "x", 0, false, PidRecord::Same::NO},
        {"a number and more", "12a", 0, false, PidRecord::Same::NO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file, c.text);
        const PidRecord r = ownership::read_pid_file(file);
        EXPECT_EQ(r.pid(), c.pid);
        EXPECT_EQ(r.identified(), c.identified);
        EXPECT_EQ(r.same(), c.same);
    }
    // Written whole, read back as written; a folder in the file's place is no record, and a write
    // there fails leaving it as it was.
    ownership::write_pid_file(file, self);
    EXPECT_EQ(ownership::read_pid_file(file), mine);
    fs::remove(file);
    EXPECT_EQ(ownership::read_pid_file(file), PidRecord());
    fs::create_directory(file);
    EXPECT_EQ(ownership::read_pid_file(file), PidRecord());
    EXPECT_THROW(ownership::write_pid_file(file, self), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(file));
}

// A listener that accepts nothing (its queue is full, as a hung server's): a connection to it
// never completes, yet the port is held, and a look says so at once.
TEST(OwnershipTest, AHeldPortThatAcceptsNothingIsHeld) {
    const int port = free_port();
    const int fd = loopback_socket(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    std::vector<int> clients;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 4; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        clients.push_back(c);
    }
    ASSERT_FALSE(server_proc::port_open(port)) << "the listener's queue is not full";
    TempDir dir;
    const ownership::Verdict v = ownership::look({dir.path(), 0, {}, {port}});
    EXPECT_EQ(ownership::word(v.whose), "other");
    EXPECT_EQ(v.port, port);
    EXPECT_EQ(v.pid, ::getpid());
    for (const int c : clients) ::close(c);
    ::close(fd);
}

// A listener on [::] set to IPv6 only takes no connection to 127.0.0.1: the port is not held for
// the folder's server (which may start on it); the same listener without the flag holds it.
TEST(OwnershipTest, AnIpv6OnlyListenerHoldsNoIpv4Port) {
    for (const int only : {1, 0}) {
        SCOPED_TRACE(only ? "IPv6 only" : "dual stack");
        const int port = free_port();
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) GTEST_SKIP() << "no IPv6 here";
        ASSERT_EQ(::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only), 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        a.sin6_addr = in6addr_any;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            GTEST_SKIP() << "cannot bind [::]";
        }
        ASSERT_EQ(::listen(fd, 4), 0);
        EXPECT_EQ(ownership::held(port), only == 0);
        TempDir dir;
        EXPECT_EQ(ownership::look({dir.path(), 0, {}, {port}}).whose, only ? Whose::NONE : Whose::OTHER);
        ::close(fd);
    }
}

// A port counts as the own server's only while its process, or a process below it, holds it: a
// program that takes the RCON port while the server still loads is another program's. Cases: the
// own process holds it, a child of the own process holds it, a process outside holds it (the
// own process then being a child of the holder: no part of the server), nothing holds it yet.
TEST(OwnershipTest, APortIsTheOwnServersOnlyWhileItsProcessHoldsIt) {
    TempDir dir;
    const int port = free_port();
    // A process of the test's own that holds nothing, standing for a server still loading.
    const pid_t loading = ::fork();
    ASSERT_GE(loading, 0);
    if (loading == 0) {
        ::pause();
        ::_exit(0);
    }
    const auto look = [&](long own) { return ownership::look({dir.path(), own, {}, {free_port(), port}}); };
    EXPECT_EQ(look(loading).whose, Whose::OURS) << "nothing holds the port yet";

    int fd = loopback_socket(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    EXPECT_EQ(look(::getpid()).whose, Whose::OURS) << "the own process holds it";
    const ownership::Verdict taken = look(loading);
    EXPECT_EQ(taken.whose, Whose::OTHER) << "another process holds it";
    EXPECT_EQ(taken.port, port);
    EXPECT_EQ(taken.pid, ::getpid());

    // Only a child of the own process holds it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ::close(fd);
    EXPECT_EQ(look(::getpid()).whose, Whose::OURS) << "a child of the own process holds it";
    for (const pid_t p : {loading, child}) {
        ::kill(p, SIGKILL);
        ::waitpid(p, nullptr, 0);
    }
}

// A look that counts itself.
struct Counted {
    std::atomic<int> looks{0};
    ownership::Keeper::LookFn fn() {
        return [this](const ownership::Probe& p) {
            ++looks;
            return ownership::look(p);
        };
    }
};

// The kept verdict is looked at again only when what it rests on changes: a port that opens or
// closes, the process it names that ends. Asking again without a change makes no look.
TEST(OwnershipTest, AVerdictIsLookedAtAgainOnlyWhenItsFootingChanges) {
    TempDir dir;
    const int port = free_port();
    std::mutex mu;
    long own = 0;
    Counted counted;
    ownership::Keeper keeper(
        [&] {
            std::lock_guard lock(mu);
            return ownership::Probe{dir.path(), own, {}, {port}};
        },
        counted.fn());

    // Another program's listener: one look, however often asked.
    int fd = loopback_socket(port);
    ASSERT_EQ(::listen(fd, 8), 0);
    EXPECT_EQ(ownership::word(keeper.fresh().whose), "other");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ownership::word(keeper.fresh().whose), "other");
    EXPECT_EQ(counted.looks, 1);
    // It closes: looked at again.
    ::close(fd);
    EXPECT_NE(ownership::word(keeper.fresh().whose), "other");
    EXPECT_GE(counted.looks, 2);

    // The own process: ours until it ends, without a look between.
    const pid_t child = ::fork();
    if (child == 0) {
        for (;;) ::pause();
    }
    {
        std::lock_guard lock(mu);
        own = child;
    }
    EXPECT_EQ(ownership::word(keeper.fresh().whose), "ours");
    const int before = counted.looks;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ownership::word(keeper.fresh().whose), "ours");
    EXPECT_EQ(counted.looks, before);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(ownership::word(keeper.fresh().whose), "none");
    EXPECT_GT(counted.looks, before);

    // The same on the keeper's own thread: kept() follows a port that opens.
    fd = loopback_socket(port);
    ASSERT_EQ(::listen(fd, 8), 0);
    EXPECT_TRUE(wait_until([&] { return keeper.kept().whose == Whose::OTHER; }));
    ::close(fd);
    EXPECT_TRUE(wait_until([&] { return keeper.kept().whose != Whose::OTHER; }));
}

// kept() answers at once, whatever a look costs (a look held here until the test lets it go): the
// state poll on the engine loop never waits for one.
TEST(OwnershipTest, TheKeptVerdictNeverWaitsForALook) {
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    std::atomic<int> looks{0};
    ownership::Keeper keeper([] { return ownership::Probe{}; },
                             [&](const ownership::Probe&) {
                                 ++looks;
                                 released.wait();
                                 ownership::Verdict v;
                                 v.whose = Whose::OTHER;
                                 return v;
                             });
    auto asked = std::async(std::launch::async, [&] {
        const Whose first = keeper.kept().whose;  // sets the look going on the keeper's thread
        for (int i = 0; i < 50; ++i) keeper.kept();
        return first;
    });
    const bool answered = asked.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "kept() waited for the look";
    EXPECT_TRUE(wait_until([&] { return looks.load() == 1; }));
    go.set_value();
    if (answered) {
        EXPECT_EQ(asked.get(), Whose::NONE);  // nothing kept before the first look ends
    }
    EXPECT_TRUE(wait_until([&] { return keeper.kept().whose == Whose::OTHER; }));
}

// A look that cannot be made (a port line that is no number) keeps nothing and is said once,
// however often the window asks; the verdict before a start or a stop throws it to its caller.
TEST(OwnershipTest, ALookThatFailsIsSaidOnce) {
    std::atomic<int> probes{0};
    ownership::Keeper keeper([&]() -> ownership::Probe {
        ++probes;
        throw std::invalid_argument("the port is not a whole number: abc");
    });
    log::Capture cap;
    EXPECT_TRUE(wait_until([&] {
        EXPECT_EQ(keeper.kept().whose, Whose::NONE);
        return probes.load() >= 3;
    }));
    EXPECT_EQ(cap.messages(log::Level::WARNING),
              std::vector<std::string>{"Could not tell whose server runs: the port is not a whole number: abc"});
    EXPECT_THROW(keeper.fresh(), std::invalid_argument);
}

}  // namespace
}  // namespace ostrel::testing
