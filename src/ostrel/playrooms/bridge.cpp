/*
 * Keeps the second bridge file beside the game in step with the link: written after the main one,
 * removed before the link stops, its path worked out afresh each time.
 */
#include "ostrel/playrooms/bridge.hpp"

#include <system_error>

#include "ostrel/util/files.hpp"

namespace ostrel::playrooms {

namespace fs = std::filesystem;

PlayroomsBridge::PlayroomsBridge(int port, std::string token, bool write_file,
                                 std::optional<fs::path> game_dir, Clock& clock)
    : GameBridge(link::LinkGame{GAME, PATH, FILE, TITLE}, port, std::move(token), write_file, clock) {
    // An empty path would make game_copy() look for BepInEx/config under the working directory.
    if (game_dir && !game_dir->empty()) game_dir_ = std::move(game_dir);
}

std::optional<fs::path> PlayroomsBridge::game_copy() const {
    if (!game_dir_) return std::nullopt;
    const fs::path config = *game_dir_ / "BepInEx" / "config";
    std::error_code ec;
    // With the error code, an unreadable folder counts as missing instead of throwing; both
    // callers call this outside their try blocks.
    if (!fs::is_directory(config, ec)) return std::nullopt;
    return config / std::string(GAME_COPY);
}

void PlayroomsBridge::write_bridge_file() {
    GameBridge::write_bridge_file();
    const auto copy = game_copy();
    if (!copy) return;
    try {
        write_atomic(*copy, bridge_text(), 0600);
    } catch (const std::exception&) {
        // The main file is what counts; the copy only helps a packaged program.
    }
}

void PlayroomsBridge::remove_copy(const fs::path& copy) { fs::remove(copy); }

Awaitable<void> PlayroomsBridge::stop() {
    if (write_file()) {
        // A copy that another process has since overwritten stays in place.
        if (const auto copy = game_copy(); copy && link::names_this_process(*copy)) {
            try {
                remove_copy(*copy);
            } catch (const std::exception&) {
                // Left for a later link to overwrite.
            }
        }
    }
    // Reached even when the removal threw.
    co_await GameBridge::stop();
}

}  // namespace ostrel::playrooms
