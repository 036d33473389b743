#pragma once

// The Block Destruction page: the Round, Voting, Deletion and announcements and Pause cards, then
// the countdown window, narrator, test, Gift Wardens and Lucky Block cards. Every control is filled
// from the published settings before its signal is connected, so building the page stores nothing.
// The controls that apply at once write through `_set`; the Voting card's text fields only on Save.
// The Chunk Replacement page derives from this class: it lays out its own cards under the same
// attribute names (the protected constructor) and replaces the virtual operations. GUI thread only.
//
//   auto* page = new BlocksPage(services, host);
//   page->show_hotkey(*pause_key);           // after the window registered the saved shortcut
//   page->refresh(*services.snapshot());     // every poll while on show

#include <QString>
#include <array>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/bridge/job.hpp"
#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/pages/refreshable.hpp"
#include "ostrel/qtui/stream/color_text.hpp"
#include "ostrel/util/json.hpp"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QWidget;

namespace ostrel::qtui {
class GlobalHotkey;
class WindowServices;
}  // namespace ostrel::qtui
namespace ostrel::qtui::controls {
class ShortcutEdit;
}
namespace ostrel::qtui::stream {
class ColorField;
class CountdownCard;
}  // namespace ostrel::qtui::stream
namespace ostrel::qtui::widgets {
class Card;
class Pill;
class Segmented;
}  // namespace ostrel::qtui::widgets

namespace ostrel::qtui::blocks {

// The main window's block-mode actions the page calls; an empty one does nothing.
struct BlocksPageHost {
    // Pauses or resumes the round countdown (the source word goes to the controller's log).
    std::function<void(const std::string& source)> toggle_pause;
    // After a stored settings change: the controller re-reads them, stream windows restyle.
    std::function<void()> settings_changed;
    // Opens the capturable countdown window.
    std::function<void()> countdown;
    // Has the plugin run a Lucky Block outcome; `done` gets "" on success, else the reason.
    std::function<void(const std::string& outcome, std::function<void(const std::string&)> done)> lucky_test;
    // Shows the main window's "Gifts" tab.
    std::function<void()> show_gifts;
    // The colour dialog of the countdown card's colour rows; empty: the plain colour dialog.
    stream::PickColor pick_color;
    // Starts the running round again from its full time (Chunk Replacement's page).
    std::function<void()> restart_round;
    // Next World to the prepared world `name`, with the window's own checks and question (Chunk
    // Replacement's prepared worlds card).
    std::function<void(const std::string& name)> next_world;
    // Whether this desktop's reads for the pause-menu detection exist; empty: they are taken to.
    std::function<bool()> menu_watchable;
};

class BlocksPage : public widgets::Page, public pages::Refreshable {
    Q_OBJECT
public:
    // One numeric setting the Voting card edits as text.
    struct Field {
        const char* key;
        const char* label;
        const char* unit;
        int lo;
        int hi;
        const char* help;
    };
    static const std::array<Field, 2> FIELDS;
    static constexpr const char* DEFAULT_KEY = "Ctrl+Shift+P";
    // The menu switches' tool tip and the watch line where the pause menu can't be watched.
    static constexpr const char* NO_MENU_WATCH = "The pause menu can't be watched on this desktop (no X11 display).";
    static const QString TITLE;
    static const QString SUBTITLE;

    BlocksPage(WindowServices& services, BlocksPageHost host = {});

    // Keeps the window's pause shortcut (for `_set_key`) and shows its state.
    void show_hotkey(GlobalHotkey& key);
    void show_hotkey();

    // Stores `values` in the mode's settings; false after a failure (its dialog already shown).
    virtual bool _set(const Json& values);
    // The own names: map name -> block in first-seen order, and the problems by line.
    std::pair<Json, std::vector<std::string>> parse_aliases() const;
    // The Voting card's Save: every text field checked together, all stored or none.
    virtual bool save();
    // The try-out: what a chat text counts as under the saved settings.
    virtual void _try(const QString& text);
    void _key_done();
    void _set_key(const QString& seq);
    void refresh(const Json& snap) override;

    // Card builders, in the page's order; each appends its card.
    virtual void _timer_card(const Json& bs);
    virtual void _narrator_card(const Json& bs);
    virtual void _test_card(const Json& bs);
    virtual void _warden_card();
    virtual void _lucky_card();

    // Test without TikTok. `_test_call` runs the op as the keyed background job `key` and hands
    // its result to `done` on the GUI thread; without a block controller `engine_absent_text` (why
    // the engine is not there), "Still busy with the last test click…" while the key is busy.
    template <class R>
    void _test_call(jobs::Job<R> job, std::function<void(const ostrel::detail::stored_t<R>&)> done = {},
                    const std::string& key = "bd-test", double timeout = 10.0);
    void _test_vote();
    // What Simulate Chat Vote says for a block no viewer could vote for.
    virtual std::string not_votable_text(const std::string& block) const;
    virtual void _test_delete();
    void _test_pause();
    void _test_end();
    void _test_start();
    // Block Narrator and Gift Wardens.
    void _narr_preview();
    void _warden_mode(int i);
    void _warden_show();
    // Lucky Blocks (the working copy's records are shared, so every row control is bound to its
    // record, never to a row number).
    using Record = std::shared_ptr<Json>;
    void _add_kind_changed(int i);
    static std::optional<long long> _qty_of(const Json& e);
    void _lucky_rows();
    void _dirty();
    void _lucky_edit(const Record& e, const std::string& key, const Json& value);
    void _lucky_weight(const Record& e, const QString& text);
    void _lucky_qty(const Record& e, QLineEdit* f);
    void _lucky_share(int i, QLineEdit* f);
    void _lucky_pct();
    void _lucky_add();
    void _lucky_remove(const Record& e);
    void _lucky_defaults();
    bool _lucky_save();
    void _lucky_test(const std::string& key);
    // Shows `text` in the row of `key`, in place of its description and on one line, so the row
    // keeps its size; the card's foot line when the row is gone.
    void lucky_answer(const std::string& key, const QString& text);
    // The working copy as one table value (what the Lucky Block rules read).
    Json lucky_table_json() const;

    // The advanced box's link: shows or hides the box.
    void _adv();

    WindowServices& services;
    BlocksPageHost host;

    // Round card.
    widgets::Pill* state_pill = nullptr;
    QLabel* round_lbl = nullptr;
    QPushButton* pause_btn = nullptr;
    QLabel* last_lbl = nullptr;
    // Voting card.
    widgets::Pill* saved_pill = nullptr;
    std::map<std::string, QLineEdit*> fields;
    QPushButton* adv_btn = nullptr;
    QWidget* adv_box = nullptr;
    widgets::Segmented* match_seg = nullptr;
    QCheckBox* any_box = nullptr;
    QPlainTextEdit* alias_edit = nullptr;
    QLineEdit* disabled_edit = nullptr;
    QLabel* msg = nullptr;
    // Save's answer, on the button's row: the pill above may be out of view, and the row's height
    // is the button's, so nothing moves when it appears.
    QLabel* save_note = nullptr;
    QPushButton* save_btn = nullptr;
    // Deletion and announcements, Pause.
    widgets::Segmented* area_seg = nullptr;
    std::map<std::string, QCheckBox*> boxes;
    controls::ShortcutEdit* key_edit = nullptr;
    QPushButton* key_reset = nullptr;
    QLabel* key_state = nullptr;
    QLabel* menu_lbl = nullptr;
    bool menu_watchable = true;  // false: the two menu switches are disabled, `menu_lbl` says why
    // Countdown window card: the card, and its controls as the page reaches them.
    stream::CountdownCard* countdown_card = nullptr;
    widgets::Segmented* bg_seg = nullptr;
    stream::ColorField* bg_hex = nullptr;
    std::map<std::string, QLineEdit*> tfields;
    std::map<std::string, stream::ColorField*> cfields;
    QCheckBox* top_box = nullptr;
    QCheckBox* dig_box = nullptr;
    QCheckBox* ringnum_box = nullptr;
    QCheckBox* lbl_box = nullptr;
    // Block Narrator card.
    QCheckBox* narr_box = nullptr;
    QSlider* narr_vol = nullptr;
    QLabel* narr_vol_lbl = nullptr;
    QLabel* narr_msg = nullptr;  // what Preview did
    // The volume's pending save: each move counts it up, and only the save of the last move runs,
    // 400 ms after it (the window's scheduler).
    int _narr_save = 0;
    // Test without TikTok card.
    widgets::Pill* test_pill = nullptr;
    QLabel* test_intro = nullptr;
    QLineEdit* try_edit = nullptr;
    QLabel* try_lbl = nullptr;
    QLineEdit* test_block = nullptr;
    QLineEdit* test_n = nullptr;
    QPushButton* test_del_btn = nullptr;
    QLabel* test_msg = nullptr;
    // Gift Wardens card.
    widgets::Segmented* warden_seg = nullptr;
    QLabel* warden_lbl = nullptr;
    // Lucky Blocks card: the working copies of the table and of the [helpful, harmful] shares,
    // then its widgets; `lpct` (id -> Chance label) is made anew with every rebuild of the grid.
    std::vector<Record> ltab;
    std::array<double, 2> lshares{70.0, 30.0};
    widgets::Pill* lucky_pill = nullptr;
    std::array<QLineEdit*, 2> share_fields{};
    QLabel* share_lbl = nullptr;
    QWidget* lgrid_box = nullptr;
    QGridLayout* lgrid = nullptr;
    QComboBox* add_kind = nullptr;
    QLineEdit* add_item = nullptr;
    QComboBox* add_mob = nullptr;
    QComboBox* add_preset = nullptr;
    QLineEdit* add_qty = nullptr;
    QComboBox* add_group = nullptr;
    QLineEdit* add_weight = nullptr;
    QLineEdit* add_name = nullptr;
    QLabel* lucky_msg = nullptr;
    widgets::LinesLabel* add_msg = nullptr;  // Add's own note, beside it
    std::map<std::string, QLabel*> lpct;
    // id -> the row's description, where that row's Test answers (made anew with the grid too).
    std::map<std::string, widgets::LinesLabel*> lanswer;

protected:
    // Only the scaffold with `title` and `subtitle`: no card, no control (the Chunk Replacement
    // page lays out its own).
    BlocksPage(WindowServices& services, BlocksPageHost host, const QString& title, const QString& subtitle);

    // The public constructor's steps after the scaffold: the four cards, the builders, `finish`.
    // A derived page made with the scaffold constructor may run it itself, so that its own
    // overrides of the builders and operations are the ones called.
    void build();

    // The settings op for `values`, waited for at most `save_wait_s`: "" once stored, else the
    // failure's text ("no answer within 10 s" after the wait); nothing shown or logged.
    std::string store(const Json& values);
    // A numeric field's typed text ("," read as ".") as the whole number it stores, or none with
    // its problem appended ("<label>: enter a number", "<label>: <lo> to <hi>", bounds before
    // rounding half to even).
    static std::optional<long long> field_value(const QString& typed, const Field& f,
                                                std::vector<std::string>& problems);
    // The test deletion's job under "bd-delete" (the op `blocks.delete_now`, which replaces in the
    // Chunk Replacement mode): `running` in the test card's message, its button off until the
    // answer (shown unchanged) or "No answer from the server (<error>)." after `timeout` s.
    void start_test_delete(const std::string& text, const std::string& running, double timeout);
    // Whether the test deletion (the Chunk Replacement page's replacement) can run now: a block
    // controller and the server with the player online; else false with the reason in the test
    // card's line. Checked before the question, so nobody confirms what cannot happen.
    bool test_delete_ready();

    // The mode's settings of the published configuration, defaults filled in (the Chunk
    // Replacement page reads its own section).
    virtual Json current_settings() const;
    void mark_unsaved();

    // A Block Destruction or Chunk Replacement controller runs.
    bool _bd_app() const;
    // The votable block ids of the running block controller; empty without one.
    std::vector<std::string> vanilla_ids() const;

    GlobalHotkey* pause_key_ = nullptr;
    // The Lucky grid's shared Qty and Weight validators.
    std::array<QObject*, 2> row_validators_{};

public:
    // How long `_set` waits for the engine's answer (tests shorten it).
    double save_wait_s = 10.0;

    // The Round card: title and `state_pill`, `round_lbl`, the button row with `pause_btn` (returned,
    // ending in a stretch), `last_lbl`.
    QHBoxLayout* round_card();
    // The Pause card under its explanation: the shortcut row, the three pause switches, `menu_lbl`.
    void pause_card(const Json& bs, const QString& explanation);
    // The area size segments of `sizes` ("16×16 blocks", ...) after the label `name`, the stored
    // size of `bs` selected (the first for an unknown one), a pick stored at once as "area_size".
    // Sets `area_seg`.
    QHBoxLayout* area_row(const Json& bs, const std::array<int, 4>& sizes, const QString& name);
    // Check boxes that store their key at once, each kept in `boxes`.
    void add_switches(widgets::Card* c, const Json& bs,
                      std::initializer_list<std::pair<const char*, const char*>> keys);

private:
    void voting_card(const Json& bs);
    void deletion_card(const Json& bs);
};

}  // namespace ostrel::qtui::blocks
