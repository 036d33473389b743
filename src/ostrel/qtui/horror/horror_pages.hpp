#pragma once

// What the Murkfall (horror) mode's two pages share: the words shown for the game's phases and the
// Gameplay page's number fields with their bounds and texts. The pages log under "gui".
//
//   phase_label("dying")    -> "Caught!";   phase_label("loading") -> "Loading"
//   number_text(0.2, false) -> "0.2";       number_text(600, true) -> "600"

#include <QString>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::qtui::horror {

// UTF-8 text as a QString (the mode's names ostrel::horror::GAME_NAME and EXE_NAME, game texts).
using qtui::qs;

// The game's phases, as the summary reports them, and the words the dashboard shows for each, in
// this order. "disconnected" comes from the link, "not running" from the page when no game is
// connected.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 9> PHASES{{
    {"menu", "In the main menu"},
    {"playing", "Playing"},
    {"paused", "Paused"},
    {"dying", "Caught!"},
    {"transition", "Changing level"},
    {"victory", "Victory!"},
    {"boot", "Starting"},
    {"disconnected", "Not connected"},
    {"not running", "Not running"},
}};

// The words for `phase`: its PHASES entry; another phase in title case ("loading" -> "Loading",
// "deep dive" -> "Deep Dive"); "" for "".
QString phase_label(std::string_view phase);

// One number field of the Gameplay page: the "horror" key, its label, unit, bounds (both included)
// and help text. `whole` fields keep whole numbers: their bounds read "10", the value is cut to
// one; the others are rounded to two decimals and their bounds read "0.2", "3.0".
struct GameplayField {
    const char* key;
    const char* label;
    const char* unit;
    double lowest;
    double highest;
    bool whole;
    const char* help;
};

inline constexpr std::array<GameplayField, 2> GAMEPLAY_FIELDS{{
    {"reset_seconds", "SAVE ME countdown", "s", 10, 600, true,
     "How long viewers have to send the SAVE RESET gift before a RESET sends you back to Level 1."},
    {"punch_force", "Crow PUNCH force", "x", 0.2, 3.0, false,
     "How hard the crow knocks you back. 1 = the default push (about 3-4 m, enough to leave most "
     "platforms); 2 = twice as hard."},
}};

// A number as the page writes it: a whole field's as its digits; otherwise the shortest text that
// reads back to it, with at least one decimal ("1.0", "0.25").
std::string number_text(double v, bool whole);
// A stored value as its field shows it: a whole number as its digits, a fraction in its shortest
// form ("60", "1.0", "45.5"); a text as it stands; anything else empty.
std::string stored_text(const Json& v);

// A field's text read as a number: trimmed, every "," read as ".", then an optional sign, digits
// with an optional point and an optional exponent ("nan", "inf" and "infinity" included), whatever
// the locale. None for anything else.
std::optional<double> read_number(const QString& text);

// The value `field` saves for `v` (already checked against its bounds): cut to a whole number, or
// rounded to two decimals as Python's round does (0.125 -> 0.12).
Json field_value(const GameplayField& field, double v);

}  // namespace ostrel::qtui::horror
