#pragma once

// The Murkfall mode's Gameplay page: the SAVE ME countdown and the crow's PUNCH force (checked and
// saved together by Save or Return), the game program and its start together with the program
// (each saved as it changes), the SAVE ME window's background (the shared SAVE ME colour controls),
// and what the game itself sets. Every save goes through the op horror.save_settings (file first,
// then the engine's configuration, where the running controller reads it), waited for on the GUI
// thread for at most 10 s. Built from the published configuration; every control gets its first
// state before its signal is connected, so building the page saves nothing. GUI thread only.
//
//   auto* page = new HorrorGameplayPage(services, host);
//   page->fields.at("punch_force")->setText("1.5");
//   page->save();   // true: both numbers checked and stored

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ostrel/bridge/job.hpp"
#include "ostrel/ops/save_claim.hpp"
#include "ostrel/qtui/horror/horror_pages.hpp"
#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/pages/refreshable.hpp"
#include "ostrel/qtui/stream/color_text.hpp"
#include "ostrel/qtui/stream/save_me_colors.hpp"
#include "ostrel/util/json.hpp"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel::qtui {
class WindowServices;
}
namespace ostrel::qtui::widgets {
class Pill;
class Segmented;
}  // namespace ostrel::qtui::widgets

namespace ostrel::qtui::horror {

// What the page asks of the main window; an empty one does nothing (a picker: cancelled).
struct HorrorGameplayHost {
    // The open-file dialog: (parent, title, starting folder, filters) -> the path, empty when
    // cancelled.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> pick_file;
    // The colour dialog of the SAVE ME background.
    stream::PickColor pick_color;
    // Repaints the open stream windows with the stored look (pk_overlay_restyle).
    std::function<void()> restyle;
};

class HorrorGameplayPage : public widgets::Page, public pages::Refreshable, public stream::SaveMeHost {
    Q_OBJECT
public:
    static constexpr const auto& FIELDS = GAMEPLAY_FIELDS;

    HorrorGameplayPage(WindowServices& w, HorrorGameplayHost host);
    ~HorrorGameplayPage() override;

    // Checks both number fields in table order and saves both, or nothing: true when stored.
    bool save();
    // Nothing on this page follows the engine.
    void refresh(const Json&) override {}

    // Saves `values`, then restyles the SAVE ME window; a failure shows "Could not save: ..." in
    // the "Gameplay" dialog. The swatch is repainted in every case. True when stored.
    bool _set(const Json& values);
    // "Choose…": the chosen program goes into the path field and through _path_done.
    void _browse();
    // The path field finished: an existing file or "" is saved as `game_path`.
    void _path_done();
    // The check box changed: `auto_launch` saved at once.
    void _auto_toggled(bool on);

    // The SAVE ME background operations, over this page's controls and its _set.
    stream::SaveMeColors& colors() { return *colors_; }

    // SaveMeHost.
    std::shared_ptr<const Json> config() const override;
    widgets::Segmented* bg() override { return bg_; }
    QLineEdit* hex() override { return hex_; }
    QFrame* preview() override { return preview_; }
    QWidget* dialog_parent() override { return this; }
    bool set(const Json& values) override { return _set(values); }

    widgets::Pill* saved_pill = nullptr;
    std::map<std::string, QLineEdit*> fields;
    QLabel* msg = nullptr;
    QPushButton* save_btn = nullptr;
    QLineEdit* path = nullptr;
    QPushButton* browse = nullptr;
    QCheckBox* auto_box = nullptr;
    QPushButton* pick = nullptr;

    // The bounded wait for a save, in seconds.
    double save_wait_s = 10.0;
    // The save op; tests replace it to see the values.
    std::function<jobs::Job<std::string>(Json, std::shared_ptr<ops::SaveClaim>)> save_op;

private:
    // Hands `values` to the op and waits: none when stored, else the failure's text.
    std::optional<std::string> store(const Json& values);
    // The stored "horror" section (an empty object when there is none).
    Json stored() const;

    WindowServices& w_;
    HorrorGameplayHost host_;
    widgets::Segmented* bg_ = nullptr;
    QFrame* preview_ = nullptr;
    QLineEdit* hex_ = nullptr;
    std::unique_ptr<stream::SaveMeColors> colors_;
};

}  // namespace ostrel::qtui::horror
