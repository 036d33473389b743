#pragma once

// New World and the restore of a world backup: the streaming world of a server folder is replaced
// (by a freshly generated one, or by a copy of a backup) without ever losing the old one. The old
// world is saved, the server stopped, and the world folders change through one WorldChange
// (world_change.hpp: what a kill or a failure at each step leaves); when anything fails after the
// swap and before the new world is whole and played, New World puts the old world back and starts
// the server again. From that point on (the change's commit) nothing moves the world in place: a
// failure to move the old world on is one ERROR saying where it is. The server steps live here.
//
// Threads: everything here blocks its caller for minutes (a 120 s stop wait, up to
// `start_timeout` for the start) and belongs on its own thread ("new-world") or the command
// line's main thread, never on the controller loop or the GUI thread. The object holds no lock:
// one operation per object, one at a time per server folder. Every game command goes over a fresh
// RCON connection of its own (10 s time-out), never through the controller's gateway. The progress
// function runs on the calling thread.
//
//   world::PaperResetServer target(paper_server);
//   world::WorldReset reset(cfg, target, [](const std::string& text) { show(text); });
//   auto result = reset.run();   // throws world::ResetError with a text for the user

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/server/server_ports.hpp"
#include "ostrel/util/clock_fwd.hpp"
#include "ostrel/util/errors.hpp"

namespace ostrel {
class RconClient;
namespace server_proc {
class PaperServer;
}
}  // namespace ostrel

namespace ostrel::world {

using Json = nlohmann::ordered_json;

// Every refusal and failure of New World and of the restore; the text is shown unchanged.
class ResetError : public UserError {
public:
    using UserError::UserError;
};
// A change refused because another change of the same server folder runs (here or in another
// program): that change has stopped the server for its own steps.
class ChangeBusy : public ResetError {
public:
    using ResetError::ResetError;
};

// The commands that lock a new world to daytime with clear weather, in the order sent.
inline constexpr const char* DAYTIME[] = {"gamerule advance_time false", "time set noon",
                                          "gamerule advance_weather false", "weather clear"};

// What New World and the restore ask of a game server: exactly the calls they make.
class ResetServer {
public:
    virtual ~ResetServer() = default;
    // The server folder.
    virtual std::filesystem::path dir() const = 0;
    // Its server.properties, empty when there is none.
    virtual std::map<std::string, std::string> props() const = 0;
    // True while a server of the folder runs or starts, whoever started it.
    virtual bool running() = 0;
    // Starts the server unless it runs or cannot start; the short text is for the log.
    virtual std::string start() = 0;
    // True when the last start() launched nothing and no server runs: its text is the reason.
    virtual bool start_refused() { return false; }
    // Why no server of the folder could start afterwards: another program's server holds one of
    // its ports (the streamer's words); empty otherwise.
    virtual std::string taken() { return {}; }
    // Where this is the server config.json names (the streamer's own, ServerObject::named): its
    // words. Its world is never changed.
    virtual std::string named() const { return {}; }
    // The folder's ports (server_ports.hpp), none when it names none: the connection then goes to
    // config.json's.
    virtual std::optional<server_ports::Ports> ports() const { return std::nullopt; }
    // The owner check of a connection to the server on `port`: why it must not be sent anything.
    virtual std::string not_ours(int /*port*/) { return taken(); }
    // Types "stop" into the console of the server this object launched, if any.
    virtual void stop_via_stdin() = 0;
    // Waits up to limit_s for the server to be gone; true when it is.
    virtual bool wait_stopped(double limit_s) = 0;
    // The same, but the close (end_change_waits) ends the wait too: false then.
    virtual bool wait_stopped_until_close(double limit_s) { return wait_stopped(limit_s); }
    // Ends the server this object launched.
    virtual void kill() = 0;
    // Called before this program sends the server "stop": that end is not unexpected.
    virtual void expect_end() {}
    // True when this object launched a server process and that process has ended.
    virtual bool launched_process_ended() = 0;
    // The process of the folder's server when another program launched it (an open window, an
    // earlier run), none when this object did or none runs.
    virtual std::optional<long> launched_elsewhere() { return std::nullopt; }
};

// ResetServer over a PaperServer (or a server derived from it), which the caller keeps alive.
class PaperResetServer final : public ResetServer {
public:
    explicit PaperResetServer(server_proc::PaperServer& server) : server_(server) {}
    std::filesystem::path dir() const override;
    std::map<std::string, std::string> props() const override;
    bool running() override;
    std::string start() override;
    bool start_refused() override { return refused_; }
    std::string taken() override;
    std::string named() const override;
    std::optional<server_ports::Ports> ports() const override;
    std::string not_ours(int port) override;
    void stop_via_stdin() override;
    bool wait_stopped(double limit_s) override;
    bool wait_stopped_until_close(double limit_s) override;
    void kill() override;
    void expect_end() override;
    bool launched_process_ended() override;
    std::optional<long> launched_elsewhere() override;

private:
    server_proc::PaperServer& server_;
    bool refused_ = false;
};

// The overworld, Nether and End folders of the server's world: the folder named by level-name
// ("world" when missing or empty) and the same name with "_nether" and "_the_end".
std::vector<std::filesystem::path> world_folders(const ResetServer& server);

// backups/<name of the server folder> under ROOT; not created here.
std::filesystem::path backups_dir(const ResetServer& server);

// Sets `key` in a server.properties file: every line that begins with key + "=" becomes
// key=value (appended when none does); other lines keep their order and text, every line ending
// becomes a line feed, the file ends with one. Read as UTF-8 with undecodable bytes replaced. A
// missing or unreadable file throws std::filesystem::filesystem_error.
void set_property(const std::filesystem::path& file, const std::string& key, const std::string& value);

// The local time as "%Y-%m-%d_%H-%M-%S" (folder names) or "%Y-%m-%d %H:%M:%S" (texts).
std::string local_stamp(double epoch_seconds, const char* format = "%Y-%m-%d_%H-%M-%S");

struct NewWorldResult {
    std::string seed;
    std::optional<std::string> old_seed;
    std::optional<std::string> backup;  // none when no backup was kept
};

class WorldChange;

class WorldReset {
public:
    using Progress = std::function<void(const std::string&)>;

    // Keeps its own copy of `cfg` (only its RCON settings are read); `server` must outlive it.
    WorldReset(const Json& cfg, ResetServer& server, Progress progress = {}, double start_timeout = 300.0,
               Clock& clock = default_clock());
    ~WorldReset();
    WorldReset(const WorldReset&) = delete;
    WorldReset& operator=(const WorldReset&) = delete;

    // Replaces the world with a new one; `backup` false deletes the old world on success.
    NewWorldResult run(bool backup = true);

    // The names of the players online; nullopt when the server does not answer (unknown).
    std::optional<std::vector<std::string>> online_players();
    // Saves and stops the server when it runs, waits until it is gone, then pauses.
    void stop_server();
    // Starts the server and returns once it answers over RCON.
    void start_server_and_wait();

    // Puts the old world back after a failed run (`change` after its swap, before its commit); the
    // restart's error text when the server did not come back (logged, not thrown). Throws
    // ResetError (`error` and where the old world is) when the old world cannot be put back: no
    // server is started then.
    std::optional<std::string> _recover(WorldChange& change, const std::string& error);
    // Runs `steps` (a change's steps before its world moves); when they throw and the server ran
    // before (`was_running`), starts it again first and says so: a ResetError gets the restart's
    // words, any other error passes on unchanged after a progress text. No start while another
    // change holds the folder (ChangeBusy) or a record says the world is not whole.
    void refused_restarts(bool was_running, const std::function<void()>& steps);
    // The current world's seed, none when the server gives none.
    std::optional<std::string> _seed();
    // One command over a fresh connection; the reply.
    std::string _cmd(const std::string& command);
    // A client for one command (10 s time-out).
    std::shared_ptr<RconClient> _rcon();
    // Logs and reports one progress text.
    void _say(const std::string& text);

    ResetServer& server() { return server_; }
    double wall_time() const;

    double start_timeout;
    std::optional<std::filesystem::path> backup_path;
    std::optional<std::string> old_seed;
    std::optional<std::string> new_seed;

    // The waits, shortened by tests.
    double stop_wait_s = 120.0;
    double after_stop_pause_s = 2.0;
    double after_kill_pause_s = 3.0;
    double retry_pause_s = 2.0;
    double rcon_timeout_s = 10.0;
    // Blocks the calling thread for that many seconds; tests replace it (and can act inside it).
    std::function<void(double)> sleep;
    // Called by a restore after each world folder of the backup is copied; tests look at the
    // server folder there, as a restore killed at that moment would leave it.
    std::function<void(const std::filesystem::path& copied)> on_folder_copied;
    // Called by a restore after each copy of the backup moves into place as a world folder; tests
    // take the folders there as a restore killed at that moment would leave them.
    std::function<void(const std::filesystem::path& placed)> on_folder_moved_in;
    // A restore's words in the log and the progress instead of New World's (restore_backup sets it).
    bool restoring = false;
    // Called by New World and a restore after every step of their world change (WorldChange::Step).
    std::function<void(const std::string& step, const std::filesystem::path& path)> on_change_step;

private:
    std::unique_ptr<const Json> cfg_;
    ResetServer& server_;
    Progress progress_;
    Clock& clock_;
};

// Puts the backup folder's world folders back as the world of `reset`'s server, as one
// WorldChange: the backup is copied (it stays as it was) beside each world folder as
// "<folder>.part", the current world and the copies swap places by renames, the replaced world moves
// on to backups/<server>/<level>_<stamp>_before_restore and the server starts. Throws ResetError (an
// unreadable backup names the folder); an error of the copy passes through unchanged after the
// partial copies are removed, the world untouched. Once the backup's world is in place the restore only goes forward: a replaced world
// that cannot move on stays where one ERROR says, and the server starts all the same.
void restore_backup(WorldReset& reset, const std::filesystem::path& backup);

// The command line's form: its own PaperServer and WorldReset (300 s start time-out) from `cfg`.
void restore_backup(const Json& cfg, const std::filesystem::path& backup,
                    const WorldReset::Progress& progress = {});

}  // namespace ostrel::world
