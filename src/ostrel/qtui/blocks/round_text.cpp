/*
 * Turns the JSON state of a voting round into the sentences shown for it: time left, pause,
 * deletion progress and a result that could not be carried out. The functions read their arguments
 * and return new strings, with no state shared between them. Single JSON values are put into the
 * sentences through plain(). The short failure line and its tooltip come from one helper and
 * differ in how much of the server's reply they keep.
 */
#include "ostrel/qtui/blocks/round_text.hpp"

#include <cmath>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::blocks {

std::string fmt_time(double s) {
    // Rounds up, so 4.2 shows as 5 and 0 appears only when the time is over. The small margin
    // keeps rounding noise such as 5.0000001 from showing as 6.
    double n = std::ceil(s - 0.000001);
    if (!(n > 0)) n = 0;  // NaN too
    // The cap also catches infinity, which must not reach the cast. 75.3 becomes 76 and prints as
    // "1:16".
    const long long whole = n >= 1e15 ? 1000000000000000LL : static_cast<long long>(n);
    char buf[48];
    if (whole >= 60)
        std::snprintf(buf, sizeof buf, "%lld:%02lld", whole / 60, whole % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld", whole);
    return buf;
}

std::string plain(const Json& v) {
    // Strings are returned directly, without the quotes a JSON dump would add.
    if (v.is_string()) return v.get<std::string>();
    return py::str(to_py(v));
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : sep) + parts[i];
    return out;
}

std::string pause_reasons(const Json& b) {
    std::string out;
    if (const Json& r = json_member(b, "reasons"); r.is_array())
        for (const Json& reason : r)
            out += (out.empty() ? "" : ", ") +
                   (reason == Json("paused") ? std::string("by you") : plain(reason));
    return out;
}

std::string paused_line(const Json& b) {
    const std::string reasons = pause_reasons(b);
    return reasons.empty() ? std::string("Countdown paused.") : "Countdown paused: " + reasons + ".";
}

// The limit counts characters, not bytes, so a multi-byte letter is not split. "hello world" cut
// at 8 gives "hello…"; a text without a blank is cut at the limit itself.
std::string cut_at_word(std::string_view text, std::size_t n) {
    const auto chars = utf8_chars(text);
    if (chars.size() <= n) return std::string(text);
    std::size_t end = chars[n].begin;
    // Starts at the first character beyond the limit: if that is a blank, the word before it fits
    // whole.
    for (std::size_t k = n; k > 0; --k)
        if (py_isspace(chars[k].cp)) {
            end = chars[k].begin;
            break;
        }
    return py_strip(text.substr(0, end)) + "\u2026";
}

namespace {

// The failed round's text with the reply as `reply` gives it. Where the program knows the reason
// (the plugin lacks the command), the line says only that and the tooltip adds the reply.
std::string failed_text(const Json& last, std::string_view verb,
                        const std::function<std::string(const std::string&)>& reply, bool reply_after_reason) {
    const Json& error = json_member(last, "error");
    // No error means no failure, hence an empty text. An error that is present but blank still
    // counts as one and is reported as a missing answer.
    if (error.is_null()) return {};
    const std::string said = py_strip(plain(error));
    const std::string shown = said.empty() ? std::string("the server gave no answer") : reply(said);
    const Json& reason = json_member(last, "reason");
    const std::string head =
        plain(json_member(last, "name")) + " won but could not be " + std::string(verb) + ": ";
    if (!py_truthy(reason)) return head + shown;
    return head + plain(reason) + (said.empty() || !reply_after_reason ? std::string() : " (server: " + shown + ")");
}

}  // namespace

std::string failed_round(const Json& last, std::string_view verb) {
    return failed_text(last, verb, [](const std::string& said) { return cut_at_word(said, REPLY_SHOWN); }, false);
}

std::string failed_round_tip(const Json& last, std::string_view verb) {
    return failed_text(last, verb, [](const std::string& said) { return said; }, true);
}

std::string state_line(const Json& b) {
    if (!b.is_object() || b.empty()) return "Starting\u2026";
    // This shared pointer owns nothing and merely points at the argument, so the view must not
    // outlive the call.
    const SnapView v(std::shared_ptr<const Json>(std::shared_ptr<const Json>(), &b));
    // Deletion is checked before the pause, so its progress shows even while the countdown is
    // paused.
    if (const Json* d = v.find("deleting"); d && py_truthy(*d)) {
        const Json& removed = json_member(*d, "removed");
        return "Deleting " + plain(json_member(*d, "name")) + ": " +
               (removed.is_null() ? "0" : plain(removed)) + " of " + plain(json_member(*d, "found")) +
               " blocks\u2026";
    }
    if (v.truthy("paused")) return paused_line(b);
    return "Round " + plain(v.value("round", Json(1))) + ": " + fmt_time(v.number("remaining")) +
           " s left to vote.";
}

}  // namespace ostrel::qtui::blocks
