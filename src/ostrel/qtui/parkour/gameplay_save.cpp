// The Reset and Punch card's Save (every field checked, then all four stored or none) and the
// page's refresh (Test Celebration only with a player and no celebration playing).

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cctype>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/parkour/gameplay_page.hpp"
#include "ostrel/qtui/parkour/parkour_pages.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::parkour {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The decimal syntax: digits with an optional point (digits on one side at least), an optional
// exponent. `t` has its sign removed.
bool decimal(std::string_view t) {
    // "1.5e3" gives one digit before the point, one after and one in the exponent, and ends at the
    // text's size. ".5" and "5." pass, while "." and "1e" fail.
    std::size_t i = 0, before = 0, after = 0;
    while (i < t.size() && digit(t[i])) ++i, ++before;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && digit(t[i])) ++i, ++after;
    }
    if (before + after == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < t.size() && digit(t[i])) ++i, ++exp;
        if (exp == 0) return false;
    }
    // Anything left over makes it no number: "10s" stops at 2 of 3 characters.
    return i == t.size();
}

}  // namespace

std::optional<double> read_number(const std::string& text) {
    std::string t = py_strip(text);
    // "0,5" becomes "0.5". The comma is a decimal point and not a thousands separator, so "1,000"
    // reads as 1.
    for (char& c : t)
        if (c == ',') c = '.';
    std::string_view body = t;
    // Only one sign is removed, so "+-5" fails in decimal(). The view points into t, which must
    // stay unchanged while body is in use; t keeps its sign for parse_float().
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    std::string lower(body);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // inf and nan count as numbers here, but no range in FIELDS lets them through. The user then
    // sees the range and not "enter a number".
    if (lower != "inf" && lower != "infinity" && lower != "nan" && !decimal(body)) return std::nullopt;
    return py::parse_float(t);
}

bool ParkourGameplayPage::save() {
    Json vals = Json::object();
    QStringList errs;
    // The loop goes on after an error, so one press of Save names every wrong field.
    for (const Field& f : FIELDS) {
        const std::optional<double> v = read_number(fields.at(f.key)->text().toStdString());
        if (!v) {
            errs << QString(f.label) + ": enter a number";
            continue;
        }
        // The range before rounding; NaN fails it.
        if (!(*v >= f.lo && *v <= f.hi)) {
            errs << QString(f.label) + ": " + QString::number(f.lo) + " to " + QString::number(f.hi);
            continue;
        }
        // The pause keeps its fraction, so 0.5 s is stored as 0.5. The other three become whole
        // numbers: 2.5 is stored as 2 and 3.5 as 4. A punch strength of 5.4 is refused by the
        // range above, although it would round to 5.
        if (std::string(f.key) == "punch_cooldown_s")
            vals[f.key] = *v;
        else
            vals[f.key] = static_cast<long long>(std::nearbyint(*v));  // half to even
    }
    // With no errors this also hides and clears the message of an earlier try.
    msg->setVisible(!errs.isEmpty());
    widgets::set_text(msg, errs.join(QString::fromUtf8(" \u00b7 ")));
    // vals may hold the good fields at this point. It is dropped, so no partial set is stored.
    if (!errs.isEmpty()) return false;
    try {
        write(vals);
    } catch (const std::exception& e) {
        msg->setVisible(true);
        widgets::set_text(msg, "Could not save: " + QString::fromUtf8(e.what()));
        return false;
    }
    // Reached only when write() has returned without throwing; after a failure the pill keeps its
    // state.
    saved_pill->set("Saved", "ok");
    std::string line;
    for (const Field& f : FIELDS)
        line += (line.empty() ? "" : ", ") + std::string(f.key) + "=" + py::str(to_py(vals[f.key]));
    gui_log().info("Parkour settings saved: %s", line);
    return true;
}

void ParkourGameplayPage::refresh(const Json& snap) {
    // The shared_ptr has an empty owner and only points at snap: nothing is copied or deleted. The
    // view must not outlive this call.
    const SnapView s(std::shared_ptr<const Json>(std::shared_ptr<const Json>(), &snap));
    const bool present = s.truthy("mc/online") && s.truthy("mc/player");
    victory->vic_test->setEnabled(present && !s.truthy("parkour/celebrating"));
}

}  // namespace ostrel::qtui::parkour
