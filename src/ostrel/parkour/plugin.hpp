#pragma once

// The VelmoraParkour plugin's protocol, in one place: every "vlpk" command line the controller
// sends, the tests that tell its replies apart, the state report's reader, and the game's own
// commands the controller falls back on when the plugin cannot draw its punch bar or notes.
//
// Replies are the gateway's (colour codes already removed) and are tested as they come: "starts
// with" means at position 0 and "contains" anywhere, both case-sensitive. A reply that matches
// nothing is a refusal, never an error; trim it (py_strip) only to show or log it.
//
//   const std::string reply = co_await mc.cmd(parkour::cmd::state(player));
//   if (const auto state = parkour::read_state(reply)) levels = parkour::level_count(*state, levels);

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::parkour {

// The standard boss bar the controller draws itself when the plugin has no punch bar.
inline constexpr std::string_view PUNCH_BAR = "velmora:punches";

// One key=value pair of a state report: "(\w+)=(\S+)" with Python's Unicode classes.
inline constexpr std::string_view STATE_RE = R"((\w+)=(\S+))";

// The command lines. Numbers are written in decimal; `player` is the gateway's player name. No
// viewer text goes into any of them: a note's text is the controller's own.
namespace cmd {
std::string state(std::string_view player);
std::string go_to(std::string_view player, long long level);  // "vlpk goto"
std::string victory(bool on, long long volume);
std::string celebrate_test(std::string_view player);           // "vlpk celebrate <player> test"
std::string punchbar(std::string_view word);                   // "hide", "off" or "on"
// The text goes last, so blanks in it are kept.
std::string note(std::string_view player, std::string_view color, std::string_view text);
std::string punch(std::string_view player, long long arrows, long long power, long long gap_ticks);
std::string safety(std::string_view hazard, bool on);          // hazard "lava" or "void"
std::string unstuck(std::string_view player);
std::string newrun(std::string_view player);

// The game's commands of the fall-backs.
std::string bossbar_remove();
std::string bossbar_probe();                  // "bossbar get velmora:punches visible"
std::string bossbar_add(bool punches_off);
// The seven "bossbar set" lines in the order they are sent: name, color, style, max, value,
// players, visible.
std::vector<std::string> bossbar_set(bool punches_off);
std::string actionbar(std::string_view player, std::string_view text, std::string_view color);
}  // namespace cmd

// The punch bar's name: {"text": "PUNCHES: ON", "color": "green", "bold": true} (OFF in red).
std::string punch_bar_component(bool punches_off);
// A note as a text component: {"text": <text>, "color": <color>, "bold": true}, ASCII-escaped.
std::string note_component(std::string_view text, std::string_view color);

// Reply tests, by command.
namespace reply {
bool starts_with(std::string_view reply, std::string_view prefix);
bool contains(std::string_view reply, std::string_view text);

bool is_state(std::string_view r);       // a state report: starts with "STATE"
bool not_online(std::string_view r);     // "vlpk state": the plugin does not see the player
bool goto_ok(std::string_view r);        // "vlpk goto" and "vlpk newrun"
bool victory_ok(std::string_view r);
bool celebrate_ok(std::string_view r);
bool busy(std::string_view r);           // "vlpk celebrate": a celebration is already playing
bool too_old(std::string_view r);        // "vlpk celebrate", "vlpk unstuck": the plugin lacks it
bool punchbar_ok(std::string_view r);
bool note_ok(std::string_view r);
bool punch_ok(std::string_view r);
bool safety_ok(std::string_view r);
bool unstuck_ok(std::string_view r);
bool cooldown(std::string_view r);       // "vlpk unstuck": done a moment ago
bool bossbar_missing(std::string_view r);  // the probe found no bar

// What follows "PUNCH ok " of an acknowledged punch, trimmed ("" for exactly "PUNCH ok").
std::string punch_description(std::string_view r);
// The level after the last "=" of an acknowledged unstuck, trimmed (the whole trimmed reply
// when it holds no "=").
std::string unstuck_level(std::string_view r);
}  // namespace reply

// The pairs of one state report, key to value; every value stays a text.
using State = std::map<std::string, std::string, std::less<>>;

// The pairs of `reply` when it is a state report (it starts with "STATE"), else none. Pairs are
// read left to right by STATE_RE, a later key replacing an earlier value.
std::optional<State> read_state(std::string_view reply);

// A whole number as the plugin writes one (optional blanks and sign, ASCII digits), none for any
// other text or one beyond 64 bits.
std::optional<long long> whole_number(std::string_view text);

// "klevel": 0 when absent, none when it is no whole number.
std::optional<long long> klevel(const State& state);
// The map's level count: the larger of 1 and "levels", LEVELS when absent, `previous` when it is no
// whole number.
long long level_count(const State& state, long long previous);
// "level", the map's own record: absent, empty or no whole number read as 0.
long long map_level(const State& state);

// "resets" split at its first ":" into the reset number and the reason (reason empty without ":").
struct Resets {
    std::string number;
    std::string reason;
};
Resets split_resets(std::string_view value);

}  // namespace ostrel::parkour
