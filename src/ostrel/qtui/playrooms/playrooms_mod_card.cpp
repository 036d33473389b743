// The Gameplay page's mod card: what is installed in the game folder in use, the three mod buttons
// enabled only when their action can work, and the game folder chosen by hand. The card's state
// comes from the snapshot alone (the game object reads the folder on its own worker every 3 s), so
// refresh only reads and compares.

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/playrooms/playrooms_gameplay_page.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::playrooms {

using widgets::set_button_text;
using widgets::set_enabled;

namespace {

// A missing or wrongly typed section reads as an empty object, so the lookups that follow find no
// values instead of needing a check each. The empty object is static because a reference to it is
// returned; otherwise the result points into `v` and lives only as long as it does.
const Json& object_or_empty(const Json& v) {
    static const Json empty = Json::object();
    return v.is_object() ? v : empty;
}

// A value that is not a string gives "", the same as an empty one; without the type test,
// get<std::string>() would throw on a number or null.
std::string text_of(const Json& obj, const char* key) {
    const Json& v = json_member(obj, key);
    return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace

// The checks run from the broadest to the narrowest: no game folder, then no plugin, then the
// details of an installed mod. Each of the first two returns at once, so the version, DISABLED and
// other plugins appear only for an installed plugin.
QString mod_state_line(const Json& summary, const std::string& loader_host) {
    const Json& mod = object_or_empty(json_member(summary, "mod"));
    if (text_of(summary, "game_dir").empty())
        return "Playrooms was not found. Install it through Steam, or choose its folder below.";
    if (!py_truthy(json_member(mod, "plugin"))) {
        QString line = "Not installed.";
        if (!py_truthy(json_member(mod, "loader")))
            line += loader_host.empty()
                        ? " BepInEx 6 is not in the Playrooms folder, and this copy of Velmora has "
                          "no download source for it."
                        : " BepInEx 6 will be downloaded from " + qs(loader_host) + ".";
        return line;
    }
    QString line = py_truthy(json_member(mod, "plugin_current"))
                       ? "Installed and up to date"
                       : "Installed (an update is available: click Install / update mod with Playrooms closed)";
    const QString dot = QString::fromUtf8(" \u00B7 ");
    // Only a reported false adds DISABLED. Null counts as enabled, the same rule refresh uses for
    // the button's caption.
    const Json& enabled = json_member(mod, "enabled");
    if (!enabled.is_null() && !py_truthy(enabled)) line += dot + "DISABLED";
    if (const std::string v = text_of(mod, "loader_version"); !v.empty())
        line += dot + "loader BepInEx " + qs(v);
    QStringList others;
    // Entries that are not strings are skipped, and the part is left out when no name remains.
    // Names "A" and "B" add "other plugins: A, B" after the dot.
    if (const Json& list = json_member(mod, "other_plugins"); list.is_array())
        for (const Json& name : list)
            if (name.is_string()) others << qs(name.get<std::string>());
    if (!others.isEmpty()) line += dot + "other plugins: " + others.join(", ");
    return line;
}

void PlayroomsGameplayPage::refresh(const Json& s) {
    const Json& summary = object_or_empty(json_member(s, "playrooms"));
    const Json& mod = object_or_empty(json_member(summary, "mod"));
    widgets::set_text(mod_state, mod_state_line(summary, loader_host));

    // A connected mod counts as a running game even while its process is not seen.
    const bool running =
        py_truthy(json_member(summary, "game_running")) || py_truthy(json_member(summary, "connected"));
    const bool plugin = py_truthy(json_member(mod, "plugin"));
    // Installing needs a known folder but no plugin, so the button also serves for updates.
    // Removing and toggling need a plugin to act on. All three wait until the game is closed.
    set_enabled(install_btn, !text_of(summary, "game_dir").empty() && !running);
    set_enabled(uninstall_btn, plugin && !running);
    set_enabled(disable_btn, plugin && !running);
    const Json& enabled = json_member(mod, "enabled");
    // The caption names what a click would do, not the present state: an enabled or unreported mod
    // offers "Disable mod".
    set_button_text(disable_btn, enabled.is_null() || py_truthy(enabled) ? "Disable mod" : "Enable mod");
    const QString tip = running ? "Close Playrooms first" : "";
    if (install_btn->toolTip() != tip) install_btn->setToolTip(tip);
}

// Cancelling leaves the field and the stored folder as they were. Setting the text from code does
// not emit the line edit's editingFinished, so the check and the save are started here directly.
void PlayroomsGameplayPage::_browse() {
    if (!host_.pick_folder) return;
    const QString start = path->text().isEmpty() ? QDir::homePath() : path->text();
    const QString folder = host_.pick_folder(this, "Choose the Playrooms folder (with Playrooms.exe)", start);
    if (folder.isEmpty()) return;
    path->setText(folder);
    _path_done();
}

void PlayroomsGameplayPage::_path_done() {
    const std::string folder = py_strip(path->text().toStdString());
    // An empty field skips the check for the game's program and is stored as "", which clears the
    // folder chosen by hand.
    if (!folder.empty()) {
        std::error_code ec;
        const std::filesystem::path exe =
            std::filesystem::path(folder) / std::string(ostrel::playrooms::EXE_NAME);
        // With the error code passed in, a missing or unreadable path gives false instead of
        // throwing, so it ends in the same message. Nothing is stored then, and the typed text
        // stays in the field.
        if (!std::filesystem::is_regular_file(exe, ec)) {
            w_.error("Game folder", "Playrooms.exe is not in " + folder + ".");
            return;
        }
    }
    if (const auto failure = save_settings(w_, host_, Json{{"game_dir", folder}})) {
        w_.error("Game folder", "Could not save: " + *failure);
        return;
    }
    // Reached only after the folder is stored; asking earlier could have the game state read with
    // the old folder.
    if (host_.pr_refresh_game) host_.pr_refresh_game();
}

}  // namespace ostrel::qtui::playrooms
