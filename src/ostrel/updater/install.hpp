#pragma once

// The hand-over of a verified package to the update script. The program never replaces its own
// files: install checks the package once more, writes run_update.sh into the work folder and
// starts it detached; the caller then closes the program. The script waits for the program's
// process to end, copies the program folder aside (never the streamer's data), writes the marker
// pending.json, runs the package with the installer's switches, mirrors the copy back when the
// installer fails, writes result.json and starts the program again.

#include <sys/types.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/updater/updater.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::updater {

// Folders directly under the program folder that hold the streamer's data: never copied aside,
// never copied back, never deleted.
inline constexpr std::array<std::string_view, 7> USER_DATA{"server",    "state",      "logs",      "backups",
                                                           "genserver", "testserver", "state_test"};
// File names of the streamer's data, at any depth of the program folder.
inline constexpr std::array<std::string_view, 2> USER_FILES{"config.json", "config.json.bak"};

// The update script with its placeholders (a POSIX shell script).
extern const std::string_view SH_HELPER;

// The script's own settings, beside the values of one update.
struct ScriptOptions {
    double close_wait_s = 420.0;      // how long the script waits for the program's process
    std::string copy_tool = "rsync";  // the copy program (a name looked up in PATH, or a path)
};

// Everything one update puts into the script.
struct ScriptValues {
    pid_t pid = 0;
    std::filesystem::path installer, app, restart, backup, result, pending, log;
    std::string pending_json, from, to;
};

// The marker the script writes before the installer runs: from, to, package, size, sha256, file.
Json pending_marker(const Release& rel, const std::string& current, const std::filesystem::path& package);

// A value between single quotes as the shell reads it back unchanged: each ' becomes '\''.
std::string shell_quote(std::string_view value);

// SH_HELPER with every placeholder replaced in one pass, each value quoted by shell_quote.
std::string update_script(const ScriptValues& values, const ScriptOptions& options = {});

// Checks `package` again and starts the update script; returns the script's path.
// `pid` none or 0: the script waits for this process. `work_dir` none: updates_dir(). `wait`:
// wait for the script to end, at most 600 s (a time-out throws std::system_error, the script
// goes on). Throws UpdateError "Only packages downloaded by the updater can be installed." (the
// package, links resolved, is not below the resolved work folder) and "The package changed after
// it was downloaded. Refused."; nothing is written or started then. The file system's and the
// process start's own errors pass through.
std::filesystem::path install(const std::filesystem::path& package, const Release& rel,
                              const std::string& current, const std::filesystem::path& app_dir,
                              const std::filesystem::path& restart, std::optional<pid_t> pid = std::nullopt,
                              const std::optional<std::filesystem::path>& work_dir = std::nullopt,
                              bool wait = false, const ScriptOptions& options = {});

}  // namespace ostrel::updater
