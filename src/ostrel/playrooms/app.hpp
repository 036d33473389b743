#pragma once

// The controller of the Playrooms mode: viewers' gifts add balls to or remove balls from the run
// in the streamer's own copy of Playrooms, or start and stop the SAVE ME countdown, through the
// makers' mod, which connects to the Playrooms game link. Everything else (the TikTok entry
// points, gift processing, the saved queue, the Test buttons, follows, sounds) is the Survival
// controller's. A gift counts as delivered only once the mod acknowledged it; until then it waits
// at the head of the queue and goes out again under the same command id, so the mod never applies
// one gift twice.
//
// Four loops, all started by start(): jobs (woken, at least every 0.5 s), status (30 s), the
// countdown (0.25 s) and the game poll (on the worker pool, then 3 s). No world lock, no bosses.
// Every member runs on the controller loop, construction included; the game object's blocking
// work runs in its poll on the worker pool.
//
//   PlayroomsApp app(loop, cfg, state_dir, true, &game);
//   co_await app.start();                 // the link opens, the loops run
//   app.on_gift(gift);                    // ADD BALLS: "add_balls" once the mod plays the run

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "ostrel/controller/app.hpp"
#include "ostrel/controller/mode_control.hpp"
#include "ostrel/playrooms/bridge.hpp"
#include "ostrel/playrooms/game.hpp"
#include "ostrel/playrooms/gateway.hpp"

namespace ostrel::playrooms {

// Colours of the ADD and REMOVE ball notes.
inline constexpr std::string_view NOTE_RED = "#FF3B3B";
inline constexpr std::string_view NOTE_GREEN = "#33E06A";
// How many notes and ball notes are kept.
inline constexpr std::size_t NOTES = 20;
inline constexpr std::size_t BALL_NOTES = 200;

// One note for the stream windows: its running number over both lists, text, colour and the
// wall-clock time it was made.
struct Note {
    std::int64_t id = 0;
    std::string text;
    std::string color;
    double time = 0.0;
    bool operator==(const Note&) const = default;
};

// The one running SAVE ME countdown.
struct Reset {
    std::string viewer;
    std::string gift;
    bool test = false;
    double total = 0.0;
    double remaining = 0.0;
    bool operator==(const Reset&) const = default;
};

// Balls added and removed by gifts since the controller was made.
struct Totals {
    std::int64_t added = 0;
    std::int64_t removed = 0;
};

// A configuration whose Playrooms actions read as Parkour ones, so that the SAVE gift look-up of
// the Parkour mode finds the Playrooms SAVE RESET action. `cfg` is not changed.
Json _as_parkour(const Json& cfg);

namespace detail {
// What the controller makes before App (which needs the gateway): the game object when none is
// given, the link and the gateway over it.
struct PlayroomsParts {
    PlayroomsParts(Json& cfg, PlayroomsGame* game, std::unique_ptr<PlayroomsBridge> bridge, Clock& clock);
    std::unique_ptr<PlayroomsGame> own_game;
    PlayroomsGame& game_ref;
    std::unique_ptr<PlayroomsBridge> link;
    std::unique_ptr<GameLinkMC> gateway;
};
}  // namespace detail

class PlayroomsApp : private detail::PlayroomsParts, public App, public PlayroomsControl {
public:
    static constexpr std::string_view MODE = "playrooms";

    // `game`: the bridge's game object (kept by reference), none for one of its own. `bridge`: a
    // link of the caller's, none for a new one on the "bridge_port" setting (8795 when missing)
    // with the game folder of the game's location. Throws ConfigError when "bridge_port" is no
    // whole number.
    PlayroomsApp(Executor loop, Json& cfg, std::filesystem::path state_dir, bool live = true,
                 PlayroomsGame* game = nullptr, std::unique_ptr<PlayroomsBridge> bridge = nullptr,
                 Clock& clock = default_clock());
    ~PlayroomsApp() override;

    std::string_view mode_id() const override { return MODE; }
    // The configuration's "playrooms" section itself.
    const Json& pr() const;
    PlayroomsGame& game() const { return game_ref; }
    PlayroomsBridge& bridge() const { return *link; }

    // --- start, the link's callbacks, readiness and delivery ------------------------------------
    // Opens the link (its error reaches the caller and no loop starts), then the four loops.
    Awaitable<void> start() override;
    void _on_connect(bool up);
    void _on_state(const Json& st);
    Awaitable<void> _auto_start();
    // The mod is linked and plays the run.
    bool game_ready() const;
    // RESET and SAVE wait for nothing; the other ops for game_ready().
    bool _job_ready(const Json& op) const;
    Awaitable<void> job_loop() override;
    Awaitable<void> run_give_jobs() override;
    Awaitable<void> game_poll_loop();

    // --- the gift operations and the notes -------------------------------------------------------
    // What one send came to, read from the mod's ack (link::read_ack). The link's GameLinkError and
    // GameLinkTimeout reach the caller.
    Awaitable<Outcome> run_op(Job& job, const Json& op);
    // The job's link command id, kept while the job is undelivered.
    std::int64_t _cid(const Job& job);
    void note(std::string text, std::string color = "white");
    void ball_note(std::string text, std::string color);
    Awaitable<void> push_notify_style() override;
    Awaitable<std::string> notify_preview(std::string text, bool add) override;
    // The SAVE RESET gift {"id", "name", "icon"} or null, looked up again when "gifts" changed.
    Json save_gift_info() const;

    // --- the SAVE ME countdown and the runs -----------------------------------------------------
    bool request_reset(const std::string& viewer, const std::string& gift, bool test);
    Awaitable<void> request_save(std::string viewer, std::string gift, bool test);
    // Why the countdown holds ("none", "paused", "TikTok disconnected"), none while it runs down.
    std::optional<std::string> counting() const;
    Awaitable<void> reset_loop();
    Awaitable<void> tick_reset(double dt);
    void cancel_reset() override;
    Awaitable<std::string> launch_game() override;
    Awaitable<std::string> start_run(bool fresh) override;

    // --- what the window reads ------------------------------------------------------------------
    Json summary() const override;
    std::optional<std::string> spawn_block_reason() const override;
    std::optional<std::string> test_block_reason(bool boss = false) const override;
    std::string status_line() const override;
    // Ends the loops, saves the queue and stops the link; sends nothing to the game.
    Awaitable<void> shutdown(bool remove_mobs = true) override;

    // --- fields ---------------------------------------------------------------------------------
    std::optional<Reset> reset;
    std::deque<Note> notes;
    std::deque<Note> ball_notes;
    std::int64_t _note_id = 0;
    std::map<std::int64_t, std::int64_t> _bridge_ids;
    bool auto_start = false;
    Totals totals;
    std::optional<std::filesystem::path> catalog_dir;

private:
    // A setting of "playrooms" as a number; a value that is not one takes `fallback`, with one
    // WARNING per distinct value.
    double number_setting(std::string_view key, double fallback) const;
    bool flag_setting(std::string_view key, bool fallback) const;
    std::string who(const Job& job) const;

    mutable std::optional<std::pair<std::string, Json>> _image_cache;
    mutable std::set<std::string> bad_settings_;
    // The countdown's "reset_run": its command id while the answer is unknown, the countdown it
    // belongs to (each new countdown gets the next serial) and whether one is on the wire.
    std::optional<std::int64_t> reset_cid_;
    std::uint64_t reset_serial_ = 0;
    std::uint64_t reset_cid_serial_ = 0;
    TryBound reset_tries_;  // the mod's answers to the current countdown's RESET
    std::uint64_t firing_serial_ = 0;
    std::shared_ptr<Event> firing_;  // set while no "reset_run" of a countdown awaits its answer
    RepeatGate reset_errors_;        // "SAVE ME countdown: ..."
};

}  // namespace ostrel::playrooms
