#pragma once

// Whose is the game server of one server folder: the one answer that every start, stop, wait,
// kill, plugin refresh, close, connection and dashboard text of a Paper server, a mode's server or
// the world generator asks. No Asio here: window code includes this header.
//
// What a verdict guarantees:
// - OURS only for a live process that is the one this program started for the folder, or a Java
//   process whose working folder is the folder (the pid file's, the one that listens on the
//   folder's ports, or one started there by hand and still loading), and for the pid file's
//   process while it ends and its ports still answer. A port that answers is never proof on its own.
// - A pid number is no identity: the pid file records, with the number, when that process started
//   and in which boot. A process under the number that started at another time is another
//   process, whatever it holds. A file with the number alone (written by an older version) is taken
//   for its process only while that process can be shown to be the folder's server.
// - A pid file whose process cannot be shown to be the folder's server (gone, another program,
//   another folder, or a program or folder this user cannot read, a root process say) is stale:
//   it makes nothing ours, and the verdict says so (its caller notes it once and goes on).
// - OTHER: something listens where a connection to 127.0.0.1 on one of the folder's ports arrives
//   (that address, 0.0.0.0 or [::]; never another local address) and is not ours. The verdict
//   names the port and, where the listener's working folder can be read, that folder. Such a
//   server is never played on, stopped, waited for, ended or reported as stopped or starting.
// - NONE: nothing of the folder runs and nothing answers on its ports.
//
// A look reads the kernel's table of listening sockets and, where one of the folder's ports is
// held or nothing is, every process in /proc: it blocks, and its cost grows with the processes of
// the machine. Keeper keeps the verdict and looks again only when what it rests on changes.
//
//   const auto v = ownership::look(server_ports::probe(dir, own_pid, pid_file, ports));
//   if (v.whose == ownership::Whose::OTHER) log.warning("%s", server_ports::taken_text(v, dir, *ports));

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ostrel::ownership {

enum class Whose { NONE, OURS, OTHER };

// "none", "ours", "other": the words the snapshot carries.
std::string_view word(Whose w);

struct Verdict {
    Whose whose = Whose::NONE;
    long pid = 0;                  // OURS: the server's process; OTHER: the listener's, 0 when unreadable
    int port = 0;                  // OTHER: the port that answers
    std::filesystem::path holder;  // OTHER: the listener's working folder, empty when unreadable
    bool stale_pid = false;        // the pid file names a process that is not the folder's server
    explicit operator bool() const { return whose == Whose::OURS; }
};

// What a pid file says: the number, and what tells its process from a later one given the same
// number. Built from a live process (record_of) or read from a file (read_pid_file), never from a
// bare number by accident.
class PidRecord {
public:
    PidRecord() = default;
    // A record of the number alone: what an older version wrote.
    static PidRecord number_only(long pid);
    long pid() const { return pid_; }
    // The start time and boot were recorded (false for an older file).
    bool identified() const { return start_ != 0 && !boot_.empty(); }
    // The record's process runs under its number: YES where the start and boot match, NO where they
    // differ or nothing runs under it, UNKNOWN for a number-only record of a live process.
    enum class Same { NO, YES, UNKNOWN };
    Same same() const;
    std::string text() const;  // the file's bytes
    bool operator==(const PidRecord&) const = default;

private:
    friend PidRecord record_of(long pid);
    friend PidRecord read_pid_file(const std::filesystem::path& file);
    long pid_ = 0;
    unsigned long long start_ = 0;  // clock ticks after the boot
    std::string boot_;              // /proc/sys/kernel/random/boot_id
};

// The record of the live process `pid` (number only when its start cannot be read).
PidRecord record_of(long pid);
// The record in a pid file: the empty record for a missing, unreadable or malformed file (a first
// line that is no number); a file with the number alone (an older version's) is number_only.
PidRecord read_pid_file(const std::filesystem::path& file);
// Writes record_of(pid) to `file` (the number on its first line, the start and boot below it).
// Throws std::filesystem::filesystem_error, the file left as it was.
void write_pid_file(const std::filesystem::path& file, long pid);

struct Probe {
    std::filesystem::path dir;  // the server folder
    long own_pid = 0;           // the live process this object started for it, 0 for none
    PidRecord file;             // what its pid file says, empty for none
    std::vector<int> ports;     // the folder's ports (game, RCON); none: only processes count
    bool operator==(const Probe&) const = default;
};

Verdict look(const Probe& probe);

// Keeps one folder's verdict so that asking costs nothing, and looks again only when what the
// verdict rests on has changed: the probe (its pid file, its ports), the listening socket on each
// port, the processes the probe and the verdict name (one that ends, or a new one under the
// number), and, for a verdict that a process loading in the folder could change, a new process on
// the machine. Each of these is read from a few small /proc files, never by walking /proc.
//
// - kept(): the last verdict at once, never blocking (for the state poll and the window); it asks
//   the keeper's own thread to check, at most every CHECK_S. New processes on the machine alone
//   are looked at at most every RELOOK_S, and only the ids handed out since (their number, not
//   the machine's processes, is the cost). NONE until the first look has ended.
// - fresh(): checked now on the calling thread, and looked at again on any change: what a start,
//   a stop or a connection acts on. Blocks like look() when something changed.
// `probe` builds the look's input (a pid-file read, the folder's ports) and `look` makes the look
// (ownership::look with the caller's notes); both run on the caller's thread for fresh() and on the
// keeper's for kept(), and must be safe to run on either. The thread starts at the first kept() and
// ends with the keeper (after the look in progress).
class Keeper {
public:
    static constexpr double CHECK_S = 0.25;
    static constexpr double RELOOK_S = 5.0;
    using ProbeFn = std::function<Probe()>;
    using LookFn = std::function<Verdict(const Probe&)>;
    explicit Keeper(ProbeFn probe, LookFn look = ownership::look);
    ~Keeper();
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;

    Verdict kept();
    Verdict fresh();

    // What a verdict rests on (see above), read without walking /proc.
    struct Footing {
        Probe probe;
        std::vector<unsigned long> sockets;  // per port: the listening socket's inode, 0 for none
        std::vector<int> stand_ins;          // per port: the simulated server stands in there
        // pid, start time (0: gone; all ones: gone by the time it was read after the look)
        std::vector<std::pair<long, unsigned long long>> processes;
        long newest = 0;       // the newest process on the machine
        bool readable = true;  // false: the socket table cannot be read, so every check looks
        bool operator==(const Footing&) const = default;
    };

private:
    Footing footing(const Probe& probe, const Verdict& v) const;
    Verdict check(bool on_thread);
    void serve();

    ProbeFn probe_;
    LookFn look_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool looked_ = false;  // a verdict is kept
    Verdict verdict_;
    Footing footing_;
    double looked_at_ = 0;  // monotonic seconds of the kept look, or of the last look at new ids
    double checked_at_ = -1e9;
    bool wanted_ = false;
    bool ending_ = false;
    std::thread thread_;
};

// The simulated game server (sim/MockPaperServer) inside this process stands for the Java server of
// whichever folder names `port`: it says so here while it listens there, and look() takes it for
// that folder's own. Nothing else registers.
void stand_in(int port, bool on);

// The socket that takes a connection to 127.0.0.1:`port`, from the texts of /proc/net/tcp and
// /proc/net/tcp6: one listening on 127.0.0.1, else on 0.0.0.0, else on ::ffff:127.0.0.1 or [::]. A
// listener on another local address (127.0.0.2, a LAN address, ::1) is none.
struct Socket {
    unsigned long inode = 0;  // 0: none
    long uid = -1;
};
Socket reached_socket(std::string_view tcp, std::string_view tcp6, int port);

// Something listens where a connection to 127.0.0.1:`port` arrives (the socket table; a probe
// where it cannot be read). Cheap: no walk of the processes.
bool held(int port);

// The process that holds the socket a connection to 127.0.0.1:`port` arrives at, 0 when there is
// none or it cannot be read (another user's).
long listener_of(int port);

// A Java process whose working folder is `dir`, 0 for none.
long java_working_in(const std::filesystem::path& dir);

// ---- the primitives of the look, which the server objects use too ------------------------------

// True when something accepts a TCP connection on host:port within the time-out. The host is a
// numeric address (no name look-up); every failure is false.
bool port_open(int port, const std::string& host = "127.0.0.1", double timeout = 0.3);

// True when the process runs and its program's file name begins with "java" (any letter case),
// or its program cannot be read. 0 and negative ids: false, without a look.
bool pid_alive(long pid);

enum class ServerPid { NO, YES, UNKNOWN };

// Whether `pid` is this folder's server: pid_alive holds and its working folder is `dir`
// (compared as device and inode, so links in a path do not matter). UNKNOWN for a live process
// whose program or working folder cannot be read.
ServerPid pid_is_server(long pid, const std::filesystem::path& dir);

// How the texts name a server folder: "Velmora's Survival server (server/)" for one of the
// program's own folders, else its full path.
std::string folder_name(const std::filesystem::path& dir);

// A process of this user that holds a world: it has a file under one of `folders` open, or works
// inside one of them. This process is none, nor a server of `server_dir` (a Java process working
// there: the folder's own, stopped first or played on) and the processes below it. Standing in the
// server folder above the worlds holds none. Walks /proc: it blocks, like look().
struct FolderHolder {
    long pid = 0;
    std::string program;         // its program's file name, empty when unreadable
    std::filesystem::path what;  // the open file, or the folder it works in
    bool works_in = false;       // `what` is its working folder
};
std::optional<FolderHolder> folder_holder(const std::vector<std::filesystem::path>& folders,
                                         const std::filesystem::path& server_dir);

// Whether any process this one can look into has `file` open (a download in progress keeps its
// part open until its rename). Walks /proc: it blocks, like look().
bool open_anywhere(const std::filesystem::path& file);

}  // namespace ostrel::ownership
