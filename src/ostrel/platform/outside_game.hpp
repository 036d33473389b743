#pragma once

// What an outside game mode needs of the desktop, in place of Windows's registry, process snapshot
// and shell: the Steam folder among a list of places, the running processes by program name, and
// handing a link to the desktop's link opener. Compiled into the library that uses it
// (ostrel_playrooms). Every input can be handed in, so tests never depend on this machine.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::platform {

// Where Steam lives when none is named: $HOME/.steam/steam, then $HOME/.local/share/Steam.
std::vector<std::filesystem::path> default_steam_places();
// The first of `places` that is an existing folder (Windows: the registry's "SteamPath").
std::optional<std::filesystem::path> steam_folder(const std::vector<std::filesystem::path>& places);

struct ProcessEntry {
    pid_t pid = 0;
    std::string name;  // the program's file name
};
// The running processes in /proc's order, each named by the last component of its first
// command-line argument (either separator counts, so a Windows path gives its file name), else by
// its comm. A process that ends while it is read is left out. An unreadable /proc gives [].
std::vector<ProcessEntry> process_list();

// The desktop's link opener: the first "xdg-open" along PATH (absolute entries only); none when
// there is none.
std::optional<std::filesystem::path> default_link_opener();

// Hands `link` to `opener` (started without a shell, none of this program's descriptors, its
// output on /dev/null) and takes its answer from its exit within `wait_s`: 0 or still running
// then gives "", another code "the link opener ended with code N". A start that fails throws
// std::system_error with the start's own error. A still-running opener is reaped later.
std::string open_link(const std::filesystem::path& opener, const std::string& link, double wait_s = 5.0);

}  // namespace ostrel::platform
