#pragma once

// Moving and copying whole world folders, the one way New World, its recovery, the restore and the
// world pool do it. A move is a rename when source and destination share a file system; across
// file systems it is the crash-safe move: a copy to "<to>.part", synced, renamed to `to`, and only
// then the source removed. `to` never holds part of the folder, at any instant of a kill or a power
// cut.
//
// Tests cannot make a step fail through permissions (CI runs as root): a hook sees every file-system
// step before it is made and may fail it, and a second one makes every move and copy of a folder
// with a given name fail.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::world {

// Moves the folder `from` to `to` (which must not exist; its parent must), as the header says.
// `on_step`, when given, is called after the copy ("copied", the .part) and after its rename
// ("crossed", `to`). Throws std::filesystem::filesystem_error: when `to` is absent then, the source
// is complete; when `to` is there, it is whole and what is left at `from` is a remnant of the
// source's removal (the caller removes it).
void move_folder(const std::filesystem::path& from, const std::filesystem::path& to,
                 const std::function<void(const char* step, const std::filesystem::path&)>& on_step = {});

// Renames the folder `from` to `to` (which must not exist), never by a copy: a kill leaves the
// step done or not done. Throws std::filesystem::filesystem_error (a cross-device one too).
void rename_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the folder `from` with everything in it to `to` (which must not exist; its parent
// must), symbolic links as links, or with `follow_links` as what they point to. Throws
// std::filesystem::filesystem_error; a partial copy is removed first. Not synced (sync_tree).
void copy_folder(const std::filesystem::path& from, const std::filesystem::path& to, bool follow_links = false);

// Removes `path` with everything in it (nothing there: nothing done). Throws
// std::filesystem::filesystem_error; what it could not remove stays where it was.
void remove_folder(const std::filesystem::path& path);

// Every file and folder in the tree `root` on the disk (links not followed), so a copy is there
// before anything relies on it: one syncfs(2) of the file system that holds it (a test's fsync hook
// instead sees an fsync of each). Throws std::filesystem::filesystem_error.
void sync_tree(const std::filesystem::path& root);
// fsync of the folder `dir`, so the renames and removals in it are on the disk. Throws
// std::filesystem::filesystem_error.
void sync_folder(const std::filesystem::path& dir);

// The entries of the folder `dir` (not of its sub-folders), in no set order. Throws
// std::filesystem::filesystem_error naming `dir` when it cannot be read.
std::vector<std::filesystem::directory_entry> list_folder(const std::filesystem::path& dir);

// Test hook: called before every file-system step of the functions above and of a world change,
// with what it does ("copy", "rename", "remove", "write", "sync") and the path it acts on; what it
// throws fails the step. Pass none to clear it.
using FsStepHook = std::function<void(const std::string& op, const std::filesystem::path& path)>;
void fs_steps_for_tests(FsStepHook hook);
// Reports a step to that hook (the world change's own steps go through it too).
void fs_step(const char* op, const std::filesystem::path& path);

// Test hook: while set, a move, rename or copy of this source folder fails as the system would (an
// input/output error naming both paths). Pass none to clear it.
void fail_folder_ops_for_tests(std::optional<std::filesystem::path> source);

// Test hook: while set, reading the entries of this folder fails as the system would for a folder
// without read permission. Pass none to clear it.
void fail_folder_reads_for_tests(std::optional<std::filesystem::path> folder);

// Test hook: moves never rename, so the copy-and-delete path runs on one file system too.
void force_copy_moves_for_tests(bool on);

// move_folder that may be asked again after a cut (a kill, a power cut, a failed removal): a
// `to` already there beside a source still there (wholly or in part) is a move whose copy crossed
// whole and whose source was not all removed yet, so what is left of the source goes. That is
// read from the disk, not assumed: every entry left under `from` must be under `to` as well (of
// the same kind; a file of the same size), else it throws "File exists" and nothing moves. A
// source that is gone with `to` there is a move done. Throws std::filesystem::filesystem_error as
// move_folder does.
void move_folder_again(const std::filesystem::path& from, const std::filesystem::path& to,
                       const std::function<void(const char* step, const std::filesystem::path&)>& on_step = {});

}  // namespace ostrel::world
