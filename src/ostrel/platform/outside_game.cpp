/*
 * Looks at and hands work to programs outside this one: it finds a Steam folder, names running
 * processes from /proc and passes links to the desktop's opener. The lookups report what is
 * missing as an empty result instead of an error. For links, default_link_opener supplies the
 * program that open_link starts, watches briefly for a failure and then leaves running.
 */
#include "ostrel/platform/outside_game.hpp"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

#include "ostrel/platform/process.hpp"

namespace fs = std::filesystem;

namespace ostrel::platform {

std::vector<fs::path> default_steam_places() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    return {fs::path(home) / ".steam" / "steam", fs::path(home) / ".local" / "share" / "Steam"};
}

std::optional<fs::path> steam_folder(const std::vector<fs::path>& places) {
    for (const auto& p : places) {
        std::error_code ec;
        // The first existing folder wins, so the order of places is the order of preference. With
        // the error_code form, a place that cannot be examined counts as absent instead of
        // throwing.
        if (!p.empty() && fs::is_directory(p, ec)) return p;
    }
    return std::nullopt;
}

namespace {

// Reads to the end of the stream instead of asking for a size, because files under /proc report a
// size of 0.
std::optional<std::string> read_small(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

std::vector<ProcessEntry> process_list() {
    std::vector<ProcessEntry> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Process folders have purely numeric names; others, such as "self" or "meminfo", are
        // skipped here.
        if (pid <= 0 || *end != '\0') continue;
        const std::string base = std::string("/proc/") + e->d_name;
        std::string name;
        if (auto cmd = read_small(base + "/cmdline"); cmd && !cmd->empty()) {
            // cmdline separates its arguments with NUL bytes, and the first is the program. Both
            // slash kinds are cut, so "C:\games\a.exe" gives "a.exe".
            const std::string first = cmd->substr(0, cmd->find('\0'));
            const std::size_t cut = first.find_last_of("/\\");
            name = cut == std::string::npos ? first : first.substr(cut + 1);
        }
        // Kernel threads and ended but unreaped processes have an empty cmdline. comm then gives
        // the name, which the kernel cuts to 15 characters and ends with a newline.
        if (name.empty()) {
            auto comm = read_small(base + "/comm");
            if (!comm) continue;  // ended meanwhile
            name = comm->substr(0, comm->find('\n'));
        }
        if (name.empty()) continue;
        out.push_back({static_cast<pid_t>(pid), std::move(name)});
    }
    ::closedir(d);
    return out;
}

std::optional<fs::path> default_link_opener() {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string list = path;
    for (std::size_t at = 0; at <= list.size();) {
        // Without a further colon, find gives npos and min turns it into the list's end. For
        // "/bin:/usr/bin" (13 characters) at goes 0, 5, 14, and 14 ends the loop.
        const std::size_t next = std::min(list.find(':', at), list.size());
        const fs::path dir = list.substr(at, next - at);
        at = next + 1;
        if (dir.empty() || !dir.is_absolute()) continue;  // never probe a relative entry
        const fs::path p = dir / "xdg-open";
        std::error_code ec;
        if (fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return p;
    }
    return std::nullopt;
}

std::string open_link(const fs::path& opener, const std::string& link, double wait_s) {
    const pid_t pid = start_detached({opener.string(), link}, {}, false);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_s);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            // A death by signal is reported the way shells do it: signal 9 gives 137.
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return code == 0 ? std::string() : "the link opener ended with code " + std::to_string(code);
        }
        if (r < 0) return {};  // reaped elsewhere: nothing more to learn
        // The deadline is tested after waitpid, so even a wait of 0 seconds checks the opener
        // once.
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Still running: counted as handed over; a thread of its own reaps it whenever it ends.
    try {
        // Without a waitpid the ended opener would stay a zombie while this process runs. If no
        // thread can be started, the link still counts as handed over.
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    } catch (const std::system_error&) {
    }
    return {};
}

}  // namespace ostrel::platform
