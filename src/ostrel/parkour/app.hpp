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
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/controller/mode_control.hpp"
#include "ostrel/parkour/plugin.hpp"
#include "ostrel/parkour/run.hpp"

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

    // The running configuration's own "parkour" section, read at each use (loop only).
    const Json& pk() const;
    long long level() const { return run.level; }

    // The run from its file / the run and the live countdown to its file.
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

    // --- the streamer's controls --------------------------------------------------------------
    Awaitable<std::string> new_run() override;
    Awaitable<std::string> set_level(int level) override;
    Awaitable<std::string> unstuck(std::string source) override;
    Awaitable<void> push_safety() override;
    Awaitable<void> push_victory() override;
    Awaitable<std::string> test_celebration() override;
    void cancel_reset() override;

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
    std::optional<Json> _safety_sent;
    std::optional<Json> _victory_sent;
    double _celebrate_until = 0.0;

    // Punch bar: calls so far; whether a fall-back bar may still exist; the (wanted, punches off,
    // player) triple last shown.
    using BarState = std::tuple<bool, bool, std::string>;
    std::int64_t _punch_bar_n = 0;
    bool _punch_vanilla = true;
    std::optional<BarState> _punch_bar_sent;

private:
    std::deque<Note> notes_;
    std::int64_t note_id_ = 0;
};

}  // namespace ostrel::parkour
