#include "ostrel/server/ownership.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <set>
#include <fstream>
#include <sstream>

#include "ostrel/platform/process.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::ownership {
namespace fs = std::filesystem;
namespace {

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

// The socket inode that listens on `port` in one /proc/net table, with the uid that owns it.
struct Socket {
    unsigned long inode = 0;
    long uid = -1;
};

Socket listening_socket(const char* table, int port) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        long uid = -1;
        std::string timeout;
        unsigned long inode = 0;
        if (!(f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (state != "0A") continue;  // LISTEN
        const auto colon = local.rfind(':');
        if (colon == std::string::npos) continue;
        if (std::strtol(local.c_str() + colon + 1, nullptr, 16) != port) continue;
        return {inode, uid};
    }
    return {};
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

long listener_of(int port) {
    Socket s = listening_socket("/proc/net/tcp", port);
    if (!s.inode) s = listening_socket("/proc/net/tcp6", port);
    if (!s.inode) return 0;
    // Another user's descriptors cannot be read: no scan for nothing.
    if (::geteuid() != 0 && s.uid != static_cast<long>(::geteuid())) return 0;
    const std::string want = "socket:[" + std::to_string(s.inode) + "]";
    long found = 0;
    each_process([&](long pid) {
        const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
        DIR* d = ::opendir(fd_dir.c_str());
        if (!d) return false;
        char target[64];
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string link = fd_dir + "/" + e->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = '\0';
            if (want == target) {
                found = pid;
                break;
            }
        }
        ::closedir(d);
        return found != 0;
    });
    return found;
}

long java_working_in(const fs::path& dir) {
    struct stat want {};
    if (::stat(dir.c_str(), &want) != 0) return 0;
    long found = 0;
    each_process([&](long pid) {
        struct stat cwd {};
        if (::stat(("/proc/" + std::to_string(pid) + "/cwd").c_str(), &cwd) != 0) return false;
        if (cwd.st_dev != want.st_dev || cwd.st_ino != want.st_ino || !is_java(pid)) return false;
        found = pid;
        return true;
    });
    return found;
}

Verdict look(const Probe& probe) {
    Verdict v;
    if (probe.own_pid > 0 && platform::pid_running(static_cast<pid_t>(probe.own_pid))) {
        v.whose = Whose::OURS;
        v.pid = probe.own_pid;
        return v;
    }
    if (probe.file_pid > 0) {
        // Only a positive YES counts: a process whose program or folder cannot be read (a root
        // process after a reboot gave its number away) is no proof.
        if (server_proc::pid_is_server(probe.file_pid, probe.dir) == server_proc::ServerPid::YES) {
            v.whose = Whose::OURS;
            v.pid = probe.file_pid;
            return v;
        }
        v.stale_pid = true;
    }
    for (const int port : probe.ports) {
        if (port <= 0 || !server_proc::port_open(port)) continue;
        if (stands_in(port)) {
            v.whose = Whose::OURS;
            v.pid = ::getpid();
            return v;
        }
        const long pid = listener_of(port);
        // A server of this folder started by hand (or by an earlier run that lost its pid file);
        // or the pid file's own process that is ending: it lets go of its memory (its program can
        // no longer be read) before its ports.
        if (pid > 0 && (pid == probe.file_pid ||
                        server_proc::pid_is_server(pid, probe.dir) == server_proc::ServerPid::YES)) {
            v.whose = Whose::OURS;
            v.pid = pid;
            return v;
        }
        // The pid file's process in its exit has given up its descriptors (or its first thread,
        // whose descriptor table /proc shows, has ended) a moment before the kernel closes its
        // sockets: the listener can no longer be found, and it is still that server letting go.
        if (pid == 0 && probe.file_pid > 0 && platform::pid_ending(static_cast<pid_t>(probe.file_pid))) {
            v.whose = Whose::OURS;
            v.pid = probe.file_pid;
            return v;
        }
        v.whose = Whose::OTHER;
        v.port = port;
        v.pid = pid;
        if (pid > 0)
            if (auto cwd = platform::pid_cwd(static_cast<pid_t>(pid))) v.holder = *cwd;
        return v;
    }
    // Nothing answers yet: a server started by hand in the folder may still be loading.
    if (const long pid = java_working_in(probe.dir)) {
        v.whose = Whose::OURS;
        v.pid = pid;
    }
    return v;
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

}  // namespace ostrel::ownership
