#pragma once

// The Horror mode's controller: TikTok gifts become commands for the outside game Murkfall over
// the local game link instead of a Minecraft server. Everything of the gift road up to the queue
// (TikTok, duplicates, the saved queue, the Test buttons, sounds) is App's; the delivery, the one
// SAVE ME countdown with its run file horror_run.json, and the streamer's controls are its own.
// The game keeps the level and the run's progress; the controller mirrors the game's last state.
//
//   HorrorApp app(loop, cfg, state_dir, true, &game);   // on the controller loop
//   co_await app.start();       // the link opens, then the job, status and horror loops
//   ...
//   co_await app.shutdown();    // loops ended, queue and run file saved, link closed; the game runs on
//
// Every member runs on the controller loop and takes no lock; time comes from the injected Clock.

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
#include "ostrel/horror/game.hpp"
#include "ostrel/link/game_link.hpp"
#include "ostrel/util/files.hpp"

namespace ostrel::horror {

// The one pending SAVE ME countdown, as the run file keeps it (fields in the file's order).
struct Reset {
    std::string viewer;
    std::string gift;
    bool test = false;
    double total = 0.0;
    double remaining = 0.0;
    double started = 0.0;  // wall-clock seconds
    bool operator==(const Reset&) const = default;
};

Json reset_to_json(const Reset& r);

// A short coloured text for the SAVE ME window and the overlay page.
struct Note {
    std::int64_t id = 0;
    std::string text;
    std::string color;
    double time = 0.0;  // wall clock
};

// A copy of `cfg` whose "horror" actions read as "parkour" ones, so the Parkour SAVE-gift look-up
// finds the gift of the horror "save" action. `cfg` is left unchanged.
Json as_parkour(const Json& cfg);

namespace detail {
// Made before App, whose constructor needs the gateway.
struct LinkParts {
    std::unique_ptr<link::GameBridge> bridge;
    std::unique_ptr<GameLinkMC> gateway;
};
}  // namespace detail

class HorrorApp : private detail::LinkParts, public App, public HorrorControl {
public:
    static constexpr std::string_view MODE = "horror";
    static constexpr std::size_t NOTES = 20;

    // `game` none makes the controller's own game object; `bridge` none makes a link on the
    // "bridge_port" setting (8790 without one). Throws ConfigError "'horror.bridge_port' must be
    // a whole number" for another value.
    HorrorApp(Executor loop, Json& cfg, std::filesystem::path state_dir = {}, bool live = true,
              HorrorGame* game = nullptr, std::unique_ptr<link::GameBridge> bridge = nullptr,
              Clock& clock = default_clock());
    ~HorrorApp() override;

    std::string_view mode_id() const override { return MODE; }

    link::GameBridge& bridge() const { return *LinkParts::bridge; }
    HorrorGame& game() const { return *game_; }
    GameLinkMC& gateway() const { return *LinkParts::gateway; }
    // The "horror" section (the loader guarantees it).
    const Json& hz() const;
    // The game's current level; 0 without one.
    std::int64_t level() const;
    const std::filesystem::path& run_file() const { return run_file_; }
    // The gift catalogue folder for the SAVE gift's picture; empty: ROOT/state.
    void set_catalog_dir(std::filesystem::path dir) { catalog_dir_ = std::move(dir); }

    // --- the run file --------------------------------------------------------------------------
    // The countdown stored in the run file; none without a file or countdown. A file that is there
    // but holds no usable countdown (damaged, not an object, a countdown that does not fit the
    // record) is moved aside as its next numbered "corrupt" copy (horror_run.corrupt.json, then
    // horror_run.corrupt.2.json, ...) with one ERROR naming both; one that cannot be moved stays, and
    // save_run writes nothing over it until it is.
    std::optional<Reset> _load_reset();
    // Writes {"reset": ..., "last_state": ...} through horror_run.tmp; a write error is thrown.
    void save_run();

    // --- start, link callbacks, readiness, notes -------------------------------------------------
    Awaitable<void> start() override;
    void _on_connect(bool up);
    void _on_event(const Json& ev);
    // Linked and in a run.
    bool game_ready() const;
    void note(std::string text, std::string color = "white");
    const std::deque<Note>& notes() const { return notes_; }
    int victories() const { return victories_; }

    // --- loops -----------------------------------------------------------------------------------
    Awaitable<void> job_loop() override;
    Awaitable<void> horror_loop();

    // --- delivery and game operations ------------------------------------------------------------
    Awaitable<void> run_give_jobs() override;
    // The job's command id, the same for every send of the job until it is delivered.
    std::int64_t _cid(const Job& job);
    const std::map<std::int64_t, std::int64_t>& bridge_ids() const { return bridge_ids_; }
    // What one send came to, read from the game's ack (link::read_ack). The link's errors reach the caller.
    Awaitable<Outcome> run_op(Job& job, const Json& op);
    // The gift on the "save" action: {"id", "name", "icon"} or null; cached per gift assignment.
    Json save_gift_info() const;
    // Look-ups save_gift_info made (tests).
    int save_gift_lookups() const { return save_gift_lookups_; }

    // --- the SAVE ME countdown -------------------------------------------------------------------
    const std::optional<Reset>& reset() const { return reset_; }
    std::optional<Reset>& reset() { return reset_; }
    Awaitable<bool> request_reset(std::string viewer, std::string gift, bool test);
    Awaitable<void> request_save(std::string viewer, std::string gift, bool test);
    // Why the countdown does not run now, or none.
    std::optional<std::string> counting() const;
    Awaitable<void> tick_reset(double dt);
    void cancel_reset() override;

    // --- the streamer's controls, window and log ---------------------------------------------------
    std::string launch_game() override;
    Awaitable<std::string> new_run() override;
    Awaitable<std::string> set_level(int level) override;
    Json summary() const override;
    std::optional<std::string> spawn_block_reason() const override;
    std::optional<std::string> test_block_reason(bool boss = false) const override;
    std::string status_line() const override;
    Awaitable<void> shutdown(bool remove_mobs = true) override;

private:
    // The countdown's length and the punch's force, defaults for values that are no finite number.
    double setting_number(const char* key, double fallback);
    // save_run, with a failure logged (at most once a minute per message) instead of thrown.
    void save_run_logged();
    void set_reset(std::optional<Reset> r);

    std::unique_ptr<HorrorGame> own_game_;
    HorrorGame* game_;
    std::filesystem::path run_file_;
    // A damaged run file that could not be moved aside at load: no save writes over it until it is.
    CopyBeforeWrite run_aside_;
    std::optional<Reset> reset_;
    std::int64_t reset_serial_ = 0;  // which countdown reset_ is (memory only)
    std::deque<Note> notes_;
    std::int64_t note_id_ = 0;
    std::map<std::int64_t, std::int64_t> bridge_ids_;
    // The SAVE gift per gift assignment: the summary (a const read) fills it.
    mutable std::optional<std::pair<std::string, Json>> image_cache_;
    mutable int save_gift_lookups_ = 0;
    std::filesystem::path catalog_dir_;
    int victories_ = 0;
    // The countdown's reset command: the id kept while its outcome is unknown, and the one on the way.
    struct ResetSend {
        std::int64_t serial = 0;
        std::int64_t id = 0;
    };
    std::optional<ResetSend> reset_id_;
    std::int64_t reset_refusal_logged_ = 0;  // the serial whose refusal was logged
    TryBound reset_tries_;                   // the game's answers to the current countdown's RESET
    std::optional<std::int64_t> inflight_serial_;
    std::shared_ptr<Event> inflight_done_;
    std::set<std::int64_t> punch_refusal_logged_;  // job ids
    std::set<std::string> setting_warned_;
    RepeatGate run_save_errors_;
    RepeatGate tick_errors_;
};

}  // namespace ostrel::horror
