#pragma once

// What the two Playrooms pages share: the dashboard's number format and phase labels, the Gameplay
// page's three tables of number fields, the window's actions the pages reach (PlayroomsHost) and
// the pages' saves of their settings. A save goes through the engine's settings op and is waited
// for (at most 10 s): the file is written first, then the configuration the controller reads, so a
// failed save changes neither and the page can put its control back. GUI thread only; the pages log
// on "gui".
//
//   _n(Json(1234567))              -> "1,234,567"
//   phase_label("other_save")      -> "Playing another save (not Slot 3)"
//   auto failure = save_settings(services, host, {{"monsters", false}});   // none when stored

#include <QColor>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/bridge/gift_entry.hpp"
#include "ostrel/bridge/job.hpp"
#include "ostrel/ops/save_claim.hpp"
#include "ostrel/util/json.hpp"

class QWidget;

namespace ostrel::qtui {
class WindowServices;
}

namespace ostrel::qtui::playrooms {

// The whole-number value of `v` with "," between groups of three digits, or "–" (U+2013) when it
// has none: an integer as it is, a float cut toward zero, true and false as 1 and 0, a text of
// decimal digits with an optional sign and blanks around; nothing else (null, "4.5", "1,000", "",
// nan, inf, lists, maps).
QString _n(const Json& v);

// The whole number a text holds: decimal digits with one optional sign, blanks around allowed
// ("1,000" and "4.5" hold none).
std::optional<std::int64_t> whole_text(std::string_view text);

// The label of each phase the mod reports.
struct PhaseLabel {
    std::string_view phase;
    std::string_view label;  // UTF-8
};
inline constexpr PhaseLabel PHASES[] = {
    {"menu", "In the main menu"},      {"loading", "Loading\u2026"},
    {"playing", "Playing (Slot 3)"},   {"other_save", "Playing another save (not Slot 3)"},
    {"disconnected", "Not connected"},
};
// PHASES' label, or for any other word the word in title case ("some_phase" -> "Some_Phase").
QString phase_label(std::string_view phase);

// One number setting of the Gameplay page: the "playrooms" key, its caption (also the field's
// accessible name), its unit, the accepted range (both ends included) and, for the RESET card, the
// explanation shown beside the field.
struct NumberField {
    const char* key;
    const char* label;
    const char* unit;
    double lo;
    double hi;
    const char* tip = nullptr;
};
// A number in its plain shortest form: 10, 0.5, 2400.
QString plain_number(double v);
// The field's tooltip: "lo to hi · tip" with an explanation, else "lo to hi unit".
QString field_tooltip(const NumberField& f);

// The window's actions the pages call (the main window's, or a test's). Unset: does nothing (the
// launch answers "", the title stays, no gifts).
struct PlayroomsHost {
    std::function<QString()> game_title;
    // The latest gifts, newest first.
    std::function<std::vector<GiftEntry>()> latest;
    std::function<void(const std::string& user)> on_connect;
    std::function<void()> on_disconnect;
    std::function<void()> on_pause;
    std::function<std::string()> pr_launch;
    std::function<void(bool fresh)> pr_start_run;
    std::function<void()> pr_cancel_reset;
    std::function<void(const std::string& key)> pr_test;
    std::function<void()> pr_test_follow;
    std::function<void()> pr_notes_window;
    std::function<void(const std::string& text, const std::string& color)> pr_notes_preview;
    std::function<void()> pr_notes_restyle;
    std::function<void(const std::string& text, bool add)> pr_game_preview;
    std::function<void()> pr_refresh_game;
    std::function<void()> pr_install_mod;
    std::function<void()> pr_toggle_mod;
    std::function<void()> pr_uninstall_mod;
    std::function<void(const std::string& kind)> pk_overlay;
    std::function<void()> pk_overlay_restyle;
    // The folder chooser: (parent, title, start folder) -> the folder, empty when cancelled.
    std::function<QString(QWidget*, const QString&, const QString&)> pick_folder;
    // The colour dialog: (initial, parent, title) -> the colour, invalid when cancelled.
    std::function<QColor(const QColor&, QWidget*, const QString&)> pick_color;

    // The settings ops (default: ops::playrooms::save_settings and save_follow; a test wraps them
    // to see the values).
    std::function<jobs::Job<std::string>(Json values, std::shared_ptr<ops::SaveClaim> claim)> save_op;
    std::function<jobs::Job<std::string>(std::string action, std::int64_t qty,
                                         std::shared_ptr<ops::SaveClaim> claim)>
        follow_op;
    // How long a save is waited for on the GUI thread, in seconds.
    double save_wait_s = 10.0;
};

// Stores keys of the "playrooms" section (file first); none when stored, else the failure's text
// ("no answer within 10 s" when the engine did not answer, the save then abandoned).
std::optional<std::string> save_settings(WindowServices& services, const PlayroomsHost& host,
                                         const Json& values);
// Stores the follow action {"action", "qty"} the same way.
std::optional<std::string> save_follow(WindowServices& services, const PlayroomsHost& host,
                                       const std::string& action, std::int64_t qty);

// The published configuration's "playrooms" section, an empty object when there is none; the
// caller keeps `cfg` alive while it reads.
const Json& section_of(const std::shared_ptr<const Json>& cfg);

}  // namespace ostrel::qtui::playrooms
