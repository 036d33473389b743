/*
 * Works out the two base folders from the process's surroundings: one from the running executable,
 * one from environment variables with the account database behind them. ROOT() keeps its answer in
 * g_root, and g_root_mutex covers both the lazy fill and the test override. local_app_data() keeps
 * nothing, so a changed environment shows at the next call.
 */
#include "ostrel/util/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace ostrel {
namespace {

std::mutex g_root_mutex;
std::filesystem::path g_root;

// The link names the executable itself, so /opt/app/bin/run gives /opt/app/bin.
std::filesystem::path program_folder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::filesystem::current_path();
    return exe.parent_path();
}

// A variable set to an empty string counts as unset.
const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// $HOME, else the account's home folder (a service started without HOME), else the root folder.
std::filesystem::path home_folder() {
    if (const char* home = env_value("HOME")) return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // A zero result with a null found means no such account. pw_dir points into buf, so the return
    // copies it into a path first.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    return "/";
}

}  // namespace

std::filesystem::path local_app_data() {
    std::filesystem::path folder;
    if (const char* v = env_value("LOCALAPPDATA"))
        folder = v;
    else if (const char* xdg = env_value("XDG_DATA_HOME"))
        folder = xdg;
    else
        folder = home_folder() / ".local" / "share";
    std::error_code ec;
    auto absolute = std::filesystem::absolute(folder, ec);
    return ec ? folder : absolute;
}

const std::filesystem::path& ROOT() {
    std::lock_guard lock(g_root_mutex);
    // An empty path marks "not computed yet".
    if (g_root.empty()) g_root = program_folder();
    return g_root;
}

void set_root_for_tests(const std::filesystem::path& root) {
    std::lock_guard lock(g_root_mutex);
    g_root = root;
}

}  // namespace ostrel
