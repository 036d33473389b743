#pragma once

// The local Paper server of one folder: start, watch, stop and end it without ever running two
// copies, whoever started the first; the probes it trusts; the rules that keep the makers'
// plugin jar current in it; the Java it runs on. No Asio here: window code includes this header.
//
// Every call blocks (a start can wait 150 s for an old server to stop; the waits poll twice a
// second): keep them off the controller loop (run_blocking on the worker pool). What two windows
// of the program share is the folder's pid file and its two ports; the object remembers only the
// process it launched itself.
//
//   PaperServer srv(cfg);
//   log.info("%s", srv.start());          // "Starting the Minecraft server (server/, pid N); ..."
//   if (!srv.stop_and_wait(150)) ...       // then the forced kill

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/platform/process.hpp"
#include "ostrel/server/java_finder.hpp"
#include "ostrel/server/ownership.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/server/server_ports.hpp"
#include "ostrel/util/clock_fwd.hpp"

namespace ostrel::log {
class Logger;
}

namespace ostrel::server_proc {

using Json = nlohmann::ordered_json;

// ---- fixed values ------------------------------------------------------------------------------

inline constexpr int STALL_S = 180;     // the start guard's default stall time, seconds
inline constexpr int MAX_RESTARTS = 2;  // the start guard's limit of restarts
inline constexpr const char* PID_FILE = "ostrel_server.pid";
inline constexpr const char* LOGGER = "server";
// The log under LOGGER: the server's process, its folder and the mode setups that prepare one.
const log::Logger& logger();
// The Windows creation flag of every process this module starts; no effect here.
using platform::CREATE_NO_WINDOW;

// The program's own portable Java 21: runtime/java21 under ROOT.
std::filesystem::path JAVA_RUNTIME();

// ---- probes ------------------------------------------------------------------------------------

// The look's primitives (ownership.hpp), which the server object uses: port_open, pid_alive,
// pid_is_server.
using ownership::pid_alive;
using ownership::pid_is_server;
using ownership::port_open;
using ownership::ServerPid;

// The Java that runs the game servers: 21 or newer, 21 preferred, the own runtime first. The
// path of the chosen java, or none. `report`, when given, gets one line per candidate looked at.
// Blocks for as long as the search probes (up to 30 s per candidate).
std::optional<std::string> find_java(std::vector<std::string>* report = nullptr,
                                     const java_finder::Places& places = java_finder::linux_places());

// The major version of `java`, 0 when it is not a usable 64-bit runtime.
int java_major(const std::string& java);

// ---- plugin jars -------------------------------------------------------------------------------

using Version = std::vector<long long>;

// "1.16.0"; "none" for the empty version.
std::string version_text(const Version& v);

// The numbers of the first "version:" line of the jar's root plugin.yml, else of its
// paper-plugin.yml; empty when there is none, or the file is missing or not an archive. Throws
// std::runtime_error when a member cannot be decompressed or fails its check.
Version plugin_version(const std::filesystem::path& jar);

// What keeps `file` from starting a server through `java -jar`: a file that is no ZIP with a root
// META-INF/MANIFEST.MF ("Invalid or corrupt jarfile"), a manifest whose main section names no
// Main-Class ("no main manifest attribute"), or a Main-Class that is an installer's (it prints its
// own lines and ends at once).
enum class JarFault { none, not_a_file, not_an_archive, no_launcher, not_a_server };
JarFault jar_fault(const std::filesystem::path& file);

// The fault in the setup guide's words, to follow "paper.jar is not a Paper server (" or "The
// paper.jar there was ": "no Java archive", "a Java archive without a Main-Class, ...".
std::string jar_fault_text(JarFault fault);

// A start whose process ended before the game's own start lines (no "Starting minecraft server",
// no Paper bootstrap line): a jar that passes the check and is no server all the same (an
// installer, a tool). The first non-blank line it wrote to `log` since offset `from` ("" for none);
// nothing when its output shows the game starting, or the log cannot be read.
std::optional<std::string> ended_before_loading(const std::filesystem::path& log, std::uintmax_t from);
// The streamer's words for it: `jar` ("server/paper.jar") ended at once and may not be a Paper
// server, its first line quoted (cut to a length a row can hold).
std::string ended_at_once_text(const std::string& jar, const std::string& first_line);

// True when `file` is a regular file (or a link to one) that `java -jar` can start.
bool is_jar(const std::filesystem::path& file);

// True when the program's jar must replace the server's copy: its version is greater. A server
// copy that cannot be read counts as the empty version (one WARNING naming it).
bool plugin_outdated(const std::filesystem::path& server_copy, const std::filesystem::path& app_jar);

// plugin_version, with a jar that cannot be read counted as the empty version (one WARNING
// naming it).
Version readable_plugin_version(const std::filesystem::path& jar);

// ROOT/plugin/Felnor.jar: the makers' plugin as the installation provides it. Servers get their
// copy from it at their set-up, and a newer one when they start.
std::filesystem::path app_plugin_jar();

// Where the program's Felnor.jar is missing: that it is, and where it goes ("Felnor.jar is missing
// beside Velmora; put it in <ROOT>/plugin"); none where it is there.
std::optional<std::string> plugin_file_missing();

// Where the program's Felnor.jar is there but the plugins folder of `server_dir` has none: that, and
// how it gets there ("Felnor.jar is not in the server's plugins folder; copy it from <ROOT>/plugin
// into <server_dir>/plugins, then restart the Minecraft server"); none where the folder has one. A
// start only updates a copy that is installed (PaperServer::app_plugins), so no restart brings it.
std::optional<std::string> plugin_not_installed(const std::filesystem::path& server_dir);

// The advice that ends a text about the Felnor plugin missing or too old on a server: `restart` as
// given where the program's copy is there (a restart brings it), else plugin_file_missing's text,
// since no restart can.
std::string plugin_advice(std::string_view restart);
// The same for the server in the folder that `cfg`'s "minecraft" section names (Survival's, whose
// start never installs a missing plugin): plugin_not_installed's text where that folder lacks the
// plugin. A folder the section does not name as a text gets the advice above.
std::string plugin_advice(std::string_view restart, const Json& cfg);

// Copies `from` over `to`, keeping the source's access and modification times. Throws
// std::filesystem::filesystem_error.
void copy_with_times(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts the program's jar into the stopped server's plugins folder, keeping its file times; a
// staged copy in plugins/update that is not newer (or cannot be read) is deleted first. Failures
// throw std::filesystem::filesystem_error.
void install_jar(const std::filesystem::path& server_dir, const std::filesystem::path& app_jar);

// "Java 21 not found: " and what the streamer does about it in this front's words.
std::string java_missing_text();

// ---- the server object -------------------------------------------------------------------------

// Runs before every start of a game server over a folder, and before anything else writes in the
// folder's worlds (a start's set-up, a map put in place), on the calling thread; what it throws
// refuses the start (or the writing) and reaches its caller. The program's entry sets it once (the
// world folders settle a change that a kill cut short); it never starts a server itself.
void set_before_start(std::function<void(const std::filesystem::path& dir)> hook);
void run_before_start(const std::filesystem::path& dir);

class PaperServer : public ServerObject {
public:
    // Takes what it needs of `cfg` (which must hold a "minecraft" section) on the constructing
    // thread and keeps its own copy.
    explicit PaperServer(const Json& cfg, Clock& clock = default_clock());
    ~PaperServer() override;

    // The folder's server.properties; empty when it is missing or cannot be read (a folder, a FIFO,
    // no permission: one warning until it can be read again), so the state poll and the stop go on
    // without it.
    std::map<std::string, std::string> props() const override;
    // The ports its server.properties names, a missing line giving the default (default_game_port,
    // default_rcon_port); none when the folder has no readable server.properties. The one source of
    // the folder's ports for the look, the connection and the texts.
    std::optional<server_ports::Ports> ports() const;
    // For a server class whose every start writes its own fixed ports into server.properties (the
    // Parkour server's): the taken text says `fixed` (which they are) and offers no move, which the
    // next start would undo. Set before use.
    void set_fixed_ports(std::string fixed);
    // The ports it names, else the defaults.
    int game_port() const;
    int rcon_port() const;
    long pid_from_file() const;
    // Whose server runs for the folder: the process this object launched, the pid file's when it
    // is surely the folder's server, a Java process of the folder on its ports or loading in it,
    // else what answers on the ports the folder's server.properties names (a file without port
    // lines: the default ports) is OTHER. A folder without a readable server.properties has no
    // ports of its own: only processes count there. A pid file naming a live process that cannot
    // be read is noted once as stale.
    ownership::Verdict whose() override;
    // whose() as last seen, at once (ownership::Keeper::kept): for the state poll and the window.
    ownership::Verdict kept_whose() override;
    std::string other_text(const ownership::Verdict& v) const override;
    std::string still_ours(int port) override;
    // whose() says OTHER; or, for a port the folder does not name (config.json's, where the folder
    // has no server.properties), what answers there is not this folder's server.
    std::string not_ours(int port) override;
    // whose() says OURS.
    bool running() override;
    std::string named() const override { return named_; }
    // Hook: the program's plugin jars this server should run.
    virtual std::vector<std::filesystem::path> app_plugins();
    // Hook: why this folder's own running server must start again; empty for none.
    virtual std::string needs_restart();
    // The folder's own server runs (whose() says OURS), whatever running() of a derived server adds.
    bool ours_running();
    std::optional<std::string> refresh_plugins();
    std::string start() override;
    void stop_via_stdin() override;
    // Stops only the folder's own server (its console, then RCON) and waits for it; true once it
    // is gone. A server that merely answers on the folder's ports is another program's: it is
    // left running with one WARNING, never sent "stop" and never waited for (true at once).
    bool stop_and_wait(double limit_s = 120.0) override;
    bool wait_stopped(double limit_s = 90.0) override;
    void kill();
    void clear_pid();

    std::string status() const override;
    void set_status(const std::string& status);
    std::string start_failure() override;
    std::string start_refusal() override;
    std::string ended_at_once() override;
    std::string unexpected_end() override;
    bool started_here() override;
    void reached() override;
    void expect_end() override;
    std::shared_ptr<platform::ServerProcess> proc() const;
    const std::filesystem::path& dir() const { return dir_; }
    const std::filesystem::path& pid_file() const { return pid_file_; }
    const Json& cfg() const { return *cfg_; }
    // The folder's name marked as a folder with this platform's separator ("server/").
    std::string folder_text() const;

    // Waits and the Java search, replaceable so tests can shorten them.
    double poll_s = 0.5;
    double refresh_stop_s = 150.0;
    std::function<void(double)> sleep;  // default: a real sleep of that many seconds
    std::function<std::optional<std::string>()> java_search;  // default: find_java()
    // The ports of a folder whose server.properties names none: Paper's game port and config.json's
    // rcon_port (tests pick their own).
    int default_game_port = 25565;
    int default_rcon_port = 25575;

protected:
    std::string dir_name() const;
    Clock& clock() const { return clock_; }
    // Starts the server process on `java` in the folder (heap sizes, G1, paper.jar, no console
    // window, output appended to ROOT/logs/server_<folder>.log), keeps it as the own process and
    // writes its id to the pid file; returns the id.
    long launch(const std::string& java);
    // Where this is the server config.json names: the status "named" and start()'s text, before a
    // derived start prepares anything; none otherwise.
    std::optional<std::string> named_start();
    // One start at a time; a derived start holds it across its own steps too.
    std::recursive_mutex start_mu_;

private:
    // Status "missing" with `text` as the start's refusal; returns `text`.
    std::string refuse(std::string text);
    std::shared_ptr<const Json> cfg_;
    Clock& clock_;
    std::filesystem::path dir_;
    std::string ram_min_;
    std::string ram_max_;
    std::filesystem::path pid_file_;
    // The server config.json names (config::named_server): its words, and the port it is played on.
    std::string named_;
    int named_port_ = 0;

    // An end of the own process: seen while the start watch is on, a failed start; after the start
    // and not asked for, an unexpected end. Either is one WARNING with its text kept.
    void note_end(platform::ServerProcess& p);
    // The folder's server.properties; none when it is missing or cannot be read (one warning).
    std::optional<std::map<std::string, std::string>> readable_props() const;
    mutable std::atomic<bool> props_unreadable_{false};  // warned about; read from any thread
    // Where server.properties is there but cannot be read (a pipe, a device, a folder, no
    // permission): why nothing is started there nor sent to its ports, which are unknown. Empty
    // when it reads, or is missing (a server's first start writes it).
    std::string ports_unknown() const;
    mutable std::mutex fixed_mu_;
    std::string fixed_;  // set_fixed_ports's text, under fixed_mu_
    // The stale pid and the other program's server last noted, so each is said once.
    std::atomic<long> stale_noted_{0};
    std::mutex noted_mu_;
    std::string other_noted_;

    mutable std::mutex mu_;  // proc_, status_, watching_start_, end_expected_ and the end texts
    std::shared_ptr<platform::ServerProcess> proc_;
    std::string status_ = "not running";
    bool watching_start_ = false;  // launched, and neither answered nor asked to stop yet
    bool end_expected_ = false;    // this program asked the process of the last launch to end
    std::string start_failure_;
    std::string start_refusal_;
    std::string unexpected_end_;
    std::string at_once_;                    // ended_at_once's words
    std::uintmax_t log_size_at_launch_ = 0;  // the console log's size before the launch

    // The look's input: the own live process, the pid file's record, the folder's ports.
    ownership::Probe look_input();
    // A look, with its stale pid file and another program's server noted once.
    ownership::Verdict noted_look(const ownership::Probe& probe);
    // Last: its thread calls the two above, so it ends before anything they touch.
    ownership::Keeper keeper_;
};


// ---- forced kill, start progress, start guard ---------------------------------------------------

// What force_kill did. As a condition: gone.
struct KillResult {
    bool gone = false;   // nothing of the folder's server is left running (the pid file removed)
    bool ended = false;  // gone, and this call ended a process for it
    explicit operator bool() const { return gone; }
};

// Ends the folder's server at once and tells whether it is gone. The own live process is killed
// directly; otherwise the folder's own server by PaperServer::whose (the pid file's process, or a
// Java process of the folder): its process group when it leads one, else it alone. Then up to 15 s
// of 0.3 s looks. Gone (and the pid file removed) when it is gone; not gone, file kept, while it
// is still there or still ending (the own process not yet ended, or a killed one still running).
// An unidentified process is left alone: gone, file removed, nothing ended. Nothing answering on
// the ports is touched. No log line. Blocks.
KillResult force_kill(PaperServer& srv, const std::function<void(double)>& sleep = {},
                      Clock& clock = default_clock());

struct StartProgress {
    bool done = false;
    std::string signature;  // the distinct recent lines without time stamps, joined with "\n"
    std::string last_line;
    bool operator==(const StartProgress&) const = default;
};

// How far the current start has come, from the last 64,000 bytes of logs/latest.log: done on a
// line with both "Done (" and "For help", or "Stopping server" in the last 30 lines; otherwise
// the signature of the last 40 non-blank lines and the last of them. An unreadable log: not done,
// empty texts.
StartProgress start_progress(const PaperServer& srv);

// Watches a start that hangs: when the progress signature stands still for `stall_s` while the
// server runs without connection, ends the server and starts it again (at most MAX_RESTARTS
// times, the repair step before the second), then gives up. A server it could not end is
// reported as such and neither started again nor counted; the kill is tried at each later stall,
// but the report is said again only when something changed (the start moved on, the reason
// differs, or the server was gone or reached in between). `check` blocks (kill and start):
// callers run it on the worker pool, one look at a time.
class StartGuard {
public:
    using Repair = std::function<std::optional<std::string>(PaperServer&)>;

    StartGuard(PaperServer& srv, std::function<bool()> online, Repair repair = {}, double stall_s = STALL_S,
               Clock& clock = default_clock());

    // "restarted", "gave up", "not ended" (the server could not be ended; nothing was started),
    // or none.
    std::optional<std::string> check();

    PaperServer& srv;
    std::function<bool()> online;
    Repair repair;
    double stall_s;
    int restarts = 0;
    std::optional<std::string> sig;
    double since;
    bool gave_up = false;
    std::function<void(double)> sleep;  // the forced kill's waits; default: a real sleep
    // True once the guard's owner shuts down: a look then ends nothing and starts nothing.
    std::function<bool()> stopping;

private:
    std::optional<std::string> end_server();
    std::optional<std::string> not_ended(const std::string& signature, const std::string& why);
    Clock& clock_;
    // The stall last reported as not ended: its progress signature and the reason.
    std::optional<std::pair<std::string, std::string>> unended_;
};

}  // namespace ostrel::server_proc
