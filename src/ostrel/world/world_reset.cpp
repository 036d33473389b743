#include "ostrel/world/world_reset.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "ostrel/config/config.hpp"
#include "ostrel/platform/process.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/text.hpp"
#include "ostrel/world/folder_move.hpp"
#include "ostrel/world/logs.hpp"
#include "ostrel/world/world_change.hpp"

namespace fs = std::filesystem;

namespace ostrel::world {

namespace {

// The errors the steps treat as "the server did not answer": the RCON client's own and the
// socket layer's (refused, timed out).
template <class F>
bool answered(F&& f) {
    try {
        f();
        return true;
    } catch (const RconError&) {
        return false;
    } catch (const std::system_error&) {
        return false;
    }
}

// The streamer's own server, named in config.json, has no folder here: nothing of it is changed.
void refuse_named(const ResetServer& server, const std::string& outcome) {
    if (const std::string named = server.named(); !named.empty())
        throw ResetError(server_ports::named_sentence(named) + " Its world is not Velmora's to change: " + outcome);
}

}  // namespace

// ---- the PaperServer adapter -------------------------------------------------------------------

fs::path PaperResetServer::dir() const { return server_.dir(); }
std::map<std::string, std::string> PaperResetServer::props() const { return server_.props(); }
bool PaperResetServer::running() { return server_.running(); }
std::string PaperResetServer::start() {
    const auto before = server_.proc();
    std::string text = server_.start();
    refused_ = server_.proc() == before && !server_.running();
    return text;
}
std::string PaperResetServer::taken() {
    const ownership::Verdict v = server_.whose();
    return v.whose == ownership::Whose::OTHER ? server_.other_text(v) : std::string();
}
std::string PaperResetServer::named() const { return server_.named(); }
std::optional<server_ports::Ports> PaperResetServer::ports() const { return server_.ports(); }
std::string PaperResetServer::not_ours(int port) { return server_.not_ours(port); }
void PaperResetServer::stop_via_stdin() { server_.stop_via_stdin(); }
bool PaperResetServer::wait_stopped(double limit_s) { return server_.wait_stopped(limit_s); }
bool PaperResetServer::wait_stopped_until_close(double limit_s) {
    constexpr double LOOK_S = 0.25;  // how often the wait looks at the close
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_s);
    for (;;) {
        if (change_waits_ended()) return false;
        const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0.0) return false;
        if (server_.wait_stopped(std::min(left, LOOK_S))) return true;
    }
}
void PaperResetServer::kill() { server_.kill(); }
void PaperResetServer::expect_end() { server_.expect_end(); }
bool PaperResetServer::launched_process_ended() {
    const auto proc = server_.proc();
    return proc && !proc->poll();
}
std::optional<long> PaperResetServer::launched_elsewhere() {
    if (const auto proc = server_.proc(); proc && proc->poll()) return std::nullopt;
    const ownership::Verdict v = server_.whose();
    return v && v.pid > 0 ? std::optional<long>(v.pid) : std::nullopt;
}

// ---- module functions --------------------------------------------------------------------------

std::vector<fs::path> world_folders(const ResetServer& server) {
    const auto props = server.props();
    const auto it = props.find("level-name");
    const std::string level = it == props.end() || it->second.empty() ? "world" : it->second;
    const fs::path dir = server.dir();
    return {dir / level, dir / (level + "_nether"), dir / (level + "_the_end")};
}

fs::path backups_dir(const ResetServer& server) { return backups_of(server.dir()); }

void set_property(const fs::path& file, const std::string& key, const std::string& value) {
    // Only a regular file: a FIFO in its place would hold New World for good.
    const std::string text = decode_utf8_replacing(read_file(file, SMALL_FILE_MB));
    auto lines = split_lines(text);
    const std::string prefix = key + "=";
    bool found = false;
    for (auto& line : lines) {
        if (line.starts_with(prefix)) {
            line = prefix + value;
            found = true;
        }
    }
    if (!found) lines.push_back(prefix + value);
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    write_atomic(file, out);
}

std::string local_stamp(double epoch_seconds, const char* format) {
    const std::time_t t = static_cast<std::time_t>(epoch_seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

// ---- WorldReset --------------------------------------------------------------------------------

WorldReset::WorldReset(const Json& cfg, ResetServer& server, Progress progress, double start_timeout_s,
                       Clock& clock)
    : start_timeout(start_timeout_s),
      cfg_(std::make_unique<const Json>(cfg)),
      server_(server),
      progress_(std::move(progress)),
      clock_(clock) {
    sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
}

WorldReset::~WorldReset() = default;

double WorldReset::wall_time() const { return clock_.wall(); }

void WorldReset::_say(const std::string& text) {
    logger().info("%s: %s", restoring ? "Restore" : "New World", text);
    if (progress_) progress_(text);
}

std::shared_ptr<RconClient> WorldReset::_rcon() {
    return server_ports::client(server_ports::target(*cfg_, server_.ports()),
                                [this](int port) { return server_.not_ours(port); }, rcon_timeout_s);
}

std::string WorldReset::_cmd(const std::string& command) {
    const auto client = _rcon();
    try {
        std::string reply = client->command(command);
        client->close();
        return reply;
    } catch (...) {
        client->close();
        throw;
    }
}

std::optional<std::vector<std::string>> WorldReset::online_players() {
    std::string reply;
    if (!answered([&] { reply = _cmd("list"); })) return std::nullopt;
    const auto colon = reply.rfind(':');
    if (colon == std::string::npos) return std::vector<std::string>{};
    std::vector<std::string> names;
    const std::string rest = reply.substr(colon + 1);
    std::size_t begin = 0;
    while (begin <= rest.size()) {
        const auto comma = rest.find(',', begin);
        const auto end = comma == std::string::npos ? rest.size() : comma;
        std::string name = py_strip(std::string_view(rest).substr(begin, end - begin));
        if (!name.empty()) names.push_back(std::move(name));
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    return names;
}

std::optional<std::string> WorldReset::_seed() {
    std::string reply;
    if (!answered([&] { reply = _cmd("seed"); })) return std::nullopt;
    for (std::size_t open = reply.find('['); open != std::string::npos; open = reply.find('[', open + 1)) {
        std::size_t i = open + 1;
        if (i < reply.size() && reply[i] == '-') ++i;
        const std::size_t digits = i;
        while (i < reply.size() && reply[i] >= '0' && reply[i] <= '9') ++i;
        if (i > digits && i < reply.size() && reply[i] == ']') return reply.substr(open + 1, i - open - 1);
    }
    return std::nullopt;
}

void WorldReset::stop_server() {
    if (!server_.running()) return;
    // A server another program launched (an open window) ends under that program's eyes: say whose.
    if (const auto pid = server_.launched_elsewhere())
        _say("saving the world and stopping the Minecraft server (process " + std::to_string(*pid) +
             ", not started by this " + (restoring ? std::string("restore") : std::string("New World")) +
             ": a Velmora window that runs it shows it as stopped from outside; this starts it again)...");
    else
        _say("saving the world and stopping the Minecraft server...");
    server_.expect_end();
    const bool asked = answered([&] {
        _cmd("save-all flush");
        _cmd("stop");
    });
    if (!asked) server_.stop_via_stdin();
    // The close (Ctrl+C, a TERM, a window's close) ends the wait: a server that ignores its stop
    // never holds a closing program for the stop's two minutes.
    if (!server_.wait_stopped_until_close(stop_wait_s)) {
        if (change_waits_ended()) {
            const auto pid = server_.launched_elsewhere();
            throw ResetError("Stopped waiting for the Minecraft server" +
                             (pid ? " (process " + std::to_string(*pid) + ")" : std::string()) + " in " +
                             server_.dir().string() + " to stop: the program is closing. Nothing was changed.");
        }
        throw ResetError("The Minecraft server did not stop within 2 minutes; nothing was changed.");
    }
    // The ended process must let go of its world files before they move.
    sleep(after_stop_pause_s);
}

void WorldReset::start_server_and_wait() {
    _say(restoring ? "starting the Minecraft server on the restored world..."
                   : "starting the Minecraft server (a new world takes about a minute to generate)...");
    const std::string started = server_.start();
    logger().info("%s", started);
    // A start that launched nothing (no paper.jar, no Java, the EULA) gives its reason now
    // instead of after the whole wait for a server that cannot come.
    if (server_.start_refused()) throw ResetError(started);
    const double t0 = clock_.monotonic();
    while (clock_.monotonic() - t0 < start_timeout) {
        if (answered([&] { _cmd("list"); })) return;
        if (server_.launched_process_ended())
            // The words stand as streamers and their tools have always read them, backslash included.
            throw ResetError("The Minecraft server stopped while starting (see logs\\server_*.log).");
        sleep(retry_pause_s);
    }
    throw ResetError("The Minecraft server did not come up within " +
                     std::to_string(static_cast<long long>(start_timeout)) + " s.");
}

void WorldReset::refused_restarts(bool was_running, const std::function<void()>& steps) {
    std::error_code ec;
    try {
        steps();
    } catch (const ChangeBusy& e) {
        if (!was_running) throw;
        throw ChangeBusy(std::string(e.what()) + " The Minecraft server stays stopped while that change runs.");
    } catch (const ResetError& e) {
        // Refused before the world changed: the server stopped for the change runs again. A record
        // left means the world is not back whole: its words say where, and no server starts on it.
        if (!was_running || fs::symlink_status(server_.dir() / CHANGE_RECORD, ec).type() != fs::file_type::not_found)
            throw;
        const std::string text = e.what();
        try {
            start_server_and_wait();
        } catch (const ResetError& start) {
            throw ResetError(text + " The Minecraft server was stopped for this and did not start again (" +
                             start.what() + ").");
        }
        throw ResetError(text + " The Minecraft server was started again.");
    } catch (const std::exception&) {
        if (!was_running || fs::symlink_status(server_.dir() / CHANGE_RECORD, ec).type() != fs::file_type::not_found)
            throw;
        try {
            start_server_and_wait();
            _say("the Minecraft server was started again on the world in place");
        } catch (const ResetError& start) {
            _say("the Minecraft server was stopped for this and did not start again (" + std::string(start.what()) + ")");
        }
        throw;
    }
}

std::optional<std::string> WorldReset::_recover(WorldChange& change, const std::string& error) {
    _say("new world failed (" + error + "); restoring the previous world...");
    server_.expect_end();
    answered([&] { _cmd("stop"); });
    if (!server_.wait_stopped(stop_wait_s)) {
        server_.kill();
        // A killed server holds its ports and world files until it has really ended; a start
        // before that would find the old one still "running".
        server_.wait_stopped(stop_wait_s);
        sleep(after_kill_pause_s);
    }
    try {
        change.undo();
    } catch (const ResetError& e) {
        // The old world is not back whole: no server starts on what stands in its place.
        throw ResetError(error + ". " + e.what());
    }
    try {
        start_server_and_wait();
    } catch (const ResetError& e) {
        logger().error("Server did not come back after restoring the old world: %s", std::string(e.what()));
        return std::string(e.what());
    }
    return std::nullopt;
}

NewWorldResult WorldReset::run(bool backup) {
    old_seed.reset();
    new_seed.reset();
    refuse_named(server_, "New World not started.");
    settle_world_change(*this);
    // Another program's server on the folder's ports: no server of the folder could start on the
    // new world, and that server is never asked who is online. Said first: beside it the folder's
    // own world is often not there at all, which is not what stands in the way.
    if (const std::string taken = server_.taken(); !taken.empty())
        throw ResetError(taken + " New World not started.");
    const auto folders = world_folders(server_);
    std::error_code ec;
    if (!fs::exists(folders[0], ec)) throw ResetError("World folder " + folders[0].string() + " not found.");
    check_changeable(server_.dir(), folders[0].filename().string());

    if (server_.running()) {
        // A server that does not answer may still have players on it: no answer is no "nobody".
        const auto players = online_players();
        if (!players)
            throw ResetError(
                "Could not check who is online (the server does not answer RCON): New World not started.");
        if (!players->empty()) {
            std::string names;
            for (const auto& p : *players) names += (names.empty() ? "" : ", ") + p;
            throw ResetError("Players are still connected: " + names + ". Leave the server first.");
        }
        old_seed = _seed();
    }
    const bool was_running = server_.running();
    stop_server();
    if (server_.running()) throw ResetError("The Minecraft server is still running; nothing was changed.");

    const std::string level = folders[0].filename().string();
    const std::string keep =
        keep_name(backup ? KeepKind::Backup : KeepKind::Discard, level, local_stamp(wall_time()));
    // The old world steps aside into a folder beside it by renames under the change's record; it
    // moves on to the backups folder (maybe another disk) only once the new world stands.
    if (backup)
        _say("backing up the current world to " + (backups_dir(server_) / keep).string());
    else
        _say("setting the current world aside in " + (server_.dir() / keep).string() +
             " (removed once the new world stands)");
    std::optional<WorldChange> held;
    refused_restarts(was_running, [&] {
        try {
            held.emplace(server_.dir(), level, keep, "a new world");
            held->on_step = on_change_step;
            held->swap();
        } catch (...) {
            held.reset();  // lets go of the folder before the server starts again
            throw;
        }
    });
    WorldChange& change = *held;
    const fs::path staged = change.staged_keep();

    try {
        std::string names;
        for (const auto& f : folders)
            if (fs::exists(staged / f.filename(), ec))
                names += (names.empty() ? "" : ", ") + f.filename().string();
        write_atomic(staged / "backup_info.txt",
                     "World backup made by Velmora on " + local_stamp(wall_time(), "%Y-%m-%d %H:%M:%S") +
                         "\nseed: " + old_seed.value_or("unknown") + "\nfolders: " + names +
                         "\nTo restore: see README, 'Restoring an old world'.\n");
        set_property(server_.dir() / "server.properties", "level-seed", "");
        start_server_and_wait();
        _cmd("save-all flush");
        new_seed = _seed();
        if (!fs::exists(folders[0] / "level.dat", ec) || !new_seed)
            throw ResetError("The new world was not created correctly.");
        if (old_seed && *old_seed == *new_seed)
            throw ResetError("The new world has the same seed as the old one.");
        _say("locking the new world to noon with clear weather...");
        for (const char* command : DAYTIME) _cmd(command);
        // The point of no return: the new world is whole and played; nothing moves it again.
        change.commit();
    } catch (const std::exception& e) {
        const std::string text = e.what();
        const auto restart_error = _recover(change, text);
        // A server that did not come back must not be reported as restarted.
        if (restart_error)
            throw ResetError(text +
                             ". Your previous world was restored, but the server did not start again (" +
                             *restart_error + ").");
        throw ResetError(text + ". Your previous world was restored and the server restarted.");
    }

    // A kept world that cannot move on stays where finish() says (one ERROR); the new world stands.
    const fs::path kept = change.finish();
    backup_path = backup ? std::optional<fs::path>(kept) : std::nullopt;
    _say("done: new world with seed " + *new_seed +
         (backup ? ", backup in " + kept.string() : std::string()));
    return {*new_seed, old_seed, backup ? std::optional<std::string>(kept.string()) : std::nullopt};
}

// ---- restore -----------------------------------------------------------------------------------

namespace {

bool lies_in(const fs::path& path, const fs::path& folder) {
    const auto rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

// A folder of the backup that cannot be read, named as the user gave the backup.
ResetError unreadable(const std::string& what, const fs::path& folder, const std::error_code& ec) {
    return ResetError(what + " " + folder.string() + " cannot be read (" + ec.message() + ").");
}

// The folder a restore reads: `given` as it stands (from the working folder), else a bare name of
// one of New World's backups (the name its dialog shows) in `backups`. Neither: said to be missing,
// naming where the backups are.
fs::path backup_named(const fs::path& given, const fs::path& backups) {
    std::error_code ec;
    if (fs::symlink_status(given, ec).type() != fs::file_type::not_found) return given;
    const bool bare = given.is_relative() && std::distance(given.begin(), given.end()) == 1 &&
                      given != "." && given != "..";
    if (bare && fs::symlink_status(backups / given, ec).type() != fs::file_type::not_found) return backups / given;
    throw ResetError("The backup folder " + given.string() + " is missing" +
                     (bare ? " (neither in the working folder nor in " + backups.string() + ")"
                           : std::string(" (no such folder)")) +
                     ". New World keeps its backups in " + backups.string() + ": give one of their names or a "
                     "folder's path.");
}

// The backup folder itself: a folder that can be listed.
void check_backup_folder(const fs::path& backup) {
    std::error_code ec;
    const fs::file_status st = fs::status(backup, ec);
    if (st.type() == fs::file_type::not_found)
        throw ResetError(backup.string() + " leads to no folder (a link to nothing); nothing was changed.");
    if (ec) throw unreadable("the backup folder", backup, ec);
    if (!fs::is_directory(st)) throw ResetError(backup.string() + " is not a folder.");
    try {
        list_folder(backup);
    } catch (const fs::filesystem_error& e) {
        throw unreadable("the backup folder", backup, e.code());
    }
}

// Every link in the tree of the backup's world folder `from` (`real`: what it is on disk), checked:
// a link must stay inside the backup and lead to a file. A folder that cannot be read is named.
void check_links(const fs::path& from, const fs::path& real, const fs::path& backup_root) {
    const auto shown = [&](const fs::path& p) {
        const fs::path rel = p.lexically_relative(real);
        return rel.empty() || rel == "." ? from : from / rel;
    };
    std::vector<fs::path> pending{real};
    while (!pending.empty()) {
        const fs::path dir = std::move(pending.back());
        pending.pop_back();
        std::vector<fs::directory_entry> entries;
        try {
            entries = list_folder(dir);
        } catch (const fs::filesystem_error& e) {
            throw unreadable("the backup's folder", shown(dir), e.code());
        }
        for (const auto& entry : entries) {
            std::error_code ec;
            const fs::file_type type = entry.symlink_status(ec).type();
            if (type == fs::file_type::directory) pending.push_back(entry.path());
            if (type != fs::file_type::symlink) continue;
            const fs::path inside = shown(entry.path());
            const fs::path target = fs::weakly_canonical(entry.path(), ec);
            if (ec || !fs::exists(target, ec))
                throw ResetError("the backup's link " + inside.string() + " points to nothing.");
            if (!lies_in(target, backup_root) && !lies_in(target, real))
                throw ResetError("the backup's link " + inside.string() + " points outside the backup (" +
                                 target.string() + ").");
            if (fs::is_directory(target, ec))
                throw ResetError("the backup's link " + inside.string() + " points to a folder (" +
                                 target.string() + "); only links to files can be restored.");
        }
    }
}

// The folders a restore copies, one per world folder (empty: the backup has none), each as what
// it is on disk: a backup folder that is a link is copied from what it points to. Refused before
// anything moves: a "backup" that is the live world itself, and links inside that lead out of
// the backup or to a folder (a copy must never bring back, or loop through, what lies elsewhere).
std::vector<fs::path> backup_sources(const fs::path& backup, const std::vector<fs::path>& folders) {
    std::vector<fs::path> sources;
    std::error_code ec;
    const fs::path backup_root = fs::weakly_canonical(backup, ec);
    for (const auto& f : folders) {
        const fs::path from = backup / f.filename();
        if (!fs::is_directory(from, ec)) {
            sources.emplace_back();
            continue;
        }
        if (fs::exists(f, ec) && fs::equivalent(from, f, ec))
            throw ResetError(from.string() + " is the live world " + f.string() + " itself, not a backup of it.");
        const fs::path real = fs::canonical(from);
        check_links(from, real, backup_root);
        sources.push_back(fs::is_symlink(from, ec) ? real : from);
    }
    return sources;
}

}  // namespace

void restore_backup(WorldReset& reset, const fs::path& given) {
    ResetServer& server = reset.server();
    reset.restoring = true;
    refuse_named(server, "The backup was not restored.");
    settle_world_change(reset);
    const fs::path backup = backup_named(given, backups_dir(server));
    const auto folders = world_folders(server);
    const std::string level = folders[0].filename().string();
    check_backup_folder(backup);
    std::error_code ec;
    if (!fs::exists(backup / level / "level.dat", ec)) {
        if (ec) throw unreadable("the backup's folder", backup / level, ec);
        throw ResetError(backup.string() + " is not a backup of '" + level + "' (no " + level +
                         "/level.dat inside).");
    }
    const std::vector<fs::path> sources = backup_sources(backup, folders);
    check_changeable(server.dir(), level);
    if (const std::string taken = server.taken(); !taken.empty())
        throw ResetError(taken + " The backup was not restored.");
    if (server.running()) {
        const auto players = reset.online_players();
        if (!players)
            throw ResetError(
                "Could not check who is online (the server does not answer RCON): the backup was not restored.");
        if (!players->empty()) throw ResetError("Players are still connected.");
    }
    const bool was_running = server.running();
    reset.stop_server();

    // The backup is copied beside the world first and moved into place only once the whole copy
    // is there: a restore cut short while copying (killed, a power cut, a full disk) leaves the
    // server its old world, never part of the backup.
    std::optional<WorldChange> held;
    reset.refused_restarts(was_running, [&] {
        try {
            held.emplace(server.dir(), level,
                         keep_name(KeepKind::BeforeRestore, level, local_stamp(reset.wall_time())), backup.string());
            held->on_step = [&](const std::string& step, const fs::path& path) {
                if (step == "in" && reset.on_folder_moved_in) reset.on_folder_moved_in(path);
                if (reset.on_change_step) reset.on_change_step(step, path);
            };
            reset._say("copying the backup " + backup.string() + " beside the world...");
            for (std::size_t i = 0; i < folders.size(); ++i) {
                if (sources[i].empty()) continue;
                held->stage(folders[i].filename().string(), sources[i], true);
                if (reset.on_folder_copied) reset.on_folder_copied(sources[i]);
            }
            reset._say("putting the backup's world in place...");
            held->swap();
        } catch (...) {
            held.reset();  // the staged copies go and the folder is free before the server starts again
            throw;
        }
    });
    WorldChange& change = *held;
    // "Restored." promises the backup's world in place, as a folder of its own.
    if (fs::symlink_status(folders[0], ec).type() != fs::file_type::directory ||
        !fs::is_regular_file(folders[0] / "level.dat", ec)) {
        change.undo();
        throw ResetError("the backup's world did not arrive in " + folders[0].string() +
                         "; the replaced world was put back.");
    }
    try {
        change.commit();
    } catch (const ResetError& e) {
        change.undo();
        throw ResetError(std::string(e.what()) + "; the replaced world was put back.");
    }
    // The backup's world stands from here: a kept world that cannot move on stays where finish()
    // says (one ERROR), and the server starts on the restored world all the same.
    change.finish();
    reset.start_server_and_wait();
}

void restore_backup(const Json& cfg, const fs::path& backup, const WorldReset::Progress& progress) {
    server_proc::PaperServer paper(cfg);
    PaperResetServer server(paper);
    WorldReset reset(cfg, server, progress, 300.0);
    restore_backup(reset, backup);
}

}  // namespace ostrel::world
