#pragma once

// The frame of the Parkour and Dropper pages (the dashboard and the gameplay page): the outside
// addresses they link to, the sound board's key of the victory sound, a label whose links open in
// the browser, and the pages' one road for saving the "parkour" section.
//
//   save_settings(services, Json{{"auto_reset_lava", false}});   // UserError when not saved
//   auto* terms = link_label("Read the " + link("terms", SITE_TERMS().at(site)), "link");

#include <QString>
#include <map>
#include <string>

#include "ostrel/util/json.hpp"

class QLabel;

namespace ostrel::qtui {
class WindowServices;
}

namespace ostrel::qtui::parkour {

// The game's EULA page (a build setting, empty by default).
const std::string& EULA_URL();
// Map site (the catalogue's `site` texts) -> that site's terms page: the Parkour Paradise site's
// is the catalogue's MAP_TERMS, 100 Levels 2's a build setting. Empty addresses by default.
const std::map<std::string, std::string>& SITE_TERMS();
// The sound board's key of the victory sound (the controller plays the same entry).
inline constexpr const char* VICTORY_SOUND = "__victory__";
// How long the pages wait for the settings op.
inline constexpr double SAVE_WAIT_S = 10.0;

// `text` as an anchor to `address`, or the text alone (escaped) when the address is empty: a link
// never points nowhere.
QString link(const QString& text, const std::string& address);

// The kit's label (text, role, wrap) whose links open in the system's browser; the page gets no
// signal for a click.
QLabel* link_label(const QString& text, const QString& role, bool wrap = false);

// Saves `values` into the running mode's "parkour" section through "parkour.save_settings" and
// waits for it (at most SAVE_WAIT_S); a wait that runs out abandons the save, so the op writes
// nothing when it runs later (a save the op had claimed already is waited for to its end).
// UserError with the failure's text ("no answer within 10 s") unless the answer is "saved". GUI
// thread.
void save_settings(WindowServices& services, const Json& values);

}  // namespace ostrel::qtui::parkour
