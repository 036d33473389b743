/*
 * Turns typed arguments into the command lines for the plugin and for the game's own boss bar and
 * action bar, and turns the replies back into values. The builders in cmd only join text, and the
 * tests in reply only look for fixed words, so nothing here sends a command or keeps state between
 * calls. A state report takes two steps: read_state splits it into text pairs, then klevel,
 * level_count, map_level and split_resets interpret single values. Those readers differ on purpose
 * in what an absent or malformed value becomes, so one cannot stand in for another.
 */
#include "ostrel/parkour/plugin.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::parkour {

namespace {

// "vlpk <sub>" and each argument after one blank.
std::string vlpk(std::string_view sub, std::initializer_list<std::string_view> args) {
    // Nothing is quoted or escaped: a blank inside an argument looks like the start of the next
    // one, so only the last argument may hold blanks. For example go_to("Ann", 12) gives "vlpk
    // goto Ann 12".
    std::string line = "vlpk ";
    line += sub;
    for (const std::string_view a : args) {
        line += ' ';
        line += a;
    }
    return line;
}

// The text passes through the JSON writer instead of being pasted in, so a quote or backslash in
// it is escaped and cannot end the string early.
std::string component(std::string_view text, std::string_view color) {
    Json j = Json::object();
    j["text"] = std::string(text);
    j["color"] = std::string(color);
    j["bold"] = true;
    return dump_line(j);
}

std::string bar(std::string_view rest) { return "bossbar " + std::string(rest); }

}  // namespace

namespace cmd {

std::string state(std::string_view player) { return vlpk("state", {player}); }
// The views point into temporary strings from std::to_string. These live until the return
// expression is finished, and vlpk has copied them into its line by then; a view kept longer would
// dangle.
std::string go_to(std::string_view player, long long level) { return vlpk("goto", {player, std::to_string(level)}); }
std::string victory(bool on, long long volume) { return vlpk("victory", {on ? "on" : "off", std::to_string(volume)}); }
std::string celebrate_test(std::string_view player) { return vlpk("celebrate", {player, "test"}); }
std::string punchbar(std::string_view word) { return vlpk("punchbar", {word}); }
std::string note(std::string_view player, std::string_view color, std::string_view text) {
    return vlpk("note", {player, color, text});
}
std::string punch(std::string_view player, long long arrows, long long power, long long gap_ticks) {
    return vlpk("punch", {player, std::to_string(arrows), std::to_string(power), std::to_string(gap_ticks)});
}
std::string safety(std::string_view hazard, bool on) { return vlpk("safety", {hazard, on ? "on" : "off"}); }
std::string unstuck(std::string_view player) { return vlpk("unstuck", {player}); }
std::string newrun(std::string_view player) { return vlpk("newrun", {player}); }

std::string bossbar_remove() { return bar("remove " + std::string(PUNCH_BAR)); }
std::string bossbar_probe() { return bar("get " + std::string(PUNCH_BAR) + " visible"); }
std::string bossbar_add(bool punches_off) {
    return bar("add " + std::string(PUNCH_BAR) + " " + punch_bar_component(punches_off));
}
// A value equal to the maximum draws the bar full, so it serves as a coloured label, not as a
// gauge. The colour in the component is that of the name, while the "color" line sets the bar
// itself. "@a" selects the players who are online when the command runs, so somebody who joins
// later is not covered until the lines are sent again.
std::vector<std::string> bossbar_set(bool punches_off) {
    const std::string set = bar("set " + std::string(PUNCH_BAR) + " ");
    return {set + "name " + punch_bar_component(punches_off),
            set + "color " + (punches_off ? "red" : "green"),
            set + "style progress",
            set + "max 1",
            set + "value 1",
            set + "players @a",
            set + "visible true"};
}
std::string actionbar(std::string_view player, std::string_view text, std::string_view color) {
    return "title " + std::string(player) + " actionbar " + note_component(text, color);
}

}  // namespace cmd

std::string punch_bar_component(bool punches_off) {
    return component(punches_off ? "PUNCHES: OFF" : "PUNCHES: ON", punches_off ? "red" : "green");
}

std::string note_component(std::string_view text, std::string_view color) { return component(text, color); }

namespace reply {

// substr cuts the count down to the reply's length, so a reply shorter than the prefix, even an
// empty one, compares unequal and does not throw.
bool starts_with(std::string_view reply, std::string_view prefix) { return reply.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view reply, std::string_view text) { return reply.find(text) != std::string_view::npos; }

bool is_state(std::string_view r) { return starts_with(r, "STATE"); }
bool not_online(std::string_view r) { return contains(r, "is not online"); }
bool goto_ok(std::string_view r) { return starts_with(r, "GOTO ok"); }
bool victory_ok(std::string_view r) { return starts_with(r, "VICTORY"); }
bool celebrate_ok(std::string_view r) { return starts_with(r, "CELEBRATE ok"); }
bool busy(std::string_view r) { return contains(r, "busy"); }
bool too_old(std::string_view r) { return starts_with(r, "ERR usage") || contains(r, "Unknown"); }
bool punchbar_ok(std::string_view r) { return starts_with(r, "PUNCHBAR"); }
bool note_ok(std::string_view r) { return starts_with(r, "NOTE ok"); }
bool punch_ok(std::string_view r) { return starts_with(r, "PUNCH ok"); }
bool safety_ok(std::string_view r) { return starts_with(r, "SAFETY"); }
bool unstuck_ok(std::string_view r) { return starts_with(r, "UNSTUCK ok"); }
bool cooldown(std::string_view r) { return contains(r, "cooldown"); }
// A reply with none of these three texts counts as a bar that exists, and that includes an empty
// reply.
bool bossbar_missing(std::string_view r) {
    return contains(r, "No bossbar") || contains(r, "Unknown") || contains(r, "does not exist");
}

std::string punch_description(std::string_view r) {
    // From the tenth character on: what follows "PUNCH ok" and one blank.
    return r.size() > 9 ? py_strip(r.substr(9)) : std::string();
}

std::string unstuck_level(std::string_view r) {
    const std::size_t eq = r.rfind('=');
    return py_strip(eq == std::string_view::npos ? r : r.substr(eq + 1));
}

}  // namespace reply

// For "STATE level=3 levels=37" the run "STATE" is followed by a blank and gives no pair, then
// level becomes "3" and levels "37". A bare "STATE" gives an empty map, which is not the same as
// none.
std::optional<State> read_state(std::string_view r) {
    if (!reply::is_state(r)) return std::nullopt;
    State state;
    // STATE_RE scanned left to right without overlap, as re.findall does. A match starts where a
    // run of word characters is followed by "=" and at least one character that is not white
    // space; a run followed by anything else fails from every start inside it, so the scan skips
    // past it.
    std::size_t i = 0;
    while (i < r.size()) {
        const std::size_t key_begin = i;
        std::size_t key_end = i;
        // utf8_next moves j past a whole character, so `at` remembers where that character began.
        // The key then ends before the first character that is not a word character and never in
        // the middle of a multi-byte one.
        for (std::size_t j = i; j < r.size();) {
            const std::size_t at = j;
            if (!py_isword(utf8_next(r, j))) {
                key_end = at;
                break;
            }
            key_end = j;
        }
        if (key_end == key_begin) {
            utf8_next(r, i);  // no word character here: try the next one
            continue;
        }
        i = key_end;
        // i now stands on the character that ended the run. Going round again still makes
        // progress, because the next pass finds no word character there and steps over it.
        if (i >= r.size() || r[i] != '=') continue;
        std::size_t value_end = i + 1;
        // Only white space ends a value, so further "=" signs belong to it: "a=b=c" is the key "a"
        // with the value "b=c".
        for (std::size_t j = value_end; j < r.size();) {
            if (py_isspace(utf8_next(r, j))) break;
            value_end = j;
        }
        if (value_end == i + 1) {
            ++i;  // "key=" before a blank or the end: no pair; the scan goes on after the "="
            continue;
        }
        state.insert_or_assign(std::string(r.substr(key_begin, key_end - key_begin)),
                               std::string(r.substr(i + 1, value_end - i - 1)));
        i = value_end;
    }
    return state;
}

std::optional<long long> whole_number(std::string_view text) {
    const std::string t = py_strip(text);
    std::string_view s(t);
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts no "+". Just one is removed, so
    // "+-3" fails the digit check below, as do "1.5" and a lone "-".
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    for (const char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    // The magnitude is read unsigned because that of the lowest long long, 9223372036854775808, is
    // one more than the highest long long. For the same reason that value gets its own branch
    // below instead of a cast and a negation, which would overflow.
    unsigned long long magnitude = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (negative) {
        if (magnitude > 9223372036854775808ULL) return std::nullopt;
        return magnitude == 9223372036854775808ULL ? std::numeric_limits<long long>::min()
                                                   : -static_cast<long long>(magnitude);
    }
    if (magnitude > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
    return static_cast<long long>(magnitude);
}

// Absent and malformed stay apart here: no "klevel" gives 0, while "klevel=x" gives none, so the
// caller can tell them from each other.
std::optional<long long> klevel(const State& state) {
    const auto it = state.find("klevel");
    if (it == state.end()) return 0;
    return whole_number(it->second);
}

long long level_count(const State& state, long long previous) {
    const auto it = state.find("levels");
    if (it == state.end()) return LEVELS;
    const auto n = whole_number(it->second);
    // "0" and "-4" are both raised to 1, so a readable count is never below one level; "x" leaves
    // the count the caller already had.
    return n ? std::max(1LL, *n) : previous;
}

long long map_level(const State& state) {
    const auto it = state.find("level");
    if (it == state.end()) return 0;
    return whole_number(it->second).value_or(0);
}

Resets split_resets(std::string_view value) {
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos) return {std::string(value), {}};
    // Only the first colon separates, so "3:a:b" gives "3" and "a:b". "3:" and "3" give the same
    // result.
    return {std::string(value.substr(0, colon)), std::string(value.substr(colon + 1))};
}

}  // namespace ostrel::parkour
