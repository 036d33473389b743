#pragma once

// The one file rule: every write goes to a sibling ".tmp" file (the target's last extension
// replaced: config.json -> config.tmp) that then replaces the target in one rename, so a reader
// sees the old or the new file, never a half-written one.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/util/json.hpp"

namespace ostrel {
namespace log {
class Logger;
}

// config.json -> config.tmp; pending_jobs.json -> pending_jobs.tmp; "name" -> "name.tmp".
std::filesystem::path tmp_path_for(const std::filesystem::path& target);
// config.json -> config.json.bak
std::filesystem::path bak_path_for(const std::filesystem::path& target);

// Writes `bytes` to tmp_path_for(target), flushes it to disk and renames it over `target`.
// On failure the target is left as it was, the temporary file is removed, and the error is thrown;
// only a failed flush of the folder after the rename ("cannot sync the folder of", the target) leaves
// the new file in place, not known to be on the disk.
// The ".tmp" is made anew: whatever stood at its name goes first, unlinked, never followed (a link,
// a pipe, a leftover); a folder there is refused with FileRefused (util/read.hpp) "<tmp> is a folder
// where a temporary file goes; remove it." (code: is a directory).
// `mode`: the permission bits of the new file (the rename keeps them), for a file that holds a
// secret; by default the usual 0666 less the umask.
void write_atomic(const std::filesystem::path& target, std::string_view bytes,
                  std::optional<unsigned> mode = std::nullopt);

// A file the program rewrites inside a folder it does not own alone (a server's server.properties):
// write_atomic of `bytes` over `target`, where a link at `target` is refused before anything is read
// or written (UserError: "<target> is a link to <where>: Velmora writes this file only as a file of
// its own in <folder>, never through a link. Put the file itself there in place of the link."), and
// the new file keeps the permission bits of the regular file it replaces.
void rewrite_in_folder(const std::filesystem::path& target, std::string_view bytes);
// rewrite_in_folder's refusal for `target` when it is a link, empty otherwise: for a caller that says
// so before it reads the file.
std::string link_refusal(const std::filesystem::path& target);

// The ".tmp" then rename rule without waiting for the disk: the file is safe against a killed
// process as soon as the rename returns; BackgroundSync makes it durable against a power cut about
// a second later. For files written often on the controller loop (the gift queue, the parkour run),
// where an fsync per write would hold the loop for a disk flush. Errors as write_atomic.
void replace_file(const std::filesystem::path& target, std::string_view bytes);

// Whether `target` can be written by the ".tmp" rule: makes its ".tmp" as write_atomic does and
// removes it again; `target` itself is not touched. Throws std::filesystem::filesystem_error with the
// system's code (a folder that cannot be written), or write_atomic's FileRefused for a folder in the
// ".tmp"'s place.
void probe_write(const std::filesystem::path& target);

// A scratch file under a name of the program's own that is renamed into place once whole (a
// download's or a copy's ".part"): made anew as write_atomic makes its ".tmp": whatever stands at
// the name is unlinked first, never followed or opened (a link, a pipe, a leftover); the file is
// created exclusively, without following a link or blocking; a folder there throws FileRefused
// "<name> is a folder where a temporary file goes; remove it.". Other failures throw
// std::filesystem::filesystem_error "cannot write file" with the system's code.
// A write-only descriptor (close-on-exec) of the new file, `mode` less the umask.
int create_scratch(const std::filesystem::path& scratch, unsigned mode = 0666);
// `bytes` into a new scratch file (create_scratch); on a failure it is removed and the error thrown.
void write_scratch(const std::filesystem::path& scratch, std::string_view bytes);
// A copy of the regular file `from` into a new scratch file, with its permission bits and its
// access and modification times (what std::filesystem::copy_file and a utimensat gave); on a
// failure the scratch file is removed and the error thrown.
void copy_to_scratch(const std::filesystem::path& from, const std::filesystem::path& scratch);
// The same copy into `scratch`, then renamed over `target` in one step: a cut copy never stands
// at `target`. On a failure the scratch file is removed and the error thrown.
void copy_into_place(const std::filesystem::path& from, const std::filesystem::path& scratch,
                     const std::filesystem::path& target);

// fsync of the file and of its folder. Returns the first failure (none for a file that is gone or a
// link, which is never synced through). A failed fsync may have dropped the pages it could not
// write back, and a second one reports success without writing them: the owner writes the file
// again instead of syncing again.
std::error_code sync_to_disk(const std::filesystem::path& file);

// fsync(2) of an open descriptor, or the test's stand-in for it (detail::fsync_hook).
int sync_fd(int fd);

namespace detail {
// A test's failing disk; nothing in the program sets these. fsync_hook stands in for fsync(2);
// tmp_write_fault gives the error number a write of the ".tmp" file `tmp` fails with (0: none).
inline int (*fsync_hook)(int fd) = nullptr;
inline int (*tmp_write_fault)(const std::filesystem::path& tmp) = nullptr;
}  // namespace detail


// The program's own state files opened in place (the gift journal, the noted gift names): the last
// path component must not be a link, so a link put there never has a file elsewhere appended to or
// emptied. A link or anything but a regular file throws FileRefused (util/read.hpp); other failures
// std::filesystem::filesystem_error with the system's code.
//
// A write-only descriptor of `file` (`flags` adds O_APPEND, O_CREAT), for a writer that keeps it.
int open_own_file(const std::filesystem::path& file, int flags);
// Appends `bytes` to an own file, made when missing: a link or anything but a regular file throws
// FileRefused before the write can block on it or go into it (a FIFO put there fails the open).
// Other failures throw std::filesystem::filesystem_error "cannot append to file".
void append_file(const std::filesystem::path& file, std::string_view bytes);
// Cuts an own file to nothing; a missing one is left missing.
void empty_own_file(const std::filesystem::path& file);
// read_text (util/json.hpp) of an own file: read_own_file's rule, no BOM.
std::string read_own_text(const std::filesystem::path& file, unsigned cap_mb);

// Copies of a damaged or refused file, kept beside it and never replaced: named after the file with
// `tag` before its extension, numbered from the second on (pending_jobs.json, "rejected":
// pending_jobs.rejected.json, pending_jobs.rejected.2.json, ...; pending_jobs.journal, "corrupt":
// pending_jobs.corrupt.journal, pending_jobs.corrupt.2.journal). A new copy takes the number after
// the highest one in the folder, so the newest copy has the highest number; none goes past
// MAX_NUMBERED_COPIES. Names this rule would not make (a number past the bound, a leading zero) are
// not copies and are ignored.
constexpr int MAX_NUMBERED_COPIES = 1000;
std::filesystem::path numbered_copy_name(const std::filesystem::path& file, std::string_view tag, int n);

// Writes `bytes` as the next numbered copy, unless a copy holding these bytes is there already;
// returns the copy's path. Throws std::runtime_error with the reason when no copy can be written.
std::filesystem::path keep_copy(const std::filesystem::path& file, std::string_view tag,
                                std::string_view bytes);

// Renames `file` (whatever it is) to the next numbered name and returns that name. Throws
// std::runtime_error with the reason when it cannot; the file then stays where it was.
std::filesystem::path move_aside(const std::filesystem::path& file, std::string_view tag);

// A damaged file that must be kept as a numbered copy before anything is written in its place. The
// owner makes the copy at load; when that fails the file stays where it is and the copy is owed:
// each of the owner's writes over the file calls before_write() first, which tries again and throws
// while it still fails, so the damaged bytes are never written over.
//
//   CopyBeforeWrite aside;
//   aside.set_aside(logger, file, why, "a fresh run", " and the run is not saved until it can be");
//   aside.before_write(logger);  // before each write of `file`
class CopyBeforeWrite {
public:
    struct Made {
        std::optional<std::filesystem::path> copy;  // the copy, or none
        std::string error;                          // why none could be made
    };
    // Makes the copy with `copier` (keep_copy or move_aside, bound to their arguments); when it
    // fails, the copy is owed and `copier` is kept to try again.
    Made make(const std::filesystem::path& file, std::function<std::filesystem::path()> copier);

    // `file` is there but could not be read (`why`): moves it aside as its next "corrupt" copy and
    // logs one ERROR on `logger` naming the file, the reason and the copy, or why none could be made.
    // `instead`: what the owner starts with ("a fresh run"); `held`: what waits while the copy is
    // owed (" and the run is not saved until it can be").
    Made set_aside(const log::Logger& logger, const std::filesystem::path& file, const std::string& why,
                   std::string_view instead, std::string_view held);

    // Before a write over the file: makes the owed copy (a WARNING on `logger` names it). Throws
    // std::runtime_error naming the file and the reason while it cannot be made.
    void before_write(const log::Logger& logger);
    bool owed() const { return static_cast<bool>(copier_); }

private:
    std::filesystem::path file_;
    std::function<std::filesystem::path()> copier_;
};

// Flushes `files` to the disk off the calling thread, at most once a second: any number of writes
// in between make one flush. Its thread starts at the first mark() and is detached; the shared
// state outlives its owner.
//
//   auto sync = std::make_shared<BackgroundSync>(std::vector<std::filesystem::path>{file}, "run-sync");
//   replace_file(file, text);
//   BackgroundSync::mark(sync);   // durable within about a second
//   BackgroundSync::finish(sync); sync_to_disk(file);   // at the owner's end
struct BackgroundSync {
    // `thread`: the name of its thread.
    BackgroundSync(std::vector<std::filesystem::path> f, std::string thread)
        : files(std::move(f)), thread_name(std::move(thread)) {}
    std::mutex mu;
    std::condition_variable cv;
    bool dirty = false;
    bool stop = false;
    bool started = false;
    const std::vector<std::filesystem::path> files;
    const std::string thread_name;

    // A write happened: a flush follows within about a second.
    static void mark(const std::shared_ptr<BackgroundSync>& self);
    // No more flushes (the owner syncs its last write itself).
    static void finish(const std::shared_ptr<BackgroundSync>& self);
    // Whether a flush failed since the last call (one ERROR named the file): the owner then writes
    // its files again, which the next flush syncs.
    static bool take_failed(const std::shared_ptr<BackgroundSync>& self);
    std::atomic<bool> failed = false;
    std::atomic<bool> failing = false;  // the last flush failed: its ERROR is not repeated

private:
    static void run(std::shared_ptr<BackgroundSync> self);
};

// Holds the per-file lock that every writer of one target takes around its whole re-read, change
// and rename, so two writers of one file (sharing its .tmp name) never interleave.
class FileWriteLock {
public:
    explicit FileWriteLock(const std::filesystem::path& target);
    ~FileWriteLock();
    FileWriteLock(const FileWriteLock&) = delete;
    FileWriteLock& operator=(const FileWriteLock&) = delete;

private:
    struct Impl;
    Impl* impl_;
};

// Section writer: re-reads the configuration file (BOM allowed), sets top-level `section` to
// `value`, writes the whole object with indent 2 and \u escapes, no final line break, no backup.
void write_config_section(const std::filesystem::path& path, const std::string& section, const Json& value);

// Section writer with a free edit of the parsed top-level object.
void edit_config(const std::filesystem::path& path, const std::function<void(Json&)>& edit);

// Text-preserving edits. A span is a byte range [begin, end) of the text.
struct TextSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The depth-aware steps of a forgiving scan of JSON text, shared by the text-preserving writers:
// strings are followed with their escapes and nesting is counted; nothing else is checked.
namespace json_text {

constexpr std::size_t npos = std::string_view::npos;

// Where an unclosed string, object or array began (kind '"', '{' or '[').
struct Unclosed {
    std::size_t at = 0;
    char kind = 0;
};

// The index after the JSON white space at `i`.
std::size_t skip_ws(std::string_view s, std::size_t i);

// s[i] is '"': the index after its closing quote; npos when the text ends first.
std::size_t skip_string(std::string_view s, std::size_t i);

// The index just after the value starting at `i` (`i` itself for a missing value); npos when the
// text ends inside a string, object or array, which `unclosed` then names (a string inside the
// value, else the value itself).
std::size_t skip_value(std::string_view s, std::size_t i, Unclosed* unclosed = nullptr);

// The name of the key written at [begin, end) (quotes included), escapes decoded.
std::string key_text(std::string_view s, std::size_t begin, std::size_t end);

}  // namespace json_text

// Finds the value of the key path (each key a direct member of the object before it, starting at
// the top-level object) by a depth-aware scan of the text; a same-named key at another depth never
// matches, and of a repeated key the last one wins (as when parsed). The span covers the value's
// text (an object from its '{' to just after its '}'). nullopt when a key is missing or a key
// before the last does not hold an object. Throws JsonSyntaxError only when the text ends inside
// the string, object or array being scanned ("Unterminated object starting at", at its opening).
std::optional<TextSpan> find_value_span(std::string_view text, const std::vector<std::string>& key_path);

// Text-preserving writer, under the file's FileWriteLock: re-reads the file (BOM dropped,
// newlines normalised), lets `patch` replace bytes of the text (and refuse by throwing). When the
// text is unchanged nothing is written. Otherwise the new text must parse (JsonSyntaxError), the
// old text goes to the ".json.bak" sibling first when `backup`, and the new text replaces the
// file through the ".tmp" rename. Returns the new text.
std::string patch_config_text(const std::filesystem::path& path, bool backup,
                              const std::function<std::string(const std::string& old_text)>& patch);

}  // namespace ostrel
