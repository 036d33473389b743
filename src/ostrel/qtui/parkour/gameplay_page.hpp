#pragma once

// The gameplay page of 100-Dedur Uzuvode and the Dropper: the Reset and Punch numbers with their
// own Save (all or nothing), the Emergency Unstuck shortcut and the two auto-resets (saved at
// once), the SAVE ME window's background, the Victory Celebration card and the level notes. Every
// control gets its value before its signal is connected, so building the page runs no handler.
// GUI thread only.
//
//   auto* page = new ParkourGameplayPage(services, "parkour", parkour_gameplay_host());
//   page->show_hotkey(*unstuck_key);   // after the window registered the saved shortcut

#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/pages/refreshable.hpp"
#include "ostrel/qtui/parkour/victory_card.hpp"
#include "ostrel/qtui/stream/color_text.hpp"
#include "ostrel/qtui/stream/save_me_colors.hpp"
#include "ostrel/util/json.hpp"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel::qtui {
class GlobalHotkey;
class WindowServices;
namespace widgets {
class Pill;
class Segmented;
}  // namespace widgets
namespace controls {
class ShortcutEdit;
}

namespace parkour {

// The window's actions the page calls; an unset one does nothing (unstuck_key: none; save_settings:
// the page-side writer over the services).
struct ParkourGameplayHost {
    std::function<void()> pk_safety_changed;
    std::function<void()> pk_victory_changed;
    std::function<void(std::function<void(const std::string&)> done)> pk_test_celebration;
    std::function<void()> pk_overlay_restyle;
    std::function<QString(QWidget*, const QString&, const QString&)> pick_file;
    stream::PickColor pick_color;
    // The window's Emergency Unstuck shortcut, looked up at each use (none: no shortcut object).
    std::function<GlobalHotkey*()> unstuck_key;
    std::function<void(const Json& values)> save_settings;
};

// One number of the Reset and Punch card.
struct Field {
    const char* key;
    const char* label;
    const char* unit;
    int lo;
    int hi;
    const char* help;
};

// The strict number syntax of the Reset and Punch fields (blanks trimmed, "," read as "."): an
// optional sign, digits with an optional point (digits on one side at least), an optional exponent,
// or inf / infinity / nan in any case with an optional sign. None for anything else.
std::optional<double> read_number(const std::string& text);

class ParkourGameplayPage : public widgets::Page, public pages::Refreshable, public stream::SaveMeHost {
    Q_OBJECT
public:
    static const std::array<Field, 4> FIELDS;

    ParkourGameplayPage(WindowServices& w, const std::string& mode, ParkourGameplayHost host = {});
    ~ParkourGameplayPage() override;

    // Saves several settings (the SAVE ME background); a failure shows the "Gameplay" dialog. The
    // preview is repainted either way. True when stored.
    bool _set(const Json& values);
    // The status line from the window's shortcut object (nothing without one).
    void show_hotkey(const GlobalHotkey& key);
    void show_hotkey();
    void _key_done();
    void _set_key(const QString& seq);
    void _safety(const std::string& key, bool on);
    // The Reset and Punch card's Save: all four values or none. True when stored.
    bool save();
    void refresh(const Json& s) override;

    // SaveMeHost.
    std::shared_ptr<const Json> config() const override;
    widgets::Segmented* bg() override { return bg_; }
    QLineEdit* hex() override { return hex_; }
    QFrame* preview() override { return preview_; }
    QWidget* dialog_parent() override { return this; }
    bool set(const Json& values) override { return _set(values); }

    widgets::Pill* saved_pill = nullptr;
    std::map<std::string, QLineEdit*> fields;
    std::map<std::string, QLabel*> units;
    QLabel* msg = nullptr;
    QPushButton* save_btn = nullptr;
    controls::ShortcutEdit* key_edit = nullptr;
    QPushButton* key_reset = nullptr;
    QLabel* key_state = nullptr;
    QCheckBox* lava_box = nullptr;
    QCheckBox* void_box = nullptr;
    widgets::Segmented* bg_ = nullptr;
    QFrame* preview_ = nullptr;
    QLineEdit* hex_ = nullptr;
    QPushButton* pick = nullptr;
    VictoryCard* victory = nullptr;
    std::unique_ptr<stream::SaveMeColors> colors;

private:
    void write(const Json& values);
    Json section() const;

    WindowServices& w_;
    ParkourGameplayHost host_;
};

}  // namespace parkour
}  // namespace ostrel::qtui
