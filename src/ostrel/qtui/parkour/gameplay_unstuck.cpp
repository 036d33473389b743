// The gameplay page's immediate saves: several settings at once for the SAVE ME background, the
// Emergency Unstuck shortcut and the two auto-reset switches. A save that fails says so and
// leaves nothing looking applied that is not saved.

#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QSignalBlocker>
#include <exception>
#include <nlohmann/json.hpp>

#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/controls/shortcut_edit.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/parkour/gameplay_page.hpp"
#include "ostrel/qtui/parkour/parkour_pages.hpp"
#include "ostrel/qtui/shell/hotkey.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::qtui::parkour {

using widgets::set_prop;
using widgets::set_text;

namespace {

QString default_key() {
    return QString::fromLatin1(DEFAULT_HOTKEY.data(), static_cast<qsizetype>(DEFAULT_HOTKEY.size()));
}

}  // namespace

// The one way out for all of the page's own saves. Callers take a normal return as stored and an
// exception as not stored, so a host's save_settings has to throw when it fails.
void ParkourGameplayPage::write(const Json& values) {
    if (host_.save_settings)
        host_.save_settings(values);
    else
        save_settings(w_, values);
}

bool ParkourGameplayPage::_set(const Json& values) {
    bool ok = false;
    try {
        write(values);
        // Set as soon as write() returns, so the result tells whether the values were stored,
        // whatever the restyle does afterwards.
        ok = true;
        if (host_.pk_overlay_restyle) host_.pk_overlay_restyle();
    } catch (const std::exception& e) {
        w_.error("Gameplay", std::string("Could not save: ") + e.what());
    }
    colors->_show_preview();
    return ok;
}

// The argument is not read; the state comes from the object that host_.unstuck_key returns.
void ParkourGameplayPage::show_hotkey(const GlobalHotkey&) { show_hotkey(); }

void ParkourGameplayPage::show_hotkey() {
    GlobalHotkey* hk = host_.unstuck_key ? host_.unstuck_key() : nullptr;
    // Without a shortcut object the label keeps the text it has.
    if (!hk) return;
    if (!hk->error().isEmpty()) {
        set_text(key_state, hk->error());
        set_prop(key_state, "tone", "warn");
    } else {
        // The button lives on the Dashboard, not on this page.
        set_text(key_state, "Active: press " + hk->seq() +
                                " while playing (also in Minecraft). The Dashboard's Emergency Unstuck button "
                                "always works.");
        set_prop(key_state, "tone", "ok");
    }
}

void ParkourGameplayPage::_key_done() {
    const QString seq = key_edit->keySequence().toString(QKeySequence::PortableText);
    // An emptied edit is ignored, so the saved and registered shortcut stays in force.
    if (!seq.isEmpty()) _set_key(seq);
}

// Registers first and saves second, so a shortcut that cannot be registered is never written. The
// old one is read from the settings beforehand, as the one to return to.
void ParkourGameplayPage::_set_key(const QString& seq) {
    GlobalHotkey* hk = host_.unstuck_key ? host_.unstuck_key() : nullptr;
    QString old;
    if (const Json v = section().value("unstuck_hotkey", Json()); v.is_string())
        old = QString::fromStdString(v.get<std::string>());
    if (old.isEmpty()) old = default_key();
    // Without a shortcut object there is no error, and the sequence is just saved.
    const QString err = hk ? hk->set(seq) : QString();
    if (!err.isEmpty()) {
        // A non-empty err can only come from hk, so hk is not null here. Shortcut and edit both go
        // back to the old sequence.
        hk->set(old);
        key_edit->setKeySequence(QKeySequence::fromString(old, QKeySequence::PortableText));
        w_.info("Keyboard shortcut", err.toStdString());
    } else {
        // Needed for the Default button, whose sequence did not come from the edit.
        // setKeySequence() does not emit editingFinished, so _key_done() is not started again.
        key_edit->setKeySequence(QKeySequence::fromString(seq, QKeySequence::PortableText));
        try {
            write(Json{{"unstuck_hotkey", seq.toStdString()}});
            gui_log().info("Emergency Unstuck shortcut: %s", seq.toStdString());
        } catch (const std::exception& e) {
            // Registered for this run, not saved for the next: say so.
            w_.error("Gameplay", std::string("Could not save: ") + e.what());
        }
    }
    // Runs on every path, so the label also follows a return to the old shortcut.
    show_hotkey();
}

void ParkourGameplayPage::_safety(const std::string& key, bool on) {
    try {
        write(Json{{key, on}});
    } catch (const std::exception& e) {
        // Every key but "auto_reset_lava" means the void box; a third switch would need its own
        // case.
        w_.error("Gameplay", std::string("Could not save: ") + e.what());
        // The switch in effect is the saved one.
        QCheckBox* box = key == "auto_reset_lava" ? lava_box : void_box;
        // Without the blocker setChecked() would emit toggled and call _safety() again with the
        // opposite value, starting a second write.
        const QSignalBlocker block(box);
        box->setChecked(!on);
        return;
    }
    // Called only after the value is stored; the failure path has returned above.
    if (host_.pk_safety_changed) host_.pk_safety_changed();
}

}  // namespace ostrel::qtui::parkour
