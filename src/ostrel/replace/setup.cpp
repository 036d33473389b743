/*
 * Clears a retired data pack out of the server's worlds whenever the plugin is refreshed.
 * ReplaceServer lets the base class do its refresh first, then the removal lists the pack folders
 * and deletes them one by one, logging each result.
 */
#include "ostrel/replace/setup.hpp"

#include <algorithm>

#include "ostrel/util/log.hpp"

namespace ostrel::replace {
namespace fs = std::filesystem;

std::vector<fs::path> old_datapacks(const fs::path& server_dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    if (!fs::is_directory(server_dir, ec)) return found;
    for (const auto& world : fs::directory_iterator(server_dir)) {
        const std::string name = world.path().filename().string();
        if (name.empty() || name[0] == '.') continue;  // as a "*" pattern skips hidden names
        const fs::path pack = world.path() / "datapacks" / OLD_DATAPACK;
        if (fs::is_directory(pack, ec)) found.push_back(pack);
    }
    // Directory iteration has no fixed order; sorting makes the removals and their log lines
    // repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

int remove_old_datapacks(const fs::path& server_dir) {
    const log::Logger& log = server_proc::logger();
    int count = 0;
    for (const auto& pack : old_datapacks(server_dir)) {
        std::error_code ec;
        fs::remove_all(pack, ec);
        // A pack that cannot be deleted is logged and left out of the count, and the remaining
        // worlds are still handled.
        if (ec) {
            log.warning("Could not remove the old domain data pack %s (%s)", pack.string(), ec.message());
            continue;
        }
        ++count;
        // Two steps up from <world>/datapacks/<pack> is the world folder.
        log.info("Chunk Replacement server: removed the old domain data pack from %s",
                 pack.parent_path().parent_path().string());
    }
    return count;
}

void ReplaceServer::refresh_plugin() {
    BlocksServer::refresh_plugin();
    remove_old_datapacks(dir());
}

}  // namespace ostrel::replace
