#pragma once

// The Playrooms Gameplay page: every setting of the mode in six cards (the SAVE ME countdown, what
// a follow does, the game mod, the ball counter and notifications drawn inside the game, the ADD /
// REMOVE notification window and the SAVE ME window). "Changes apply right away": switches and
// choices save at once, typed numbers on their card's Save. Every control gets its first value from
// the published configuration before its signal is connected, so building the page saves nothing.
// A save is file first (playrooms_pages.hpp): when it fails, the control that asked for it shows the
// stored value again. refresh() follows the snapshot for the mod card only. GUI thread only.
//
//   auto* page = new PlayroomsGameplayPage(services, host);
//   page->refresh(snap);   // the mod card, every poll while shown

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/pages/refreshable.hpp"
#include "ostrel/qtui/playrooms/playrooms_pages.hpp"
#include "ostrel/qtui/stream/ball_notes_card.hpp"
#include "ostrel/qtui/stream/save_me_colors.hpp"
#include "ostrel/util/json.hpp"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel::qtui {
class WindowServices;
namespace widgets {
class Pill;
class Segmented;
}  // namespace widgets
}  // namespace ostrel::qtui

namespace ostrel::qtui::playrooms {

class PlayroomsGameplayPage : public widgets::Page,
                              public pages::Refreshable,
                              public stream::SaveMeHost,
                              public stream::BallNotesHost {
    Q_OBJECT
public:
    // The RESET card's fields (saved by save).
    static constexpr NumberField FIELDS[] = {
        {"reset_seconds", "SAVE ME countdown", "s", 10, 600,
         "How long viewers have to send the SAVE RESET gift before a RESET starts the run over."},
    };
    // The in-game notification fields (saved by save_game_notes), in one row.
    static constexpr NumberField GAME_FIELDS[] = {
        {"notify_game_size", "Font size", "px", 24, 160},
        {"notify_game_y", "Height", "% from top", 10, 95},
        {"notify_game_lines", "Lines at once", "", 1, 10},
    };
    // The notification window's fields: the notification card's table.
    static constexpr const auto& NOTE_FIELDS = stream::NOTE_FIELDS;
    // The follow list after "Nothing": action name and label, offered when the action table has it.
    struct FollowChoice {
        const char* action;
        const char* label;
    };
    static constexpr FollowChoice FOLLOW_CHOICES[] = {
        {"pr_add_balls", "ADD BALLS"}, {"pr_remove_balls", "REMOVE BALLS"},   {"pr_reset", "RESET"},
        {"pr_save", "SAVE RESET"},     {"pr_instant_reset", "INSTANT RESET"}, {"sound_only", "Sound Only"},
    };

    PlayroomsGameplayPage(WindowServices& w, PlayroomsHost host);
    ~PlayroomsGameplayPage() override;

    // --- the mod card (refresh, the game folder) ---------------------------------------------------
    void refresh(const Json& s) override;
    void _browse();
    void _path_done();

    // --- saves ----------------------------------------------------------------------------------------
    // The RESET card's Save. True when stored.
    bool save();
    // The SAVE ME look's save: a failure shows "Could not save: " titled "Gameplay"; the swatch is
    // repainted from the stored look in every case. True when stored.
    bool _set(const Json& values);
    bool save_follow();
    void _counter_size();
    bool save_game_notes();

    // The notification card's operations and the SAVE ME colour operations, which run on this page's
    // controls.
    stream::BallNotesCard& notes() { return *notes_; }
    stream::SaveMeColors& colors() { return *colors_; }

    // SaveMeHost and BallNotesHost.
    std::shared_ptr<const Json> config() const override;
    widgets::Segmented* bg() override { return bg_; }
    QLineEdit* hex() override { return hex_; }
    QFrame* preview() override { return preview_; }
    QWidget* dialog_parent() override { return this; }
    bool set(const Json& values) override { return _set(values); }
    widgets::Pill* note_pill() override { return note_pill_; }
    widgets::Segmented* nbg() override { return nbg_; }
    QFrame* npreview() override { return npreview_; }
    QLineEdit* nhex() override { return nhex_; }
    std::vector<QLineEdit*> nfields() override;
    QLabel* nmsg() override { return nmsg_; }
    std::optional<std::string> save(const Json& values) override;
    void restyle() override;

    // The controls, in the order they are made.
    widgets::Pill* saved_pill = nullptr;
    std::map<std::string, QLineEdit*> fields;
    QLabel* msg = nullptr;
    QPushButton* save_btn = nullptr;
    widgets::Pill* follow_pill = nullptr;
    QComboBox* follow_act = nullptr;
    QLineEdit* follow_qty = nullptr;
    QPushButton* follow_save = nullptr;
    QPushButton* follow_test = nullptr;
    QLabel* mod_state = nullptr;
    QPushButton* install_btn = nullptr;
    QPushButton* disable_btn = nullptr;
    QPushButton* uninstall_btn = nullptr;
    QLineEdit* path = nullptr;
    QPushButton* browse = nullptr;
    widgets::Pill* game_pill = nullptr;
    QCheckBox* counter = nullptr;
    widgets::Segmented* counter_scope = nullptr;
    QLineEdit* counter_size = nullptr;
    QCheckBox* in_game = nullptr;
    std::map<std::string, QLineEdit*> gfields;
    QLabel* gmsg = nullptr;
    widgets::Pill* note_pill_ = nullptr;
    widgets::Segmented* nbg_ = nullptr;
    QFrame* npreview_ = nullptr;
    QLineEdit* nhex_ = nullptr;
    QPushButton* npick = nullptr;
    std::map<std::string, QLineEdit*> nfields_;
    widgets::Segmented* anchor = nullptr;
    widgets::Segmented* align = nullptr;
    QCheckBox* ontop = nullptr;
    QPushButton* open_notes = nullptr;
    QPushButton* prev_add = nullptr;
    QPushButton* prev_rem = nullptr;
    QPushButton* nsave = nullptr;
    QLabel* nmsg_ = nullptr;
    widgets::Segmented* bg_ = nullptr;
    QFrame* preview_ = nullptr;
    QLineEdit* hex_ = nullptr;
    QPushButton* pick = nullptr;
    // The mod loader's download host the "Not installed." line names; empty: this build names no
    // download source (no host or no digest).
    std::string loader_host;
    // The in-game card's three buttons (not named by the page's design, kept for tests).
    QPushButton* game_prev_add = nullptr;
    QPushButton* game_prev_rem = nullptr;
    QPushButton* game_save = nullptr;

private:
    void build_reset_card();
    void build_follow_card();
    void build_mod_card();
    void build_game_card();
    void build_notes_card();
    void build_save_me_card();
    void connect_last();
    // The one-key saves of the switches and choices: stored, or the control shows `back` again
    // (its signals blocked) after the notification card's own dialog.
    void set_switch(QCheckBox* box, const char* key, bool on);
    void set_choice(widgets::Segmented* seg, const char* key, const Json& value, int back);
    // The stored value of `key` in the published section; `fallback` when it is missing.
    Json stored(const char* key, const Json& fallback) const;
    void mark(widgets::Pill* pill);

    WindowServices& w_;
    PlayroomsHost host_;
    std::unique_ptr<stream::BallNotesCard> notes_;
    std::unique_ptr<stream::SaveMeColors> colors_;
};

// The mod card's state line for a Playrooms summary (`loader_host` as the page's).
QString mod_state_line(const Json& summary, const std::string& loader_host);

// The stored word's segment of each choice control (any other word, or none: the default).
int counter_scope_index(const Json& counter_room);
int notify_background_index(const Json& word);
int anchor_index(const Json& word);
int align_index(const Json& word);
int overlay_background_index(const Json& word);

}  // namespace ostrel::qtui::playrooms
