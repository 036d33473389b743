#pragma once

// The application style sheet and palette of one theme table. Every standard widget of the window
// takes its whole look from these two; pages choose a look only by object name ("Card", "Header",
// ...) or by the dynamic properties role, kind, pill, size, tone, big, current and done, and
// draw nothing of it themselves. Later rules win over earlier ones of the same weight: the night
// theme appends AURA_QSS after the base sheet, and the theme manager appends the glass-card rules
// after that.
//
//   app.setPalette(theme::palette(theme::DARK));
//   app.setStyleSheet(QString::fromStdString(theme::stylesheet(theme::DARK)));
//
// GUI thread only. stylesheet() writes the SVG pictures it refers to (picture_folder.hpp) and
// throws when it cannot.

#include <QPalette>
#include <string>
#include <string_view>

#include "ostrel/qtui/kit/look/theme.hpp"

namespace ostrel::qtui::theme {

// The night block: its values are literal; `{arrow}` and `{sw_on}` are filled by stylesheet().
extern const std::string_view AURA_QSS;

std::string stylesheet(const ThemeTable& t);
QPalette palette(const ThemeTable& t);

// The picture makers: each makes its picture when missing and returns its path (forward
// slashes). File names keep the colours' case and drop their leading "#".
std::string _arrow_svg(std::string_view color);
std::string _check_svg(std::string_view color);
// With `aura` the other arguments are ignored: the night theme's fixed "on" switch.
std::string _switch_svg(bool on, std::string_view track, std::string_view knob, std::string_view edge,
                        bool aura = false);

}  // namespace ostrel::qtui::theme
