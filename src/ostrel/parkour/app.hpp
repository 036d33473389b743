#pragma once

// The controller of the Parkour and Dropper modes: viewers' gifts move the streamer up or down the
// levels of the selected map, punch the streamer or start the SAVE ME countdown, through the
// VelmoraParkour plugin's commands. Everything else (the TikTok entry points, gift processing, the
// saved queue, the Test buttons) is the Survival controller's. The selected map decides what it
// drives; its run (level, completion, the one countdown) lives in the map's run file.
//
// Every member runs on the controller loop, construction included.
//
//   ParkourApp app(loop, cfg, mc, state_dir);
//   co_await app.notify(ParkourApp::level_text(+2), "green");

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/controller/mode_control.hpp"
#include "ostrel/parkour/plugin.hpp"
#include "ostrel/parkour/run.hpp"
#include "ostrel/util/files.hpp"

namespace ostrel {
struct BackgroundSync;
}

namespace ostrel::parkour {

// The sound-board key of the streamer's victory sound.
inline constexpr std::string_view VICTORY_SOUND = "__victory__";

// One notification of an action that happened: its running number (never reused), its text, a
// Minecraft colour name and the wall-clock time it was made.
struct Note {
    std::int64_t id = 0;
    std::string text;
    std::string color;
    double time = 0.0;
    bool operator==(const Note&) const = default;
};

class ParkourApp : public App, public ParkourControl {
public:
    // The plain game boss bar of the fall-back.
    static constexpr std::string_view PUNCH_BAR = parkour::PUNCH_BAR;
    // How many notes the ring keeps.
    static constexpr std::size_t NOTES = 20;

    // Reads the map, the run and its countdown. Throws what a failed save of a run whose old
    // RESET queue was dropped throws.
    ParkourApp(Executor loop, Json& cfg, Minecraft& mc, std::filesystem::path state_dir = {},
               bool live = true, Clock& clock = default_clock());
    ~ParkourApp() override;

    // The running configuration's own "parkour" section, read at each use (loop only).
    const Json& pk() const;
    long long level() const { return run.level; }

    // The run from its file / the run and the live countdown to its file. The save does not wait
    // for the disk (a countdown saves every second on the loop): its flush follows within about a
    // second on a thread of its own; the shut-down's last save waits for it.
    void _load_run();
    void save_run();

    // --- notes and the punch bar -----------------------------------------------------------------
    // Adds a note to the ring; sends nothing.
    void note(std::string text, std::string color = "white");
    // The note, then its line on the streamer's screen (the plugin's, else a bold action-bar
    // title). Gateway errors reach the caller; the note is in the ring by then.
    Awaitable<void> notify(std::string text, std::string color);
    // "+1 LEVEL", "-10 LEVELS", ... (`change` is never 0).
    static std::string level_text(long long change);
    // The "punch_bar" setting when the section has it, else whether the map is a Dropper map.
    bool punch_bar_wanted() const;
    // Shows, refreshes or hides the punch bar: on a change, on a new target player, on every 10th
    // call, and always when forced.
    Awaitable<void> sync_punch_bar(bool force = false);

    const std::deque<Note>& notes() const { return notes_; }

    // --- settings read as numbers ----------------------------------------------------------------
    // A number of the section: `fallback` when the key is missing, and also, with one WARNING per
    // distinct value, when it is no finite number (a text, a boolean, a list).
    double number_setting(std::string_view key, double fallback) const;
    // The same as a whole number (the fraction cut off, as the plugin's arguments are).
    long long whole_setting(std::string_view key, long long fallback) const;

    // --- the SAVE ME countdown ----------------------------------------------------------------
    // The length of a new countdown: "reset_seconds", 60 when missing or no finite number.
    double reset_seconds() const;
    // Starts the countdown; false (only logged) when one is running already.
    bool request_reset(const std::string& viewer, const std::string& gift, bool test);
    // Cancels the running countdown, the level kept. Waits first for a return command in flight.
    Awaitable<void> request_save(std::string viewer, std::string gift, bool test);
    // "none" without a countdown, else why it stands still ("paused", "no player",
    // "TikTok disconnected"), or none while it counts.
    std::optional<std::string> counting() const;
    // One step of `dt` seconds; at 0 the player goes back to level 1.
    Awaitable<void> tick_reset(double dt);

    // --- the streamer's controls --------------------------------------------------------------
    // The (lava, void) auto-reset switches the settings ask for.
    std::pair<bool, bool> safety_wanted() const;
    Awaitable<std::string> new_run() override;
    Awaitable<std::string> set_level(int level) override;
    Awaitable<std::string> unstuck(std::string source) override;
    Awaitable<void> push_safety() override;
    Awaitable<void> push_victory() override;
    Awaitable<std::string> test_celebration() override;
    Awaitable<void> cancel_reset() override;

    // --- gifts ----------------------------------------------------------------------------------
    // Works the item queue in order; stops at the first job that has to wait.
    Awaitable<void> run_give_jobs() override;
    // One parkour op of `job`, as the plugin answered it.
    Awaitable<Outcome> run_op(Job& job, const Json& op);
    // "vlpk punch" with the settings' arrows, power and gap; the plugin's reply.
    Awaitable<std::string> fire_punch();

    // --- the victory ----------------------------------------------------------------------------
    Awaitable<void> victory();
    void play_victory_sound();
    bool celebrating() const;
    // (victory_enabled, victory_volume) as the settings ask for them.
    std::pair<bool, long long> victory_wanted() const;

    // --- start and loops --------------------------------------------------------------------------
    Awaitable<void> start() override;
    Awaitable<void> connection_loop() override;
    Awaitable<void> job_loop() override;
    Awaitable<void> parkour_loop();
    // One "vlpk state" poll: the plugin, its resets, the continuation, the victory, the level.
    Awaitable<void> poll_state();

    // --- what the window and the log see ----------------------------------------------------------
    Json summary() const override;
    std::optional<std::string> spawn_block_reason() const override;
    std::optional<std::string> test_block_reason(bool boss = false) const override;
    std::string status_line() const override;
    // Stops the loops, then writes the gift queue and, last, the run file. Sends nothing.
    Awaitable<void> shutdown(bool remove_mobs = true) override;

    // --- fields ---------------------------------------------------------------------------------
    const std::string map_id;
    const std::string map_name;
    const std::filesystem::path run_file;
    Run run;
    long long levels = LEVELS;
    std::optional<Reset> reset;
    State state;
    std::optional<bool> plugin_ok;
    double _last_punch = 0.0;
    bool _adopted = false;
    std::optional<std::string> _resets_seen;
    double _last_unstuck = 0.0;
    std::optional<std::pair<bool, bool>> _safety_sent;
    std::optional<std::pair<bool, long long>> _victory_sent;
    double _celebrate_until = 0.0;

    // Punch bar: calls so far; whether a fall-back bar may still exist; the (wanted, punches off,
    // player) triple last shown.
    using BarState = std::tuple<bool, bool, std::string>;
    std::int64_t _punch_bar_n = 0;
    bool _punch_vanilla = true;
    std::optional<BarState> _punch_bar_sent;

private:
    // Waits while the countdown's return command is on its way, so the countdown ends one way only.
    Awaitable<void> return_settled();
    // The configured player name, "" for whoever is online.
    std::string wanted_player() const;
    // A loop's failure other than the connection's: logged the first time, then once a minute.
    void loop_failed(const char* loop, RepeatGate& gate, const std::exception& e);

    std::deque<Note> notes_;
    std::int64_t note_id_ = 0;
    // Bumped by every new countdown: a return command's answer acts only on its own countdown.
    std::uint64_t reset_serial_ = 0;
    TryBound reset_tries_;  // the plugin's answers to the current countdown's RESET
    // Set while the countdown's return command waits for its answer.
    std::shared_ptr<Event> returning_;
    mutable std::set<std::string> setting_warned_;
    std::shared_ptr<BackgroundSync> run_sync_;
    // A damaged run file that could not be moved aside at load: no save writes over it until it is.
    CopyBeforeWrite run_aside_;
};

}  // namespace ostrel::parkour
