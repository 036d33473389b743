#pragma once

// The one way a server folder's world folders change (New World, a restore).
//
// A change has a state, kept in this object and in its record (CHANGE_RECORD in the server folder):
//   staging    what comes in is copied beside the world as "<folder>.part" (same file system) and
//              synced; the world folders are untouched.
//   swap       the record is written, then by renames inside the server folder the world folders
//              go into the kept folder beside them and the staged copies take their place.
//   back       the change is undone: what stands in the world's place steps aside, then
//   return     the kept folders come back by renames; the record goes last.
//   cross      the point of no return (commit): the world in place is whole and may be played.
//              From here the change only goes forward: the kept folder moves to backups/<server
//              folder>/ (maybe another disk: copied to "<kept>.part", synced, renamed, then its
//              source removed) or, for a New World without a backup, is removed; the record goes
//              last. Nothing moves the world in place again.
// The record is rewritten (and synced) at every change of state, so the settle at the next start
// carries on in the direction the change took instead of guessing it.
//
// What a failure at each step leaves (a kill at any instant leaves the same, for the settle):
//   staging: the staged copies go; nothing else was touched.
//   swap: the world is put back by renames; the change throws ResetError saying the current world
//         was left in place (or, when even that fails, where the kept world is: the record stays).
//   back/return: undo() throws ResetError naming the kept folder; the record stays and the next
//         settle finishes putting the world back.
//   commit: a record that cannot be rewritten leaves the change before its point of no return; the
//         caller undoes it.
//   cross: finish() never throws and never undoes. One ERROR says where the replaced world is: whole
//         under its kept name in the server folder, or whole in the backups folder with what is left
//         of its source under the kept name; a removal cut halfway leaves the rest under the kept
//         name, never in place. The record stays for the next settle to finish the crossing.
//
// A settle decides, for a record still in "swap" (a kill before the point of no return): a restore
// whose every copy is whole goes forward, anything else (a New World not committed, a copy cut)
// goes back. Records of earlier versions (no state) are read from what is on disk. A record with a
// state is believed only where the disk is a layout these steps leave at that state; any other is
// refused before anything moves. Nothing in place moves while a process works in the server
// folder (settle_world_change below).
//
// A world folder that is a link is refused before anything moves: a change moves folders by
// renames inside the server folder and would move the link, not the world it leads to. A level
// name that is one of the server folder's own folders (plugins, logs, ...) is refused as well.
//
// Threads and processes: blocking (copies of whole worlds); never on the controller loop or the GUI
// thread. A change holds a lock file (CHANGE_LOCK) in the server folder for its life; a change in
// another process is refused while it is held, and a settle waits for it (saying so once). The
// kernel lets go of a killed process's lock, so a stale lock file is taken over. A settle in the
// process of a running change leaves that folder alone.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/server/ownership.hpp"

namespace ostrel::server_proc {
class PaperServer;
}

namespace ostrel::world {

class WorldReset;

// The record a change keeps in the server folder from before its first move until it is settled.
inline constexpr const char* CHANGE_RECORD = "ostrel_restore.json";
// The lock file a change holds in the server folder for its life.
inline constexpr const char* CHANGE_LOCK = "ostrel_change.lock";

// backups/<name of the server folder> under ROOT; not created here.
std::filesystem::path backups_of(const std::filesystem::path& server_dir);

// The three world folder names of a level: "<level>", "<level>_nether", "<level>_the_end".
std::vector<std::string> level_folder_names(const std::string& level);

// Empty when `level` can name the world folders of a server folder; else why not.
std::string level_name_problem(const std::string& level);

// Throws ResetError, saying why and that nothing was changed, when the world `level` of the server
// folder `dir` cannot change: its level name or a world folder is refused (above), or
// backups/<server folder> is a link or no folder (backups/ itself may be a link to a folder on
// another disk, and is followed). A change checks this first; its caller may check before it stops
// the server.
void check_changeable(const std::filesystem::path& dir, const std::string& level);

// What the kept world is called and where it ends: the forms a change makes, with the stamp of
// local_stamp ("%Y-%m-%d_%H-%M-%S").
enum class KeepKind {
    Backup,         // "<level>_<stamp>": New World's backup, kept
    BeforeRestore,  // "<level>_<stamp>_before_restore": the world a restore replaced, kept
    Discard,        // "_replaced_<level>_<stamp>": removed once the change is committed
};
std::string keep_name(KeepKind kind, const std::string& level, const std::string& stamp);

// The hold a change has on a server folder (CHANGE_LOCK, and the folder claimed in this process),
// for every move of the folder's world folders, a change's or not (a map put in place, a world set
// aside): while it is held, a change or another such move of the folder, here or in another
// program, is refused, and a settle waits for it. Held for the object's life. Blocking.
class ChangeLock {
public:
    // Throws ChangeBusy while the folder is held (here or in another program; the words name the
    // process), ResetError when the lock file cannot be opened or locked. Nothing was changed then.
    explicit ChangeLock(std::filesystem::path dir);
    ~ChangeLock();
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;

private:
    std::filesystem::path dir_;
    int fd_ = -1;
};

class WorldChange {
public:
    // Called after each step with its name and the path it made or moved: "staged" (a copy whole
    // as <folder>.part), "record", "out" (a world folder kept), "in" (a copy in place), "committed"
    // (the record past its point of no return), "copied" (the kept world copied to the backups
    // folder's <kept>.part), "crossed" (renamed to <kept> there, its source not yet removed). Tests
    // take the disk there as a kill would leave it.
    using Step = std::function<void(const std::string& step, const std::filesystem::path& path)>;

    enum class State { Staging, Swapped, Committed, Done };

    // A change of the world `level` of the server folder `dir`, its replaced world kept as `keep`
    // (keep_name). `what` names what comes in, for the log ("a new world", a backup's path). Throws
    // ResetError when the level name or a world folder is refused (above), when a change of the
    // folder runs already (here or in another process), or when the kept folder's name is taken.
    WorldChange(std::filesystem::path dir, std::string level, std::string keep, std::string what);
    // Staging: removes the staged copies. Swapped: undoes the change (an ERROR when it cannot).
    // Committed: leaves the record for the settle. Lets go of the lock: until then a settle of this
    // process leaves the folder alone (a server start right after finish() does not say its ERROR
    // again).
    ~WorldChange();
    WorldChange(const WorldChange&) = delete;
    WorldChange& operator=(const WorldChange&) = delete;

    // Staging only: copies `from` beside the world folder `name` as "<name>.part" (across disks if
    // need be) and syncs it. Throws what the copy throws, with no partial copy left.
    void stage(const std::string& name, const std::filesystem::path& from, bool follow_links);
    // Staging -> Swapped, as the header says. Throws ResetError (the world put back) when a move fails.
    void swap();
    // Swapped -> Done: puts the replaced world back in place; what stands in its place (copies moved
    // in, folders a server made since) goes. Throws ResetError saying where the kept world is.
    void undo();
    // Swapped -> Committed: the point of no return. Throws ResetError when the record cannot say
    // so; the change is then still Swapped.
    void commit();
    // Committed -> Done: the kept folder moves to the backups folder (Backup, BeforeRestore) or goes
    // (Discard), then the record. Never throws: a failure is logged as one ERROR. Returns where the
    // kept world is now (empty: removed).
    std::filesystem::path finish();

    State state() const { return state_; }
    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path staged_keep() const { return dir_ / keep_; }
    Step on_step;

private:
    void step(const std::string& what, const std::filesystem::path& path) const;
    void remove_staged();
    void let_go();

    std::filesystem::path dir_;
    std::string level_;
    std::string keep_;
    std::string what_;
    std::vector<std::string> out_, in_;
    State state_ = State::Staging;
    std::optional<ChangeLock> lock_;
};

// The game server of a folder, as the settle asks about it before it moves anything.
class SettleServer {
public:
    virtual ~SettleServer() = default;
    // Whose process works in the server folder now: NONE, OURS (the folder's own server), OTHER.
    virtual ownership::Verdict whose() = 0;
    // The streamer's words for an OTHER verdict.
    virtual std::string other_text(const ownership::Verdict& v) = 0;
    // Stops the folder's own server, its world saved first; true once it is gone.
    virtual bool stop() = 0;
};

// Settles a change of the server folder `dir` that a kill or a failure left, as the header says;
// one WARNING says what was done, from what, and where any folder it did not remove is. False when
// there was nothing to settle. Throws ResetError naming the record when it is refused (nothing
// moved) or when a move before the point of no return fails (the record stays for the next try, and
// the text says where the kept world is); after it, the world in place is whole and a failed move of
// the replaced world is one ERROR saying where it is, so a server may start. Never starts a server.
//
// Nothing in place moves while a process works in the server folder. The folder's own server
// running on a world in place that the change had swapped whole: the change goes forward (the
// server plays on it). Running while the settle has to move something in place: it is stopped
// first (saved) and the words say so; one that does not stop, or another program's process there
// (on the folder's ports, working in this folder or in one that cannot be read), refuses the
// settle with words, nothing moved, the record kept. A crossing moves nothing in place and goes on.
bool settle_world_change(const std::filesystem::path& dir, SettleServer& server);
// The same with the server object of the folder (its look and its stop).
bool settle_world_change(server_proc::PaperServer& server);
// The same with New World's server, stopped as New World stops it.
bool settle_world_change(WorldReset& reset);
// The same where no server object is at hand (a server start's own settle, after its look found
// none): the look finds the folder's own server by its processes; one that would have to stop
// refuses the settle.
bool settle_world_change(const std::filesystem::path& dir);

// Ends every wait of a settle for another program's change, now and later, for the rest of the
// process (the program is asked to close): the wait throws ResetError, nothing moved. Any thread.
void end_change_waits();
// Whether end_change_waits() was called: a wait of its own (a server's stop) ends with it too.
bool change_waits_ended();
// Test hook: waits are allowed again after end_change_waits().
void allow_change_waits_for_tests();

// Test hook: called after each move the settle makes, as WorldChange::on_step is. Pass none to
// clear it.
void settle_steps_for_tests(WorldChange::Step step);

}  // namespace ostrel::world
