/*
 * Turns the controller's summary into display text, with JSON values read under Python's rules for
 * truth and printing. state_line tries its cases in a fixed order and returns the first that
 * holds, so required keys matter only once the round case is reached. It uses grouped for block
 * totals and count for the replacement's progress, both of which read null as 0, while need and
 * seconds throw rather than show a made-up round or time.
 */
#include "ostrel/qtui/replace/replace_text.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/qtui/blocks/round_text.hpp"
#include "ostrel/qtui/kit/motion/number_roll.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::qtui::replace {

using blocks::fmt_time;
using blocks::plain;

// The result is a reference into `b`, so it must not outlive `b`.
const Json& need(const Json& b, const char* key) {
    if (!b.is_object() || !b.contains(key)) throw std::out_of_range(std::string("KeyError: '") + key + "'");
    return b.at(key);
}

// Text such as "3" is refused as well: nothing is parsed, only a JSON number passes.
double seconds(const Json& v) {
    if (!v.is_number()) throw std::invalid_argument("TypeError: the time left is not a number");
    return v.get<double>();
}

std::string count(const Json& v) { return v.is_null() ? std::string("0") : plain(v); }

std::string grouped(const Json& v) {
    if (v.is_null()) return "0";
    if (const auto whole = json_whole(v)) return NumberRoll::grouped(*whole).toStdString();
    std::string text = plain(v);
    // Text that merely looks like a number is returned before the grouping below.
    if (!v.is_number()) return text;
    // A float: group the whole part of Python's text, leave the fraction (and any exponent) alone.
    const std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    std::size_t end = start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // Works from the right, so a comma never shifts a position still to be visited. For 1234567.5,
    // `end` is 7: commas go in at 4 and then 1, giving "1,234,567.5". With a minus sign `start` is
    // 1, so -123.5 gets no comma after the sign.
    for (std::size_t i = end; i > start + 3; i -= 3) text.insert(i - 3, ",");
    return text;
}

std::string state_line(const Json& b) {
    if (!b.is_object() || b.empty()) return "Starting\u2026";
    const Json& bh = json_member(b, "black_hole");
    // Tested before "paused", so a pause can't hide a Black Hole. A state other than "running" or
    // "consumed" falls through to the ordinary lines.
    if (bh.is_object() && !bh.empty()) {
        const Json& state = json_member(bh, "state");
        if (state == Json("running"))
            return "BLACK HOLE: the world is being consumed (" + grouped(json_member(bh, "removed")) +
                   " of " + grouped(json_member(bh, "total")) +
                   " blocks gone). Voting and replacements are stopped.";
        if (state == Json("consumed"))
            return "WORLD CONSUMED. Press Next World on the Dashboard to keep playing.";
    }
    if (py_truthy(json_member(b, "paused"))) return blocks::paused_line(b);
    const std::string round = plain(need(b, "round"));
    std::string line = "Round " + round + ": " + fmt_time(seconds(need(b, "remaining"))) + " s left to vote.";
    if (const Json& r = json_member(b, "replacing"); py_truthy(r))
        line += " Replacing with " + plain(need(r, "name")) + ": " + count(json_member(r, "set")) + " of " +
                count(json_member(r, "found")) + " blocks\u2026";
    return line;
}

}  // namespace ostrel::qtui::replace
