#pragma once

// The VelmoraParkour plugin on the simulated server, and the game's "bossbar" commands its punch
// bar falls back on. The plugin keeps, per online player, its own level ("klevel", 0 on no
// level), the map's level, whether the player is dead, in the hub, finished or celebrating, and the
// reset counter with its last reason; the map's level count; the victory and safety settings it
// last took; the punch bar mode; the notes and punches it showed. Its replies begin with the
// prefixes the controller tests ("STATE ...", "GOTO ok", "VICTORY", "CELEBRATE ok", "PUNCHBAR",
// "NOTE ok", "PUNCH ok <description>", "SAFETY", "UNSTUCK ok ... level=<n>"); refusals begin with
// "ERR". Knobs make it absent, too old, busy, cooling down or refusing its settings; the test hooks
// move, kill, revive, reset and finish a player as play in the game would.
//
//   MockPaperServer server;
//   auto plugin = mock_parkour::install_parkour_handlers(server);
//   server.start().world().add_player("Steve");
//   plugin->with([](mock_parkour::ParkourPlugin& p) { p.move("Steve", 37); });

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/sim/mock_server.hpp"

namespace ostrel::mock_parkour {

struct ParkourPlayer {
    int klevel = 0;  // the plugin's level; 0: on no level
    int level = 0;   // the level the map records
    bool dead = false;
    bool hub = false;
    bool completed = false;
    bool celebrating = false;
    int resets = 0;
    std::string reset_reason = "none";
};

// A boss bar of the game, as its commands left it.
struct BossBar {
    std::string name;  // the name component as given
    std::string color = "white";
    std::string style = "progress";
    int max = 100;
    int value = 0;
    std::string players;  // the selector last set; empty: nobody
    bool visible = true;
};

struct ParkourPlugin {
    // --- knobs ---------------------------------------------------------------------------------
    bool installed = true;         // false: every "vlpk" command gets the game's unknown-command reply
    bool old = false;              // a version before celebrate, unstuck, punchbar and note
    bool cooldown = false;         // "vlpk unstuck" answers that it was done a moment ago
    bool refuse_settings = false;  // "vlpk victory" and "vlpk safety" answer without their prefix
    int levels = 100;              // the map's level count

    // --- what it holds -------------------------------------------------------------------------
    std::map<std::string, ParkourPlayer> players;  // by name, made when a player is first named
    std::optional<bool> victory_on;
    int victory_volume = -1;
    std::map<std::string, bool> safety;  // "lava", "void" -> on
    std::string punchbar;                // "on", "off" or "hide"; empty until set
    struct Note {
        std::string player;
        std::string color;
        std::string text;
    };
    std::vector<Note> notes;
    std::vector<std::string> punches;     // "<player> <arrows> <power> <gap>", in order
    std::vector<std::string> celebrations;  // players, in order
    std::map<std::string, BossBar> bars;  // the game's boss bars, by id

    // --- test hooks: what a player in the game does ------------------------------------------
    void move(const std::string& player, int level);  // reaches `level` (both levels follow)
    void kill(const std::string& player);
    void revive(const std::string& player);
    void record_reset(const std::string& player, const std::string& reason);  // put back to the level's start
    void finish(const std::string& player);  // reaches the map's finish

    template <class F>
    auto with(F&& fn) {
        std::lock_guard lock(mu);
        return std::forward<F>(fn)(*this);
    }
    std::mutex mu;
};

// Registers "vlpk" and "bossbar" on `server`; the returned model is shared with the handlers.
std::shared_ptr<ParkourPlugin> install_parkour_handlers(MockPaperServer& server);

}  // namespace ostrel::mock_parkour
