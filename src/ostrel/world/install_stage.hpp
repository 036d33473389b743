#pragma once

// What the program installs into a server folder (a parkour map, the Dropper's first world) is
// staged as a world change stages: built in "<folder>.install.part" beside it, synced, renamed into
// place, and its record written last. A kill at any instant leaves the scratch folder, which every
// settle of the server folder (world_change.hpp) removes, with the folder it had already renamed
// into place when its record never followed: nothing of a killed install stays for good, and a
// folder counts as installed only with its record.
//
//   const world::ChangeLock held(sd);                 // one install or change of sd at a time
//   world::InstallStage stage(sd, "pp1", sd / "velmora_parkour_pp1.json");
//   fill(stage.staged());                             // the folder that goes in
//   stage.land();                                     // synced, then renamed to sd/pp1
//   write_atomic(sd / "velmora_parkour_pp1.json", record);
//   stage.done();                                     // the scratch goes
//
// Every step goes through fs_step (folder_move.hpp), so a test can cut the install after any one.

#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::world {

// "<name>.install.part": the scratch folder of an install of `name` into `dir`.
std::filesystem::path install_scratch(const std::filesystem::path& dir, const std::string& name);

class InstallStage {
public:
    // A fresh scratch folder for the install of `dir`/`name` whose record is `record` (a file in
    // `dir`): a scratch a killed install left is removed first. Throws
    // std::filesystem::filesystem_error; nothing in place was touched then.
    InstallStage(std::filesystem::path dir, std::string name, std::filesystem::path record);
    InstallStage(const InstallStage&) = delete;
    InstallStage& operator=(const InstallStage&) = delete;

    // The scratch folder (for what the install downloads or copies first) and the folder that goes
    // in, made by the caller.
    const std::filesystem::path& scratch() const { return scratch_; }
    std::filesystem::path staged() const { return scratch_ / "staged"; }
    // Syncs the staged folder's tree, notes on the disk that it is about to land, and renames it to
    // `dir`/`name` (which must not exist), the rename synced.
    void land();
    // The record is written: the scratch goes. A failure to remove it is left to the next settle.
    void done();

private:
    std::filesystem::path dir_;
    std::string name_;
    std::filesystem::path scratch_;
};

// Removes what killed installs left in `dir`: every scratch folder, with the folder it had renamed
// into place when the record it names is missing. Returns what went (names relative to `dir`), for the caller's words. Called with
// the folder's change lock held. Throws std::filesystem::filesystem_error when something cannot go.
std::vector<std::string> remove_install_leftovers(const std::filesystem::path& dir);
// Whether remove_install_leftovers would find anything (a cheap look, no lock).
bool install_leftovers_there(const std::filesystem::path& dir);

// The part files killed downloads and copies into a server folder left (paper.jar's, by either
// naming, and a plugin's in plugins/): plain files only, and none a process still has open (a
// download of another window in progress). Paths in `dir`.
std::vector<std::filesystem::path> download_leftovers(const std::filesystem::path& dir);
// Removes them; returns what went (names relative to `dir`). Called with the folder's change lock
// held. A file that cannot go stays for the next start.
std::vector<std::string> remove_download_leftovers(const std::filesystem::path& dir);

}  // namespace ostrel::world
