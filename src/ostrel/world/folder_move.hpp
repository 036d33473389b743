#pragma once

// Moving and copying whole world folders, the one way New World, its recovery and the restore do
// it. A move is a rename when source and destination share a file system, else a copy followed
// by deleting the source; either way a failure leaves the source complete and no partial copy
// behind, so the caller can undo the moves before it and report the world as left in place.
//
// Tests cannot make a move fail through permissions (CI runs as root), so a process-wide hook
// makes every move and copy of a folder with a given name fail.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::world {

// Moves the folder `from` to `to` (which must not exist; its parent must). Across file systems the
// copy is made as "<to>.part" and renamed to `to` once whole, so `to` never holds part of the
// folder; only then does the source go. `on_step`, when given, is called after the copy
// ("copied", the .part) and after its rename ("crossed", `to`). Throws
// std::filesystem::filesystem_error; the source is then complete and `to` absent.
void move_folder(const std::filesystem::path& from, const std::filesystem::path& to,
                 const std::function<void(const char* step, const std::filesystem::path&)>& on_step = {});

// Renames the folder `from` to `to` (which must not exist), never by a copy: a kill leaves the
// step done or not done. Throws std::filesystem::filesystem_error (a cross-device one too).
void rename_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the folder `from` with everything in it to `to` (which must not exist; its parent
// must), symbolic links as links, or with `follow_links` as what they point to. Throws
// std::filesystem::filesystem_error; a partial copy is removed first.
void copy_folder(const std::filesystem::path& from, const std::filesystem::path& to, bool follow_links = false);

// The entries of the folder `dir` (not of its sub-folders), in no set order. Throws
// std::filesystem::filesystem_error naming `dir` when it cannot be read.
std::vector<std::filesystem::directory_entry> list_folder(const std::filesystem::path& dir);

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
