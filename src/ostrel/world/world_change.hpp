#pragma once

// The one way a server folder's world folders change (New World, a restore, a map put in place).
//
// Guarantees, for a kill (or a power cut) at any instant of a change:
// - What comes in is staged beside the world as "<folder>.part", on the server folder's own file
//   system; the world folders never hold a partial copy.
// - A record of the change (CHANGE_RECORD in the server folder) is written before the first world
//   folder moves, and every step the record covers is one rename inside the server folder: the
//   replaced world goes to a kept folder beside it, the staged copies take its place.
// - settle_world_change, run at every start and before every server start, finishes a change whose
//   staged copies are all whole (or already in place) and otherwise puts the replaced world back;
//   either way the server folder then holds all the folders of one world. Copies left by a change
//   cut short before its record are removed.
// - Only when the world is whole does the kept folder move to backups/<server folder>/, which may be
//   on another disk: it appears there only complete (copied to "<kept>.part" first), and the
//   settle finishes that move as well.
// - A record is trusted only as far as it names what a change writes: the level's three world
//   folders (from level-name), and a kept folder of the form a change makes, each a real folder or
//   absent, with no link at backups/<server folder>. Anything else is refused before anything
//   moves, with a text that names the record and says what to do with it.
//
// Threads: blocking (copies of whole worlds); never on the controller loop or the GUI thread. A
// change of a folder in this process is left alone by the settle of the same folder; settles wait
// for one another, so a server start that settles waits for a settle already running.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ostrel::world {

// The record a change keeps in the server folder from before its first move until the kept world
// is in the backups folder (or the replaced world is back).
inline constexpr const char* CHANGE_RECORD = "ostrel_restore.json";

// backups/<name of the server folder> under ROOT; not created here.
std::filesystem::path backups_of(const std::filesystem::path& server_dir);

// The three world folder names of a level: "<level>", "<level>_nether", "<level>_the_end".
std::vector<std::string> level_folder_names(const std::string& level);

// What the kept world is called and where it ends: the forms a change makes, with the stamp of
// local_stamp ("%Y-%m-%d_%H-%M-%S").
enum class KeepKind {
    Backup,         // "<level>_<stamp>": New World's backup, kept
    BeforeRestore,  // "<level>_<stamp>_before_restore": the world a restore replaced, kept
    Discard,        // "_replaced_<level>_<stamp>": removed once the change is whole
};
std::string keep_name(KeepKind kind, const std::string& level, const std::string& stamp);

class WorldChange {
public:
    // Called after each step with its name and the path it made or moved: "staged" (a copy whole
    // as <folder>.part), "record", "out" (a world folder kept), "in" (a copy in place), "copied"
    // (the kept world copied to the backups folder's <kept>.part), "crossed" (renamed to <kept>
    // there, its source not yet removed). Tests take the disk there as a kill would leave it.
    using Step = std::function<void(const std::string& step, const std::filesystem::path& path)>;

    // A change of the world `level` of the server folder `dir`, its replaced world kept as `keep`
    // (keep_name). `what` names what comes in, for the log. Throws ResetError when a change of
    // the folder runs in this process already, or when the kept folder's name is taken.
    WorldChange(std::filesystem::path dir, std::string level, std::string keep, std::string what);
    // An unfinished change before its swap removes its staged copies; after it, puts the world back.
    ~WorldChange();
    WorldChange(const WorldChange&) = delete;
    WorldChange& operator=(const WorldChange&) = delete;

    // Copies `from` beside the world folder `name` as "<name>.part" (across disks if need be);
    // before the swap only. Throws what the copy throws, with no partial copy left.
    void stage(const std::string& name, const std::filesystem::path& from, bool follow_links);
    // Writes the record, moves every world folder there is into the kept folder and every staged
    // copy into place, by renames only. Throws ResetError (the world put back) when a move fails.
    void swap();
    // After swap(): puts the replaced world back in place by renames; what stands in its place
    // (copies moved in, or folders the server made since) goes.
    void undo();
    // After swap(), the world whole: the kept folder moves to the backups folder (Backup,
    // BeforeRestore) or goes (Discard), then the record. Returns where the kept world is now.
    std::filesystem::path finish();

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path staged_keep() const { return dir_ / keep_; }
    Step on_step;

private:
    void step(const std::string& what, const std::filesystem::path& path) const;
    void remove_staged();

    std::filesystem::path dir_;
    std::string level_;
    std::string keep_;
    std::string what_;
    std::vector<std::string> out_, in_;
    bool swapped_ = false;
    bool done_ = false;
};

// Settles a change of the server folder `dir` that a kill cut short, as the header says; one
// WARNING says what was done. False when there was nothing to settle. Throws ResetError naming the
// record when it is refused (nothing moved) or when a move fails (the record stays for the next
// try). Never starts a server.
bool settle_world_change(const std::filesystem::path& dir);

// Test hook: called after each move the settle makes, as WorldChange::on_step is. Pass none to
// clear it.
void settle_steps_for_tests(WorldChange::Step step);

}  // namespace ostrel::world
