#pragma once

// The one file rule: every write goes to a sibling ".tmp" file (the target's last extension
// replaced: config.json -> config.tmp) that then replaces the target in one rename, so a reader
// sees the old or the new file, never a half-written one.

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

// config.json -> config.tmp; pending_jobs.json -> pending_jobs.tmp; "name" -> "name.tmp".
std::filesystem::path tmp_path_for(const std::filesystem::path& target);
// config.json -> config.json.bak
std::filesystem::path bak_path_for(const std::filesystem::path& target);

// Writes `bytes` to tmp_path_for(target), flushes it to disk and renames it over `target`.
// On failure the target is left as it was, the temporary file is removed, and the error is thrown.
// `mode`: the permission bits of the new file (the rename keeps them), for a file that holds a
// secret; by default the usual 0666 less the umask.
void write_atomic(const std::filesystem::path& target, std::string_view bytes,
                  std::optional<unsigned> mode = std::nullopt);

// The ".tmp" then rename rule without waiting for the disk: the file is safe against a killed
// process as soon as the rename returns; BackgroundSync makes it durable against a power cut about
// a second later. For files written often on the controller loop (the gift queue, the parkour run),
// where an fsync per write would hold the loop for a disk flush. Errors as write_atomic.
void replace_file(const std::filesystem::path& target, std::string_view bytes);

// fsync of the file and of its folder; errors are ignored (the next flush tries again).
void sync_to_disk(const std::filesystem::path& file);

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
