/*
 * Turns loosely typed JSON values and typed text into whole numbers and display strings, and
 * carries the pages' saves to the settings ops. Number display goes from _n through whole_of,
 * which hands strings to whole_text, so a value from the snapshot and one typed by the user follow
 * the same text rules. Both saves pass through run_save, which waits on the calling thread and
 * turns the answer into either nothing or a failure text. The readers report unusable input as an
 * empty result rather than throwing.
 */
#include "ostrel/qtui/playrooms/playrooms_pages.hpp"

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>

#include "ostrel/ops/playrooms.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/motion/number_roll.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::playrooms {

namespace {

std::optional<std::int64_t> whole_of(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer()) {
        // is_number_integer is true for unsigned values too, so they are separated here. One above
        // 9223372036854775807 has no signed counterpart and gives none instead of turning
        // negative.
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
            return std::int64_t(u);
        }
        return v.get<std::int64_t>();
    }
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        // Not a number, infinite, or beyond what the format holds: no whole value.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
        // The limit of 9.2e18 lies just under 2^63 (about 9.223e18), so the cast stays in range;
        // converting a double outside it is undefined. 2.9 gives 2 and -2.9 gives -2.
        return std::int64_t(d);
    }
    if (v.is_string()) return whole_text(v.get_ref<const std::string&>());
    return std::nullopt;
}

// Any answer other than SAVED is taken as the failure's text and handed to the caller to show. The
// ops passed in capture their arguments by reference, so they must not be called after this
// returns.
std::optional<std::string> run_save(
    WindowServices& services, double wait_s,
    const std::function<jobs::Job<std::string>(std::shared_ptr<ops::SaveClaim>)>& op) {
    const std::string answer = services.save(op, wait_s);
    if (answer == ops::playrooms::SAVED) return std::nullopt;
    return answer;
}

}  // namespace

std::optional<std::int64_t> whole_text(std::string_view text) {
    std::string t = py_strip(text);
    // One sign at most: "+-5" is no number.
    if (!t.empty() && t[0] == '+') {
        // from_chars takes a leading minus but no plus, so the plus is removed by hand and a digit
        // must follow it. "+42" gives 42, while "+" alone gives none.
        t.erase(0, 1);
        if (t.empty() || t[0] < '0' || t[0] > '9') return std::nullopt;
    }
    std::int64_t out = 0;
    const char* end = t.data() + t.size();
    const auto [ptr, ec] = std::from_chars(t.data(), end, out);
    // The whole text must be used up: "1,000" stops at the comma and "4.5" at the point, so both
    // give none. A number too large for 64 bits sets `ec` and gives none as well.
    if (t.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return out;
}

QString _n(const Json& v) {
    const std::optional<std::int64_t> n = whole_of(v);
    if (!n) return QString::fromUtf8("\u2013");
    return NumberRoll::grouped(*n);
}

QString phase_label(std::string_view phase) {
    for (const PhaseLabel& p : PHASES)
        if (p.phase == phase) return QString::fromUtf8(p.label.data(), qsizetype(p.label.size()));
    const std::string titled = title_letters(phase);
    return QString::fromUtf8(titled.data(), qsizetype(titled.size()));
}

QString plain_number(double v) {
    // Below 1e15 a whole double converts to qint64 exactly, so 50.0 shows as "50". Fractions,
    // larger values, nan and infinity go to float_repr.
    if (v == std::trunc(v) && std::fabs(v) < 1e15) return QString::number(qint64(v));
    return QString::fromStdString(py::float_repr(v));
}

QString field_tooltip(const NumberField& f) {
    const QString range = plain_number(f.lo) + QStringLiteral(" to ") + plain_number(f.hi);
    // Only a null `tip` selects the unit form; an empty string would still take this branch and
    // end in the separator.
    if (f.tip) return range + QString::fromUtf8(" \u00B7 ") + QString::fromUtf8(f.tip);
    return range + QStringLiteral(" ") + QString::fromUtf8(f.unit);
}

std::optional<std::string> save_settings(WindowServices& services, const PlayroomsHost& host,
                                         const Json& values) {
    return run_save(services, host.save_wait_s, [&](std::shared_ptr<ops::SaveClaim> claim) {
        // A set save_op replaces the engine's op entirely. The claim is moved in both branches,
        // but only one of them runs.
        return host.save_op ? host.save_op(values, std::move(claim))
                            : ops::playrooms::save_settings(values, std::move(claim));
    });
}

// Neither argument is checked here: the caller must have checked the amount's range, and an empty
// action is passed on as it is.
std::optional<std::string> save_follow(WindowServices& services, const PlayroomsHost& host,
                                       const std::string& action, std::int64_t qty) {
    return run_save(services, host.save_wait_s, [&](std::shared_ptr<ops::SaveClaim> claim) {
        return host.follow_op ? host.follow_op(action, qty, std::move(claim))
                              : ops::playrooms::save_follow(action, qty, std::move(claim));
    });
}

// A null configuration and a section that is not an object both read as empty, so callers can look
// up keys without testing first.
const Json& section_of(const std::shared_ptr<const Json>& cfg) {
    static const Json empty = Json::object();
    if (!cfg) return empty;
    const Json& s = json_member(*cfg, "playrooms");
    return s.is_object() ? s : empty;
}

}  // namespace ostrel::qtui::playrooms
