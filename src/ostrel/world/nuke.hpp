#pragma once

// The nuke gift: a bomb of block displays falls on ground zero next to the streamer, filmed from
// the side by a camera entity they spectate, and leaves a bowl-shaped crater carved by the Felnor
// plugin in one pass or with the game's fill commands. Before the nuke changes anything the
// player's game mode and position go to `nuke_restore.json`, so a nuke cut short by a crash, a
// server restart or the player leaving is repaired once the player is online again.
//
//   Nuke nuke(mc, state_dir, clock);          // one per controller, on the controller loop
//   nuke.on_fall = [&] { play_sound(); };
//   bool done = co_await nuke.run("Streamer", opts, false, "anna");   // false: try again later
//   if (nuke.needs_recovery() && !nuke.running) co_await nuke.recover(player);
//
// Every coroutine runs on the controller loop and sends one command at a time through the
// gateway. One guard (an AsyncLock) keeps a run and a recovery, or two recoveries, apart: a run
// waits for it and holds it to the end of its wrap-up; a recovery that finds it held does nothing
// and is tried again at the connection loop's next pass. Pauses go through the injected Clock.
//
// The members whose names begin with "_" are the sequence's own steps; they are public so that
// each can be tested on its own against the simulated server.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/config/nuke_limits.hpp"
#include "ostrel/server/outcome.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel {
class Minecraft;
}

namespace ostrel::nuke {

// The tag of every entity any nuke summons, and the first part of a nuke id.
inline constexpr std::string_view TAG = "ttnuke";
// The crater radius whenever ground zero lies in the End.
inline constexpr int END_RADIUS = 64;
// Most blocks one fill command may change.
inline constexpr long long FILL_LIMIT = 32768;

// Columns (x1..x2, z1..z2, both ends included, at every height) a crater never touches.
struct Columns {
    int x1 = 0;
    int x2 = 0;
    int z1 = 0;
    int z2 = 0;
    bool operator==(const Columns&) const = default;
};
// The End's exit portal.
inline constexpr Columns END_PORTAL{-5, 5, -5, 5};

// The lowest and highest y a crater may touch, per vanilla dimension.
struct YRange {
    std::string_view dim;
    int lo;
    int hi;
};
inline constexpr std::array<YRange, 3> Y_RANGE{{
    {"minecraft:overworld", -58, 318},
    {"minecraft:the_nether", 6, 121},
    {"minecraft:the_end", 1, 254},
}};
// The Y_RANGE entry of a dimension kind ("overworld", "nether" or "end").
const YRange& y_range_of_kind(std::string_view kind);

// The game's three standard worlds.
inline constexpr std::array<std::string_view, 3> WORLDS{"minecraft:overworld", "minecraft:the_nether",
                                                        "minecraft:the_end"};

// One part of the bomb model: a block scaled to `size`, its lowest corner at `corner` (blocks,
// relative to the model's bottom centre). Row 0 is the body, the others ride on it.
struct BombRow {
    std::string_view block;
    std::array<double, 3> size;
    std::array<double, 3> corner;
};
inline constexpr std::array<BombRow, 10> BOMB{{
    {"minecraft:iron_block", {1.0, 2.2, 1.0}, {-0.5, 0.75, -0.5}},
    {"minecraft:red_concrete", {0.3, 0.2, 0.3}, {-0.15, 0.0, -0.15}},
    {"minecraft:red_concrete", {0.55, 0.3, 0.55}, {-0.275, 0.18, -0.275}},
    {"minecraft:red_concrete", {0.8, 0.3, 0.8}, {-0.4, 0.46, -0.4}},
    {"minecraft:red_concrete", {1.02, 0.55, 1.02}, {-0.51, 0.74, -0.51}},
    {"minecraft:yellow_concrete", {1.04, 0.3, 1.04}, {-0.52, 1.6, -0.52}},
    {"minecraft:black_concrete", {1.06, 0.1, 1.06}, {-0.53, 1.7, -0.53}},
    {"minecraft:gray_concrete", {0.7, 0.35, 0.7}, {-0.35, 2.95, -0.35}},
    {"minecraft:black_concrete", {1.9, 0.9, 0.1}, {-0.95, 2.75, -0.05}},
    {"minecraft:black_concrete", {0.1, 0.9, 1.9}, {-0.05, 2.75, -0.95}},
}};
// Height above the model's origin of the point the camera aims at (the middle of the body).
inline constexpr double BOMB_CENTER = 1.8;

// The options `run` gathers as numbers, with their defaults (the ranges are LIMITS).
struct OptionDefault {
    std::string_view name;
    double value;
};
inline constexpr std::array<OptionDefault, 8> DEFAULTS{{
    {"radius", 32},
    {"height", 45},
    {"fall_s", 5.0},
    {"blast_view_s", 2.5},
    {"cooldown_s", 3.0},
    {"camera_distance", 7.0},
    {"init_s", 0.75},
    {"start_s", 0.6},
}};

// --- bomb model and camera ------------------------------------------------------------------------

// The data tag of one block-display summon; `duration` empty writes no teleport duration.
std::string _display_nbt(std::string_view block, const std::array<double, 3>& size,
                         const std::array<double, 3>& corner, const std::vector<std::string>& tags,
                         std::optional<int> duration);
// The 19 commands that build the bomb with its origin at (x, y, z): the body's summon, then each
// part's summon followed by its ride onto the body.
std::vector<std::string> bomb_commands(std::string_view dim, double x, double y, double z,
                                       std::string_view uid);

struct Look {
    double yaw = 0.0;
    double pitch = 0.0;
};
// The game's yaw and pitch (degrees) for looking from f at t.
Look look(double fx, double fy, double fz, double tx, double ty, double tz);

struct CamPlace {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double yaw = 0.0;
    double pitch = 0.0;
};

// The camera of one nuke: where it stands and where it looks while the bomb's origin is at
// height `by` (`cam_at`), from ground zero, the side found by the side search and the distance.
struct Camera {
    double gx = 0.0;
    double gy = 0.0;
    double gz = 0.0;
    std::array<double, 2> side{1.0, 0.0};
    double dist = 7.0;
    CamPlace cam_at(double by) const;
};

// The eight sides of ground zero the side search tries, in order.
inline constexpr std::array<std::array<double, 2>, 8> CAMERA_SIDES{
    {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {0.7, 0.7}, {-0.7, -0.7}, {0.7, -0.7}, {-0.7, 0.7}}};
// The camera distances tried, in order, for the camera_distance option `cd`.
std::array<double, 3> camera_distances(double cd);

// --- detonation effects ---------------------------------------------------------------------------

struct Effects {
    std::vector<std::string> pre;   // 18 commands of the impact, before the crater
    std::vector<std::string> post;  // 3 clean-up commands, after it
};
// `ex` is "execute in <dim> run"; `hold` the camera's place with the bomb on ground zero and
// (yaw, pitch) its view of the block above ground zero.
Effects effects(std::string_view ex, std::string_view uid, std::string_view cam, const CamPlace& hold,
                double yaw, double pitch, double gx, int gy, double gz, int radius);

// --- crater geometry ------------------------------------------------------------------------------

// A box of whole blocks, both corners included.
struct Box {
    int x1 = 0;
    int y1 = 0;
    int z1 = 0;
    int x2 = 0;
    int y2 = 0;
    int z2 = 0;
    long long blocks() const {
        return static_cast<long long>(x2 - x1 + 1) * (y2 - y1 + 1) * static_cast<long long>(z2 - z1 + 1);
    }
    bool operator==(const Box&) const = default;
};
using Interval = std::pair<int, int>;

// The crater around (cx, cy, cz) as fill boxes: half an ellipsoid `depth` deep below ground zero
// (0: the default depth) and `radius` high above it, layers outside y_min..y_max left out, the
// protected columns spared. Every box holds at most FILL_LIMIT blocks.
std::vector<Box> crater_fills(int cx, int cy, int cz, int radius, int y_min, int y_max, int depth = 0,
                              std::optional<Columns> protect = std::nullopt);
// x1..x2 without `keep`: zero, one or two intervals, the lower first.
std::vector<Interval> _cut(int x1, int x2, std::optional<Interval> keep);
// z0..z1 cut at the edges of the protected z range, so each part lies wholly inside or outside it.
std::vector<Interval> _split_z(int z0, int z1, const Columns& protect);
// The default depth below ground zero: max(2, radius * factor rounded half to even).
int default_depth(int radius, double factor = 0.55);

// --- the nuke object ------------------------------------------------------------------------------

struct Shape {
    int depth = 0;
    std::optional<Columns> protect;
};

// What the side search found.
struct Side {
    std::array<double, 2> side{1.0, 0.0};
    double dist = 7.0;
    bool open = false;
};

// How ground zero of the last nuke was found.
struct GroundRecord {
    int gy = 0;
    double player_y = 0.0;
    std::optional<int> surface;
    int reach = 0;
};

// The camera placement of the last nuke.
struct CameraRecord {
    std::array<double, 2> side{1.0, 0.0};
    double dist = 0.0;
    bool open = false;
};

// How the last crater was carved: "57 fills" or "one pass (...)", the seconds from the detonation
// to the end of the wait for the crater, and the plugin's last carve reply ("" for fills).
struct CarveRecord {
    std::string how;
    double s = 0.0;
    std::string reply;
};

class Nuke {
public:
    Nuke(Minecraft& mc, const std::filesystem::path& state_dir, Clock& clock = default_clock());
    Nuke(const Nuke&) = delete;
    Nuke& operator=(const Nuke&) = delete;

    // --- fields (controller loop only) -----------------------------------------------------------
    Minecraft& mc;
    const std::filesystem::path state_file;  // nuke_restore.json in the state folder
    bool running = false;                    // a sequence runs (admission to wrap-up)
    int _n = 0;                              // sequences begun
    bool _waiting_logged = false;            // the spectator warning of the current wait is out
    std::string waiting;                     // why the last run did not start; empty when it did
    double _next_ok = 0.0;                   // monotonic time before which no nuke starts
    std::function<void()> on_fall;           // called once when the bomb begins to fall
    std::optional<double> depth_factor;      // the current nuke's option; readers use 0.55
    std::optional<bool> end_destroyed;       // a nuke went off in this world's End
    std::optional<GroundRecord> last_ground;
    std::optional<CameraRecord> last_camera;
    std::optional<std::optional<std::string>> last_prepare;  // the "PREPARED" reply, or none
    std::optional<std::string> tracked;                      // the tracking wait's last reply
    std::optional<double> detonated_at;                      // wall clock
    std::optional<double> died_at;                           // wall clock
    std::optional<CarveRecord> last_carve;
    std::optional<bool> _old_plugin_logged;
    // Whether the latest call of run set off its bomb (the fall completed); false from the call's start.
    bool detonated = false;
    // Whether the server confirmed the blast of the latest call (the one-tick impact's "BOOM", the
    // plugin's crater, or the fills carved): from here on the gift's effect has happened, whatever
    // the commands after it meet. False from the call's start.
    bool exploded = false;

    std::filesystem::path feedback_file() const;

    // --- the sequence --------------------------------------------------------------------------
    // One nuke gift from start to end: delivered once the bomb went off; waiting (with `waiting`)
    // when it cannot run now; refused or unclear when the server did not take a step (the bomb's
    // summon, the camera). Errors reach the caller after the wrap-up.
    Awaitable<Outcome> run(std::string player, Json opts, bool test = false, std::string viewer = {});

    // --- state, restore and recovery -----------------------------------------------------------
    bool needs_recovery() const;
    // Repairs an interrupted nuke for `player` (none: only the leftovers and the game rule).
    Awaitable<void> recover(std::optional<std::string> player);
    void _save_restore(const Json& data);
    void _clear_restore();
    // A restore file that cannot be used (`damage` says why) moves aside as its next numbered
    // "corrupt" copy, with one ERROR telling `player` how to get out of spectator mode.
    void _set_aside_damaged(const std::string& damage, const std::string& player);
    // Changes the game mode with send_command_feedback off in every world for that one command.
    Awaitable<void> _gamemode(std::string player, std::string mode);
    Awaitable<void> _feedback_restore();

    // --- crater --------------------------------------------------------------------------------
    Shape _shape(std::string_view dim, int cy, int radius, int y_lo, int reach) const;
    // Carves the crater with fill commands; returns the number of boxes sent.
    Awaitable<int> _carve(std::string dim, int cx, int cy, int cz, int radius, int y_lo, int y_hi, int reach);

    // --- probes, preparation, tracking -----------------------------------------------------------
    Awaitable<std::optional<int>> _heightmap(std::string dim, double x, double z);
    Awaitable<std::optional<int>> _surface(std::string dim, double x, double z);
    Awaitable<int> _ground_below(std::string dim, double x, int y, double z, int y_lo = -1000000);
    Awaitable<std::optional<std::string>> _prepare(std::string uid, std::string dim, int cx, int cy, int cz,
                                                   int radius, int y_lo, int y_hi, int reach = 0);
    Awaitable<std::string> _wait_tracked(std::string player, std::string tag, double timeout);
    // The camera's side of ground zero: the first open one of CAMERA_SIDES at camera_distances(cd).
    Awaitable<Side> _camera_side(std::string dim, double gx, int gy, double gz, double top, double cd);

private:
    struct Run;
    Awaitable<void> recover_body(std::optional<std::string> player);
    // The guarded section of a run: ground zero to the cooldown.
    Awaitable<Outcome> sequence(Run& r);
    // Ground zero to the launch line; a value ends the run there.
    Awaitable<std::optional<Outcome>> launch(Run& r);
    // The announcement and the fall; a value ends the run before the detonation.
    Awaitable<std::optional<Outcome>> fall(Run& r);
    Awaitable<Outcome> detonate(Run& r);

    Clock& clock_;
    AsyncLock guard_;
};

}  // namespace ostrel::nuke
