#include "ostrel/server/ownership.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <initializer_list>
#include <set>

#include "ostrel/platform/process.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::ownership {
namespace fs = std::filesystem;
namespace {

// The server's log, where the look's own trouble is said.
const log::Logger& look_log() {
    static const log::Logger log("server");
    return log;
}

// Every numeric entry of /proc, the processes.
template <class Fn>
void each_process(Fn&& fn) {
    DIR* d = ::opendir("/proc");
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        if (fn(pid)) break;
    }
    ::closedir(d);
}

bool is_java(long pid) {
    const auto program = platform::pid_program(static_cast<pid_t>(pid));
    return program && py_lower(program->filename().string()).rfind("java", 0) == 0;
}

// A /proc file read whole (they report no size), at most `cap` bytes; none when it cannot be
// opened. Only the kernel's files: the program's own go through read_own_file.
std::optional<std::string> read_proc(const char* file, std::size_t cap) {
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[8192];
    while (text.size() < cap) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::string boot_id() {
    static const std::string id = [] {
        const auto text = read_proc("/proc/sys/kernel/random/boot_id", 128);
        return text ? py_strip(*text) : std::string();
    }();
    return id;
}

// The newest process (or thread) the machine made: the last field of /proc/loadavg.
long newest_process() {
    const auto text = read_proc("/proc/loadavg", 256);
    if (!text) return 0;
    const auto blank = text->find_last_of(' ');
    return blank == std::string::npos ? 0 : std::strtol(text->c_str() + blank + 1, nullptr, 10);
}

// One row's fields: "sl local remote st tx:rx tr:tm retrnsmt uid timeout inode ...".
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (out.size() < 10) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos) break;
        const auto end = std::min(line.find(' ', at), line.size());
        out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

// The address bytes of a table's hex address: each group of 8 digits is one 32-bit word as this
// machine holds it, so the bytes come out in network order.
std::optional<std::vector<unsigned char>> address_bytes(std::string_view hex) {
    if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < hex.size(); i += 8) {
        std::uint32_t word = 0;
        const auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 8, word, 16);
        if (ec != std::errc() || end != hex.data() + i + 8) return std::nullopt;
        unsigned char bytes[4];
        std::memcpy(bytes, &word, 4);
        out.insert(out.end(), bytes, bytes + 4);
    }
    return out;
}

// How well a listening address takes a connection to 127.0.0.1, the kernel's order: the address
// itself before the wildcard. 0: it does not (an IPv6 socket set to IPv6 only takes no IPv4
// connection, [::] included).
int reach(const std::vector<unsigned char>& a, bool v6only = false) {
    if (v6only && a.size() == 16) return 0;
    static const unsigned char LOOP4[4] = {127, 0, 0, 1};
    static const unsigned char MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (a.size() == 4)
        return std::memcmp(a.data(), LOOP4, 4) == 0 ? 4 : a == std::vector<unsigned char>(4, 0) ? 3 : 0;
    if (std::memcmp(a.data(), MAPPED, 12) == 0 && std::memcmp(a.data() + 12, LOOP4, 4) == 0) return 2;
    return a == std::vector<unsigned char>(16, 0) ? 1 : 0;
}

// One listening TCP socket.
struct Listening {
    std::vector<unsigned char> address;  // network order, 4 or 16 bytes
    int port = 0;
    Socket socket;
    bool v6only = false;  // IPV6_V6ONLY, as sock_diag tells it (the /proc tables do not)
};
using Listeners = std::vector<Listening>;

// The listening rows of one /proc/net/tcp{,6} text.
void rows_in(std::string_view table, Listeners& out) {
    std::size_t at = table.find('\n');  // past the heading
    while (at != std::string_view::npos && at < table.size()) {
        const auto end = std::min(table.find('\n', at + 1), table.size());
        const auto f = fields_of(table.substr(at + 1, end - at - 1));
        at = end;
        if (f.size() < 10 || f[3] != "0A") continue;  // LISTEN
        const auto colon = f[1].rfind(':');
        if (colon == std::string_view::npos) continue;
        Listening l;
        const auto bytes = address_bytes(f[1].substr(0, colon));
        if (!bytes) continue;
        l.address = *bytes;
        std::from_chars(f[1].data() + colon + 1, f[1].data() + f[1].size(), l.port, 16);
        std::from_chars(f[9].data(), f[9].data() + f[9].size(), l.socket.inode);
        std::from_chars(f[7].data(), f[7].data() + f[7].size(), l.socket.uid);
        if (l.socket.inode) out.push_back(std::move(l));
    }
}

// The kernel's listening TCP sockets of one address family over sock_diag: it lists only those,
// where /proc/net/tcp walks every bucket of the connection table (about 10 ms on a busy machine).
bool diag_listening(int family, Listeners& out) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return false;
    struct {
        nlmsghdr head;
        inet_diag_req_v2 req;
    } ask{};
    ask.head.nlmsg_len = sizeof ask;
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.req.sdiag_family = static_cast<std::uint8_t>(family);
    ask.req.sdiag_protocol = IPPROTO_TCP;
    ask.req.idiag_states = 1u << TCP_LISTEN;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool ok = ::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
              static_cast<ssize_t>(sizeof ask);
    static thread_local char buf[32768];
    for (bool done = !ok; !done;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        const auto size = static_cast<std::size_t>(n);
        for (std::size_t at = 0; at + sizeof(nlmsghdr) <= size;) {
            nlmsghdr head;
            std::memcpy(&head, buf + at, sizeof head);
            if (head.nlmsg_len < sizeof head || at + head.nlmsg_len > size) break;
            if (head.nlmsg_type == NLMSG_DONE || head.nlmsg_type == NLMSG_ERROR) {
                ok = head.nlmsg_type == NLMSG_DONE;
                done = true;
                break;
            }
            if (head.nlmsg_type == SOCK_DIAG_BY_FAMILY && head.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                inet_diag_msg m;
                std::memcpy(&m, buf + at + NLMSG_HDRLEN, sizeof m);
                Listening l;
                const auto* bytes = reinterpret_cast<const unsigned char*>(m.id.idiag_src);
                l.address.assign(bytes, bytes + (m.idiag_family == AF_INET ? 4 : 16));
                l.port = ntohs(m.id.idiag_sport);
                l.socket = {m.idiag_inode, static_cast<long>(m.idiag_uid)};
                // The attributes after the message: the kernel adds INET_DIAG_SKV6ONLY for IPv6.
                const std::size_t end = at + head.nlmsg_len;
                for (std::size_t a = at + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof m); a + sizeof(rtattr) <= end;) {
                    rtattr attr;
                    std::memcpy(&attr, buf + a, sizeof attr);
                    if (attr.rta_len < sizeof attr || a + attr.rta_len > end) break;
                    if (attr.rta_type == INET_DIAG_SKV6ONLY && attr.rta_len >= RTA_LENGTH(1))
                        l.v6only = static_cast<unsigned char>(buf[a + RTA_LENGTH(0)]) != 0;
                    a += RTA_ALIGN(attr.rta_len);
                }
                if (l.socket.inode) out.push_back(std::move(l));
            }
            at += NLMSG_ALIGN(head.nlmsg_len);
        }
    }
    ::close(fd);
    return ok;
}

// Every listening TCP socket: from sock_diag, else from the /proc/net tables; none when neither
// can be read.
std::optional<Listeners> listening_sockets() {
    Listeners out;
    if (diag_listening(AF_INET, out) && diag_listening(AF_INET6, out)) return out;
    out.clear();
    // Bounded: a machine with a million sockets is read in part, and the kernel lists the
    // listening sockets first.
    constexpr std::size_t CAP = 8u << 20;
    const auto tcp = read_proc("/proc/net/tcp", CAP);
    if (!tcp) return std::nullopt;
    rows_in(*tcp, out);
    if (const auto tcp6 = read_proc("/proc/net/tcp6", CAP)) rows_in(*tcp6, out);
    return out;
}

// The socket a connection to 127.0.0.1:`port` arrives at, by the kernel's order.
Socket reached(const Listeners& listeners, int port) {
    Socket best;
    int rank = 0;
    for (const auto& l : listeners) {
        if (l.port != port) continue;
        if (const int r = reach(l.address, l.v6only); r > rank) {
            best = l.socket;
            rank = r;
        }
    }
    return best;
}

std::mutex stand_in_mu;
std::multiset<int>& stand_ins() {
    static std::multiset<int> ports;
    return ports;
}

bool stands_in(int port) {
    std::lock_guard lock(stand_in_mu);
    return stand_ins().count(port) > 0;
}

}  // namespace

void stand_in(int port, bool on) {
    std::lock_guard lock(stand_in_mu);
    if (on) stand_ins().insert(port);
    else if (auto it = stand_ins().find(port); it != stand_ins().end()) stand_ins().erase(it);
}

std::string_view word(Whose w) {
    switch (w) {
        case Whose::OURS: return "ours";
        case Whose::OTHER: return "other";
        case Whose::NONE: break;
    }
    return "none";
}

Socket reached_socket(std::string_view tcp, std::string_view tcp6, int port) {
    Listeners rows;
    rows_in(tcp, rows);
    rows_in(tcp6, rows);
    return reached(rows, port);
}

namespace {

std::string socket_link(const Socket& s) { return "socket:[" + std::to_string(s.inode) + "]"; }

// `pid` has a descriptor of the socket whose link text is `want`.
bool holds(long pid, const std::string& want) {
    const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(fd_dir.c_str());
    if (!d) return false;
    char target[64];
    bool found = false;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string link = fd_dir + "/" + e->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (want == target) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

long holder_of(const Socket& s) {
    if (!s.inode) return 0;
    // Another user's descriptors cannot be read: no scan for nothing.
    if (::geteuid() != 0 && s.uid != static_cast<long>(::geteuid())) return 0;
    const std::string want = socket_link(s);
    long found = 0;
    each_process([&](long pid) {
        if (holds(pid, want)) found = pid;
        return found != 0;
    });
    return found;
}

// Calls `f` on `root` and each process below it (a launcher's Java, its own children) until one
// answers true; whether one did. Only that tree is read, never every process.
template <class F>
bool any_in_family(long root, F&& f) {
    std::vector<long> todo{root};
    // A server's tree is a few processes deep; the bound keeps a fork bomb from making it a walk.
    for (int seen = 0; !todo.empty() && seen < 256; ++seen) {
        const long pid = todo.back();
        todo.pop_back();
        if (f(pid)) return true;
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        DIR* d = ::opendir(tasks.c_str());
        if (!d) continue;
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const auto children = read_proc((tasks + "/" + e->d_name + "/children").c_str(), 65536);
            if (!children) continue;
            // Ids apart by blanks.
            for (const char* at = children->c_str();;) {
                char* end = nullptr;
                const long child = std::strtol(at, &end, 10);
                if (end == at) break;
                if (child > 0) todo.push_back(child);
                at = end;
            }
        }
        ::closedir(d);
    }
    return false;
}

// `root` or a process below it holds the socket.
bool family_holds(long root, const Socket& s) {
    const std::string want = socket_link(s);
    return any_in_family(root, [&](long pid) { return holds(pid, want); });
}

// `root` or a process below it is in its exit: its descriptors may be gone while the kernel still
// lists its listeners.
bool family_ending(long root) {
    return any_in_family(root, [](long pid) { return platform::pid_ending(static_cast<pid_t>(pid)); });
}

}  // namespace

bool port_open(int port, const std::string& host, double timeout) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (port < 0 || port > 65535 || ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return false;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        const int ms = static_cast<int>(timeout * 1000.0);
        if (::poll(&p, 1, ms < 0 ? 0 : ms) == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
    }
    ::close(fd);
    return ok;
}

bool pid_alive(long pid) {
    if (pid <= 0 || pid > INT_MAX) return false;
    const auto p = static_cast<pid_t>(pid);
    if (!platform::pid_running(p)) return false;
    const auto program = platform::pid_program(p);
    if (!program) return true;
    return py_lower(program->filename().string()).rfind("java", 0) == 0;
}

ServerPid pid_is_server(long pid, const fs::path& dir) {
    if (!pid_alive(pid)) return ServerPid::NO;
    const auto p = static_cast<pid_t>(pid);
    if (!platform::pid_program(p)) return ServerPid::UNKNOWN;
    struct stat cwd {}, want {};
    if (::stat(("/proc/" + std::to_string(pid) + "/cwd").c_str(), &cwd) != 0) return ServerPid::UNKNOWN;
    if (::stat(dir.c_str(), &want) != 0) return ServerPid::NO;
    return cwd.st_dev == want.st_dev && cwd.st_ino == want.st_ino ? ServerPid::YES : ServerPid::NO;
}

bool held(int port) {
    if (port <= 0) return false;
    const auto listeners = listening_sockets();
    return listeners ? reached(*listeners, port).inode != 0 : port_open(port);
}

long listener_of(int port) {
    const auto listeners = listening_sockets();
    return listeners ? holder_of(reached(*listeners, port)) : 0;
}

namespace {

bool java_in(long pid, const struct stat& want) {
    struct stat cwd {};
    if (::stat(("/proc/" + std::to_string(pid) + "/cwd").c_str(), &cwd) != 0) return false;
    return cwd.st_dev == want.st_dev && cwd.st_ino == want.st_ino && is_java(pid);
}

// The process a thread id belongs to (itself for a process), 0 when it is gone.
long process_of(long tid) {
    const auto status = read_proc(("/proc/" + std::to_string(tid) + "/status").c_str(), 4096);
    if (!status) return 0;
    const auto at = status->find("\nTgid:");
    return at == std::string::npos ? 0 : std::strtol(status->c_str() + at + 6, nullptr, 10);
}

long pid_max() {
    static const long max = [] {
        const auto text = read_proc("/proc/sys/kernel/pid_max", 64);
        const long n = text ? std::strtol(text->c_str(), nullptr, 10) : 0;
        return n > 0 ? n : 4194304L;
    }();
    return max;
}

// Ids handed out since the last look beyond which walking every process is cheaper.
constexpr long NEW_IDS_MAX = 4096;

// A Java process working in `dir` among the ids the machine handed out after `after` up to `upto`
// (ids go round at pid_max): a server started there since, or one that was exec'd there and has
// started its threads since. None when there are too many ids to look at (walk every process then).
std::optional<long> java_started_in(const fs::path& dir, long after, long upto) {
    const long count = upto >= after ? upto - after : pid_max() - after + upto;
    if (count > NEW_IDS_MAX || after <= 0 || upto <= 0) return std::nullopt;
    struct stat want {};
    if (::stat(dir.c_str(), &want) != 0) return 0;
    for (long i = 1; i <= count; ++i) {
        long id = after + i;
        if (id > pid_max()) id -= pid_max();
        // A thread's id opens its process's files too: the process is what counts.
        if (java_in(id, want)) return process_of(id);
    }
    return 0;
}

}  // namespace

long java_working_in(const fs::path& dir) {
    struct stat want {};
    if (::stat(dir.c_str(), &want) != 0) return 0;
    long found = 0;
    each_process([&](long pid) {
        if (!java_in(pid, want)) return false;
        found = pid;
        return true;
    });
    return found;
}

// ---- the pid file ------------------------------------------------------------------------------

PidRecord PidRecord::number_only(long pid) {
    PidRecord r;
    r.pid_ = pid > 0 ? pid : 0;
    return r;
}

PidRecord::Same PidRecord::same() const {
    if (pid_ <= 0 || pid_ > INT_MAX) return Same::NO;
    const auto start = platform::pid_start_time(static_cast<pid_t>(pid_));
    if (!start) return Same::NO;
    if (!identified()) return Same::UNKNOWN;
    return *start == start_ && boot_ == boot_id() ? Same::YES : Same::NO;
}

std::string PidRecord::text() const {
    std::string out = std::to_string(pid_);
    if (identified()) out += "\nstart " + std::to_string(start_) + "\nboot " + boot_ + "\n";
    return out;
}

PidRecord record_of(long pid) {
    PidRecord r = PidRecord::number_only(pid);
    if (r.pid_ > INT_MAX) return {};
    const auto start = platform::pid_start_time(static_cast<pid_t>(r.pid_));
    if (start && !boot_id().empty()) {
        r.start_ = *start;
        r.boot_ = boot_id();
    }
    return r;
}

namespace {

std::optional<unsigned long long> whole_number(std::string_view text) {
    unsigned long long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return n;
}

}  // namespace

PidRecord read_pid_file(const fs::path& file) {
    // Never through a link, never blocking on a FIFO or a device put there: those name nothing.
    std::string text;
    try {
        text = read_own_file(file, SMALL_FILE_MB);
    } catch (const fs::filesystem_error&) {
        return {};
    }
    const std::vector<std::string> lines = split_lines(text);
    if (lines.empty()) return {};
    const auto pid = whole_number(py_strip(lines[0]));
    if (!pid || *pid > static_cast<unsigned long long>(INT_MAX)) return {};
    PidRecord r = PidRecord::number_only(static_cast<long>(*pid));
    // "start N" and "boot ID" below the number; a file without both (or with a malformed one) is
    // the number alone, judged as an older version's file.
    std::optional<unsigned long long> start;
    std::string boot;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string line = py_strip(lines[i]);
        if (line.rfind("start ", 0) == 0) start = whole_number(py_strip(line.substr(6)));
        else if (line.rfind("boot ", 0) == 0) boot = py_strip(line.substr(5));
    }
    if (start && *start != 0 && !boot.empty()) {
        r.start_ = *start;
        r.boot_ = boot;
    }
    return r;
}

void write_pid_file(const fs::path& file, long pid) { write_atomic(file, record_of(pid).text()); }

// ---- the look -----------------------------------------------------------------------------------

namespace {

// Whether the pid file's process, whose program or descriptors may already be gone, can be the
// folder's server letting go: the file recorded that very process, or (a number-only file) it is
// ending and nothing shows it to be another folder's or another program's.
bool file_process_letting_go(const Probe& probe) {
    const PidRecord::Same same = probe.file.same();
    if (same == PidRecord::Same::NO) return false;
    if (pid_is_server(probe.file.pid(), probe.dir) == ServerPid::NO) return false;
    return same == PidRecord::Same::YES || platform::pid_ending(static_cast<pid_t>(probe.file.pid()));
}

// Another program's server on `port`, held by `holder` (0: unreadable), named by where it works.
Verdict other_on(int port, long holder) {
    Verdict v;
    v.whose = Whose::OTHER;
    v.port = port;
    v.pid = holder;
    if (holder > 0)
        if (auto cwd = platform::pid_cwd(static_cast<pid_t>(holder))) v.holder = *cwd;
    return v;
}

// A port of the probe held by another program beside the folder's server `pid`: a listener that
// neither `pid` nor a process below it holds, nor a Java server of the folder (Paper opens its RCON
// port last, and a program that takes it meanwhile is no part of the server). Where the socket
// table cannot be read nothing can be told apart and none is; while `pid` is ending (its
// descriptors go before its sockets) only a listener whose holder can be seen is.
std::optional<Verdict> taken_beside(const Probe& probe, long pid) {
    const auto listeners = listening_sockets();
    if (!listeners) return std::nullopt;
    for (const int port : probe.ports) {
        if (port <= 0) continue;
        const Socket socket = reached(*listeners, port);
        if (socket.inode == 0 || stands_in(port) || family_holds(pid, socket)) continue;
        const long holder = holder_of(socket);
        if (holder == pid || (holder > 0 && pid_is_server(holder, probe.dir) == ServerPid::YES))
            continue;
        // A listener whose holder cannot be seen (another user's, another PID namespace's, a
        // process hidden by hidepid) is never the server's: the server is seen holding its own.
        // Only while a process of the server's own tree is in its exit is such a listener one it is
        // letting go of (a killed server drops its descriptors before the kernel drops its
        // listeners): nothing to tell apart then.
        if (holder == 0 && family_ending(pid)) continue;
        return other_on(port, holder);
    }
    return std::nullopt;
}

}  // namespace

Verdict look(const Probe& probe) {
    Verdict v;
    if (probe.own_pid > 0 && platform::pid_running(static_cast<pid_t>(probe.own_pid))) {
        if (auto taken = taken_beside(probe, probe.own_pid)) return *taken;
        v.whose = Whose::OURS;
        v.pid = probe.own_pid;
        return v;
    }
    const long file_pid = probe.file.pid();
    if (file_pid > 0) {
        // Only a positive YES counts: a process whose program or folder cannot be read (a root
        // process after a reboot gave its number away) is no proof, and neither is a process that
        // started at another time than the one the file recorded, whatever it is.
        if (probe.file.same() != PidRecord::Same::NO &&
            pid_is_server(file_pid, probe.dir) == ServerPid::YES) {
            if (auto taken = taken_beside(probe, file_pid)) return *taken;
            v.whose = Whose::OURS;
            v.pid = file_pid;
            return v;
        }
        v.stale_pid = true;
    }
    // Which socket a connection to 127.0.0.1 reaches, from the kernel's table: a listener that
    // accepts nothing (its queue full) holds the port as surely as one that answers, and a look
    // never waits on it. Only where the tables cannot be read is the port probed.
    const auto listeners = listening_sockets();
    for (const int port : probe.ports) {
        if (port <= 0) continue;
        const Socket socket = listeners ? reached(*listeners, port) : Socket{};
        if (listeners ? socket.inode == 0 : !port_open(port)) continue;
        if (stands_in(port)) {
            v.whose = Whose::OURS;
            v.pid = ::getpid();
            return v;
        }
        const long pid = listeners ? holder_of(socket) : listener_of(port);
        // A server of this folder started by hand (or by an earlier run that lost its pid file);
        // or the pid file's own process that is ending: it lets go of its memory (its program can
        // no longer be read) before its ports.
        if (pid > 0 && ((pid == file_pid && file_process_letting_go(probe)) ||
                        pid_is_server(pid, probe.dir) == ServerPid::YES)) {
            // Its other port may be another program's all the same.
            if (auto taken = taken_beside(probe, pid)) return *taken;
            v.whose = Whose::OURS;
            v.pid = pid;
            return v;
        }
        // The pid file's process in its exit has given up its descriptors (or its first thread,
        // whose descriptor table /proc shows, has ended) a moment before the kernel closes its
        // sockets: the listener can no longer be found, and it is still that server letting go.
        if (pid == 0 && file_pid > 0 && platform::pid_ending(static_cast<pid_t>(file_pid)) &&
            file_process_letting_go(probe)) {
            v.whose = Whose::OURS;
            v.pid = file_pid;
            return v;
        }
        return other_on(port, pid);
    }
    // Nothing answers yet: a server started by hand in the folder may still be loading.
    if (const long pid = java_working_in(probe.dir)) {
        v.whose = Whose::OURS;
        v.pid = pid;
    }
    return v;
}

// ---- the kept verdict ---------------------------------------------------------------------------

namespace {

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A start time no process has: a process named by the verdict that was gone by the time its start
// was read makes the next check look again.
constexpr unsigned long long UNREAD = ~0ull;

using Starts = std::vector<std::pair<long, unsigned long long>>;

// The start time of each of `pids` (each once, in their order), `gone` for one that is not there;
// one already read in `before` is taken from there.
Starts starts_of(std::initializer_list<long> pids, unsigned long long gone, const Starts& before = {}) {
    Starts out;
    const auto read = [](const Starts& list, long pid) {
        return std::ranges::find(list, pid, &Starts::value_type::first);
    };
    for (const long pid : pids) {
        if (pid <= 0 || pid > INT_MAX || read(out, pid) != out.end()) continue;
        if (const auto it = read(before, pid); it != before.end()) {
            out.push_back(*it);
        } else {
            const auto start = platform::pid_start_time(static_cast<pid_t>(pid));
            out.emplace_back(pid, start ? *start : gone);
        }
    }
    return out;
}

}  // namespace

Keeper::Keeper(ProbeFn probe, LookFn look) : probe_(std::move(probe)), look_(std::move(look)) {}

Keeper::~Keeper() {
    {
        std::lock_guard lock(mu_);
        ending_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

Keeper::Footing Keeper::footing(const Probe& probe, const Verdict& v) const {
    Footing f;
    f.probe = probe;
    if (const auto listeners = listening_sockets()) {
        for (const int port : probe.ports) f.sockets.push_back(reached(*listeners, port).inode);
    } else {
        f.readable = false;
    }
    for (const int port : probe.ports) f.stand_ins.push_back(port > 0 && stands_in(port));
    f.processes = starts_of({probe.own_pid, probe.file.pid(), v.pid}, 0);
    f.newest = newest_process();
    return f;
}

Verdict Keeper::check(bool on_thread) {
    const Probe probe = probe_();
    Verdict kept;
    Footing was;
    bool looked = false;
    double looked_at = 0;
    {
        std::lock_guard lock(mu_);
        kept = verdict_;
        was = footing_;
        looked = looked_;
        looked_at = looked_at_;
    }
    Footing now = footing(probe, kept);
    if (looked && now.readable) {
        const long newest = now.newest;
        now.newest = was.newest;
        if (now == was) {
            // Only new processes on the machine: they matter where one loading in the folder could
            // make the verdict, or take up a listener whose holder could not be found. For the
            // window they are looked at at most every RELOOK_S. Only the new ids are looked at
            // (their number, not the machine's processes, is the cost), unless there are many.
            if (newest == was.newest || (kept.whose != Whose::NONE && kept.pid != 0)) return kept;
            if (on_thread && now_s() - looked_at < RELOOK_S) return kept;
            if (kept.whose == Whose::NONE) {
                if (const auto found = java_started_in(probe.dir, was.newest, newest); found && *found == 0) {
                    std::lock_guard lock(mu_);
                    if (footing_ == was) {
                        footing_.newest = newest;
                        looked_at_ = now_s();
                    }
                    return kept;
                }
            }
        }
        now.newest = newest;
    }
    // Read before the look: what changes during it shows at the next check.
    const Verdict v = look_(probe);
    // The processes of the probe and of this verdict, as footing() will read them at the next check;
    // one of this verdict's that is gone already makes that check look again.
    now.processes = starts_of({probe.own_pid, probe.file.pid(), v.pid}, UNREAD, now.processes);
    std::lock_guard lock(mu_);
    verdict_ = v;
    footing_ = std::move(now);
    looked_ = true;
    looked_at_ = now_s();
    return v;
}

Verdict Keeper::kept() {
    std::lock_guard lock(mu_);
    if (!wanted_ && now_s() - checked_at_ >= CHECK_S) {
        wanted_ = true;
        if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
        cv_.notify_one();
    }
    return looked_ ? verdict_ : Verdict{};
}

Verdict Keeper::fresh() { return check(false); }

void Keeper::serve() {
    log::set_thread_name("ownership");
    std::string failed;  // the last failure said
    std::unique_lock lock(mu_);
    for (;;) {
        cv_.wait(lock, [this] { return wanted_ || ending_; });
        if (ending_) return;
        lock.unlock();
        try {
            check(true);
            failed.clear();
        } catch (const std::exception& e) {
            // Nothing is kept from a look that failed (a server.properties with a port that is no
            // number): the next ask tries again, and the same failure is said once.
            if (e.what() != failed)
                look_log().warning("Could not tell whose server runs: %s", std::string(e.what()));
            failed = e.what();
        }
        lock.lock();
        wanted_ = false;
        checked_at_ = now_s();
    }
}

std::string folder_name(const fs::path& dir) {
    const fs::path clean = fs::weakly_canonical(dir);
    const fs::path root = fs::weakly_canonical(ROOT());
    const fs::path inside = clean.lexically_relative(root);
    if (inside.empty() || *inside.begin() == ".." || inside == ".") return clean.string();
    const std::string name = inside.string();
    const std::string shown = name + char(fs::path::preferred_separator);
    static const std::pair<const char*, const char*> MODES[] = {
        {"server", "Survival server"},
        {"blocks_server", "Block Destruction server"},
        {"replace_server", "Chunk Replacement server"},
        {"parkour_server", "Parkour server"},
        {"genserver", "world generator"},
    };
    for (const auto& [folder, what] : MODES)
        if (name == folder) return "Velmora's " + std::string(what) + " (" + shown + ")";
    return "Velmora's server in " + shown;
}

namespace {

// The parent of `pid`, 0 when it cannot be read: the field after the state, after the program's
// name in brackets (which may hold anything, brackets too).
long holder_parent_of(long pid) {
    const auto stat = read_proc(("/proc/" + std::to_string(pid) + "/stat").c_str(), 4096);
    if (!stat) return 0;
    const auto close = stat->rfind(')');
    if (close == std::string::npos || close + 4 > stat->size()) return 0;
    return std::strtol(stat->c_str() + close + 4, nullptr, 10);
}

// `pid` is the folder's own server (a Java process working in `dir`) or a process below one.
bool holder_in_server(long pid, const fs::path& dir) {
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
        if (pid_is_server(pid, dir) == ServerPid::YES) return true;
        pid = holder_parent_of(pid);
    }
    return false;
}

// `path` is `folder` or lies inside it (both absolute, without links).
bool holder_inside(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

std::optional<std::string> holder_link_text(const std::string& link) {
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) return std::nullopt;
    return std::string(target, static_cast<std::size_t>(n));
}

}  // namespace

std::optional<FolderHolder> folder_holder(const std::vector<fs::path>& folders, const fs::path& server_dir) {
    std::vector<std::string> wanted;
    for (const auto& f : folders) {
        std::error_code ec;
        const fs::path real = fs::canonical(f, ec);
        if (!ec) wanted.push_back(real.string());
    }
    if (wanted.empty()) return std::nullopt;
    const auto hit = [&](const std::string& path) {
        return std::any_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return holder_inside(path, w); });
    };
    const long self = ::getpid();
    const uid_t uid = ::geteuid();
    std::optional<FolderHolder> found;
    each_process([&](long pid) {
        if (pid == self) return false;
        struct stat owner {};
        const std::string base = "/proc/" + std::to_string(pid);
        if (::stat(base.c_str(), &owner) != 0 || owner.st_uid != uid) return false;
        std::optional<std::string> what;
        bool works_in = false;
        if (auto cwd = holder_link_text(base + "/cwd"); cwd && hit(*cwd)) {
            what = cwd;
            works_in = true;
        }
        if (!what) {
            const std::string fd_dir = base + "/fd";
            if (DIR* d = ::opendir(fd_dir.c_str())) {
                while (const dirent* e = ::readdir(d)) {
                    if (e->d_name[0] == '.') continue;
                    auto target = holder_link_text(fd_dir + "/" + e->d_name);
                    if (target && target->front() == '/' && hit(*target)) {
                        what = target;
                        break;
                    }
                }
                ::closedir(d);
            }
        }
        if (!what) return false;
        // The own server and what it started are stopped first or played on, never waited for.
        if (holder_in_server(pid, server_dir)) return false;
        FolderHolder h;
        h.pid = pid;
        if (const auto program = platform::pid_program(static_cast<pid_t>(pid))) h.program = program->filename().string();
        h.what = *what;
        h.works_in = works_in;
        found = h;
        return true;
    });
    return found;
}

bool open_anywhere(const fs::path& file) {
    struct stat want {};
    if (::lstat(file.c_str(), &want) != 0) return false;
    bool found = false;
    each_process([&](long pid) {
        const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
        DIR* d = ::opendir(fd_dir.c_str());
        if (!d) return false;
        while (const dirent* e = ::readdir(d)) {
            struct stat st {};
            if (e->d_name[0] != '.' && ::stat((fd_dir + "/" + e->d_name).c_str(), &st) == 0 &&
                st.st_ino == want.st_ino && st.st_dev == want.st_dev) {
                found = true;
                break;
            }
        }
        ::closedir(d);
        return found;
    });
    return found;
}

}  // namespace ostrel::ownership
