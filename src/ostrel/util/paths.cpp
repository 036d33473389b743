#include "ostrel/util/paths.hpp"

#include <mutex>
#include <system_error>

namespace ostrel {
namespace {

std::mutex g_root_mutex;
std::filesystem::path g_root;

std::filesystem::path program_folder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::filesystem::current_path();
    return exe.parent_path();
}

}  // namespace

const std::filesystem::path& ROOT() {
    std::lock_guard lock(g_root_mutex);
    if (g_root.empty()) g_root = program_folder();
    return g_root;
}

void set_root_for_tests(const std::filesystem::path& root) {
    std::lock_guard lock(g_root_mutex);
    g_root = root;
}

}  // namespace ostrel
