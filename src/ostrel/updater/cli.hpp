#pragma once

// The "update" command line: "check" (also no word, or any word but "install") reports a newer
// release, "install" downloads, verifies and hands it to the update script. One JSON object on
// one line on standard output and an exit code: 0 answered, 2 failed, 3 a window is open.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/updater/install.hpp"
#include "ostrel/updater/manifest.hpp"

namespace ostrel::updater {

inline constexpr const char* CLOSE_FIRST_TEXT = "Close Velmora first (never during a LIVE).";

// What the command runs against; the defaults are the program's own.
struct CliContext {
    ReleaseService service = release_service();
    std::ostream* out = nullptr;  // null: standard output
    std::optional<std::filesystem::path> work_dir;
    std::optional<std::filesystem::path> root;     // none: ROOT()
    std::optional<std::filesystem::path> restart;  // none: app_restart_command()
    std::string version = OSTREL_VERSION;
    ScriptOptions script;
    // Takes the installation's single-instance lock (held until the process ends); false when a
    // window holds it. Empty: platform::acquire_single_instance(ROOT / "config.json").
    std::function<bool()> lock;
};

// `argv`: the words after "update". Returns the exit code. UpdateError ends in the object with
// "ok" false and 2; other errors pass through.
int cli(const std::vector<std::string>& argv, const CliContext& context = {});

}  // namespace ostrel::updater
