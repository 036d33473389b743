#pragma once

// The run of one parkour map and its file: the level reached, whether the map is complete, the
// best level, whether PUNCH gifts are off, when the run started, and the saved copy of a running
// SAVE ME countdown, so a restart of the program continues where it stood. Each map keeps its own
// file in the mode's state folder.
//
// The file is one line of JSON with ASCII escapes, written through a ".tmp" sibling and a rename,
// so a reader on another thread (the dashboard) sees the old or the new run, never half of one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/util/json.hpp"

namespace ostrel {
class CopyBeforeWrite;
}

namespace ostrel::parkour {

// The one SAVE ME countdown. Times are seconds; `started` is wall-clock seconds since the epoch.
struct Reset {
    std::string viewer;  // whose RESET gift started it
    std::string gift;    // that gift's name
    bool test = false;   // started from a Test button
    double total = 0.0;
    double remaining = 0.0;
    double started = 0.0;
    bool operator==(const Reset&) const = default;
};

struct Run {
    long long level = 0;  // 0 until a level is known
    bool completed = false;
    long long best = 0;
    std::optional<Reset> reset;  // the countdown as last saved; the controller's live one counts
    // Entries of the RESET queue an older layout kept (the controller drops them with a warning);
    // the file's "queue" is always written empty.
    std::size_t queued = 0;
    bool punches_off = false;
    double started = 0.0;  // wall-clock seconds; 0.0 while the run has not started
    bool operator==(const Run&) const = default;
};

// "parkour_run.json" for the default map "pp3", "parkour_run_<id>.json" for every other map.
std::filesystem::path run_file(const std::filesystem::path& state_dir, std::string_view map_id);

// The run in `path`, or a fresh one when there is no file. A file that is there but holds no run
// (unreadable, not UTF-8, not JSON, a byte-order mark included, or not a JSON object) gives a
// fresh run too, after it is moved aside as its next numbered "corrupt" copy (parkour_run.json ->
// parkour_run.corrupt.json, then parkour_run.corrupt.2.json, ...), with one ERROR on "parkour"
// naming the file and the copy. When it cannot be moved it stays where it is and `aside`, when
// given, owes the copy: save_run with it writes nothing over the damaged file until it is kept.
// Unknown members are dropped and missing ones take their defaults. A member of the wrong kind
// takes its default with one WARNING on "parkour" naming the file and the key; a saved countdown
// that lacks one of its members, or holds one of the wrong kind, gives no countdown with the same
// WARNING. A countdown without "started" takes `now` (wall-clock seconds).
Run load_run(const std::filesystem::path& path, double now, CopyBeforeWrite* aside = nullptr);

// The run as its file holds it: members in the record's order, `reset` null when there is none.
Json run_json(const Run& run);

// Stores `reset` (the live countdown) in the run and writes the whole run to `path` in one step,
// after the copy of a damaged file that `aside` owes (see load_run). A failure (the copy cannot be
// made, the ".tmp" file cannot be made, the rename fails) is thrown to the caller; the previous file
// stays as it was. With `sync` false the write does not wait for the disk (safe against a killed
// process at once; the caller makes it durable, see BackgroundSync).
void save_run(const std::filesystem::path& path, Run& run, const std::optional<Reset>& reset,
              bool sync = true, CopyBeforeWrite* aside = nullptr);

}  // namespace ostrel::parkour
