/*
 * Answers questions about the game from caches that a miss fills on the spot and poll()
 * overwrites. mod(), exe(), start() and launch() all go through location(), so whichever runs
 * first may pay for the folder search. That search reads a snapshot of the settings, never the
 * live configuration. The start state is kept apart from the process id: launch() sets it once
 * Steam took the request, while running() goes by the process cache.
 */
#include "ostrel/playrooms/game.hpp"

#include <nlohmann/json.hpp>

#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/playrooms/mod.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::playrooms {

PlayroomsGame::PlayroomsGame(const Json& cfg, SteamPlaces places, Clock& clock)
    : cfg_(cfg), places_(std::move(places)), clock_(clock) {
    take_config();
}

// A null game_dir is left out, so find_game() then gets an empty "playrooms" object.
void PlayroomsGame::take_config() {
    Json section = Json::object();
    const Json& pr = json_member(cfg_, "playrooms");
    if (pr.is_object()) {
        const Json& dir = json_member(pr, "game_dir");
        if (!dir.is_null()) section["game_dir"] = dir;
    }
    auto copy = std::make_shared<const Json>(Json{{"playrooms", std::move(section)}});
    // The lock covers only the pointer swap; a search already under way keeps its old snapshot
    // alive through its own shared pointer.
    std::lock_guard lock(settings_mutex_);
    settings_ = std::move(copy);
}

std::shared_ptr<const Json> PlayroomsGame::settings() const {
    std::lock_guard lock(settings_mutex_);
    return settings_;
}

GameLocation PlayroomsGame::search() {
    const auto cfg = settings();
    return find_game(cfg.get(), places_);
}

Json PlayroomsGame::read_mod_status(const std::optional<std::filesystem::path>& dir) {
    return mod_status(dir);
}

std::string PlayroomsGame::status() const {
    switch (status_.load(std::memory_order_acquire)) {
        case Status::starting:
            return "starting";
        case Status::running:
            return "running";
        case Status::not_running:
            break;
    }
    return "not running";
}

GameLocation PlayroomsGame::location() {
    if (auto rec = dir_cache_.load()) return rec->value;
    // A search that throws stores nothing: the next read tries again.
    GameLocation found = search();
    dir_cache_.store(clock_.monotonic(), found);
    return found;
}

Json PlayroomsGame::mod() {
    if (auto rec = mod_cache_.load()) return rec->value;
    Json status = read_mod_status(location().dir);
    mod_cache_.store(clock_.monotonic(), status);
    return status;
}

std::uint32_t PlayroomsGame::pid() {
    // A stored 0 is a hit too: after the first fill, a game started later shows only when poll()
    // stores its id.
    if (auto rec = pid_cache_.load()) return rec->value;
    const std::uint32_t found = game_running(places_);
    pid_cache_.store(clock_.monotonic(), found);
    return found;
}

std::optional<std::filesystem::path> PlayroomsGame::exe() {
    auto dir = location().dir;
    if (!dir) return std::nullopt;
    return *dir / std::string(EXE_NAME);
}

void PlayroomsGame::refresh() {
    // The settings come first, so a reader that misses right after the clearing already searches
    // with the new folder.
    take_config();
    dir_cache_.clear();
    mod_cache_.clear();
}

void PlayroomsGame::poll() {
    const GameLocation found = search();
    dir_cache_.store(clock_.monotonic(), found);
    // Uses the local result and not location(), so the status belongs to the folder just found
    // even if refresh() clears the cache meanwhile.
    Json status = read_mod_status(found.dir);
    mod_cache_.store(clock_.monotonic(), std::move(status));
    const std::uint32_t running = game_running(places_);
    pid_cache_.store(clock_.monotonic(), running);
}

std::string PlayroomsGame::start() {
    update_mod_if_stale(location().dir, places_);
    return std::string(START_TEXT);
}

std::string PlayroomsGame::launch() {
    if (running()) return std::string(ALREADY_RUNNING);
    const auto dir = location().dir;
    if (!dir) return std::string(NOT_FOUND);
    update_mod_if_stale(dir, places_);
    // Read afresh: the update (or the streamer's install) may have changed it since the poll.
    const Json status = read_mod_status(dir);
    if (json_member(status, "plugin") != true) return std::string(MOD_MISSING);
    std::string answer = launch_through_steam(places_);
    if (answer.empty()) {
        set_status(Status::starting);
        logger().info("Starting Playrooms through Steam (app %d)", static_cast<long long>(APP_ID));
    }
    return answer;
}

}  // namespace ostrel::playrooms
