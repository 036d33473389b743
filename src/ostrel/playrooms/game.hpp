#pragma once

// The Playrooms mode's server object: the streamer's own Steam copy of the game. It knows where
// the game is (folder and Steam build), the mod's state in that folder and whether the game's
// program runs, keeps the mod current and starts the game through Steam when the streamer asks.
// It never starts the game on its own and never stops it.
//
// Threads: the window asks whether the game runs several times a second, so every answer comes
// from one of three caches, each an immutable record replaced whole: a reader on any thread sees
// the old record or the new one, never a mix, and nothing is locked while a value is computed.
// The blocking work (the Steam library search, the mod's files, the process list) runs in poll(),
// which the controller runs on the loop's worker pool every 3 s. Only a first fill (location(),
// mod(), pid() before any poll or after refresh()), launch() and start() block their caller.
//
// The "playrooms" section of the configuration is read on the thread that owns it: the
// constructor and take_config() (the controller loop, before each poll and at refresh()) copy the
// part the folder search needs; the searches then read that copy on whatever thread runs them.
//
//   PlayroomsGame game(cfg);
//   game.start();                          // the bridge's set-up: the mod brought up to date
//   co_await run_blocking([&] { game.poll(); });
//   if (!game.running()) std::string why = game.launch();   // "" once handed to Steam

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ostrel/playrooms/steam.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/util/clock_fwd.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::playrooms {

// What start() answers (the bridge logs it at INFO).
inline constexpr std::string_view START_TEXT = "Playrooms: start the game from the Dashboard (Launch game)";
inline constexpr std::string_view ALREADY_RUNNING = "Playrooms is already running.";
inline constexpr std::string_view NOT_FOUND =
    "Playrooms was not found in your Steam libraries. Install it through Steam (or set its folder on "
    "the Gameplay page).";
inline constexpr std::string_view MOD_MISSING =
    "The Velmora mod is not installed in Playrooms yet. Click Install / update mod on the Gameplay page first.";

// One value of a cache with the monotonic time it was fetched at. Readers get a shared pointer
// to an immutable record; a store replaces the pointer under a small lock.
template <class T>
class Cached {
public:
    struct Record {
        double at = 0.0;
        T value;
    };
    std::shared_ptr<const Record> load() const {
        std::lock_guard lock(mutex_);
        return record_;
    }
    void store(double at, T value) {
        auto fresh = std::make_shared<const Record>(Record{at, std::move(value)});
        std::lock_guard lock(mutex_);
        record_ = std::move(fresh);
    }
    void clear() {
        std::shared_ptr<const Record> old;
        std::lock_guard lock(mutex_);
        old.swap(record_);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Record> record_;  // null: never filled
};

class PlayroomsGame : public ServerObject {
public:
    enum class Status { not_running, starting, running };

    // `cfg` is the running configuration; only its "playrooms"."game_dir" is read, and only on the
    // constructing thread and in take_config(). `places` are this machine's unless a test hands in
    // its own. Searches nothing yet.
    explicit PlayroomsGame(const Json& cfg, SteamPlaces places = {}, Clock& clock = default_clock());

    // --- the server object ---------------------------------------------------------------------
    // The mod brought up to date when the game is found; never starts the game. Throws what the
    // folder search throws.
    std::string start() override;
    bool running() override { return pid() > 0; }
    std::map<std::string, std::string> props() const override { return {}; }
    // "not running", "starting" (launch() handed the start to Steam) or "running" (the mod
    // connected); nothing sets it back.
    std::string status() const override;
    // The program never stops the game: both answer true at once.
    bool stop_and_wait(double) override { return true; }
    bool wait_stopped(double = 0.0) override { return true; }
    void stop_via_stdin() override {}

    void set_status(Status s) { status_.store(s, std::memory_order_release); }

    // --- cached facts (any thread) ---------------------------------------------------------------
    // The folder (none when not found) and the Steam build; searched on the first call only.
    GameLocation location();
    // The mod's status record (playrooms::mod_status) for the folder of location().
    Json mod();
    // The game program's process id, 0 when none runs.
    std::uint32_t pid();
    // The folder joined with Playrooms.exe; none without a folder.
    std::optional<std::filesystem::path> exe();

    // Forgets the location and the mod's status (the next read searches again); the process cache
    // stays. Takes the configuration again: call it on the thread that owns `cfg`.
    void refresh();
    // Replaces the three caches in turn, each stored before the next step starts; an exception
    // ends the poll at its step, the records already stored stay. Blocking: a worker thread.
    void poll();
    // Copies the configuration's game folder setting for the next searches (the owner's thread).
    void take_config();

    // Starts the game through Steam after its checks: "" once Steam was asked to start it, else
    // the reason. Blocking (the mod's silent update, a fresh status read, the link opener): run
    // it on the worker pool. Changes no cache.
    std::string launch();

    const SteamPlaces& places() const { return places_; }

protected:
    // playrooms::mod_status; tests make it fail.
    virtual Json read_mod_status(const std::optional<std::filesystem::path>& dir);

private:
    GameLocation search();
    std::shared_ptr<const Json> settings() const;

    const Json& cfg_;
    const SteamPlaces places_;
    Clock& clock_;
    std::atomic<Status> status_{Status::not_running};
    mutable std::mutex settings_mutex_;
    std::shared_ptr<const Json> settings_;  // {"playrooms": {"game_dir": ...}} for find_game
    Cached<GameLocation> dir_cache_;
    Cached<Json> mod_cache_;
    Cached<std::uint32_t> pid_cache_;
};

}  // namespace ostrel::playrooms
