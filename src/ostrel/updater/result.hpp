#pragma once

// What the next start learns from the update script: the result of the last update (shown once)
// and the marker of an installation that never finished, which repair runs again, but only for a
// release whose signed manifest the download kept and that names the marker's package exactly.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ostrel/updater/install.hpp"
#include "ostrel/updater/manifest.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::updater {

inline constexpr const char* PACKAGE_GONE_TEXT =
    "The interrupted update's package is gone. Download the update again (Check for updates).";
inline constexpr const char* UNVERIFIED_TEXT =
    "The interrupted update cannot be verified. Download the update again (Check for updates).";

// result.json of the work folder (none: updates_dir()), a byte-order mark skipped, then deleted
// (errors ignored). None, and the file kept, when it is missing, cannot be read (no regular file,
// over 1 MB) or is not UTF-8 JSON; none, the file deleted and one warning logged, when its JSON is
// no result (an object with a true or false "ok").
std::optional<Json> take_result(const std::optional<std::filesystem::path>& work_dir = std::nullopt);

// pending.json: none without one, {} when it cannot be read (no regular file, over 1 MB) or parsed.
// Never deleted here.
std::optional<Json> interrupted(const std::optional<std::filesystem::path>& work_dir = std::nullopt);

// Runs the marker's installation again through install. Throws UpdateError: PACKAGE_GONE_TEXT (no
// version, or the package file is missing), UNVERIFIED_TEXT (the version is no plain name, or the
// release folder's manifest.json is missing, not signed with `service`'s key, or names another
// version, file, size or digest), and install's refusals.
std::filesystem::path repair(const Json& info, const std::filesystem::path& app_dir,
                             const std::filesystem::path& restart, const std::string& current,
                             std::optional<pid_t> pid = std::nullopt,
                             const std::optional<std::filesystem::path>& work_dir = std::nullopt,
                             const ReleaseService& service = release_service(),
                             const ScriptOptions& options = {});

// The program the update script (and a relaunch after a mode switch) starts: this process's
// executable, links resolved; empty when it cannot be read.
std::filesystem::path app_restart_command();

}  // namespace ostrel::updater
