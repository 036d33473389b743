#pragma once

// The main window's "Gifts" page: the streamer's assignments in a searchable list on the left, the
// editor of one gift (and the Assign panel) in a card on the right. The page reads the published
// configuration and the gift state folder through the window's services; every assignment change
// ends in one `fill`, which rebuilds the list's records whole. GUI thread only.
//
//   auto* page = new gifts::GiftsPage(services);   // the window keeps it, calls shutdown() at close

#include <QLineEdit>
#include <QPixmap>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/gifts/catalog.hpp"
#include "ostrel/gifts/settings.hpp"
#include "ostrel/qtui/gifts/gift_model.hpp"
#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/util/future.hpp"
#include "ostrel/util/json.hpp"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListView;
class QModelIndex;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace ostrel::qtui {
class WindowServices;
}
namespace ostrel::sounds {
class SoundBoard;
}

namespace ostrel::qtui::gifts {

class GiftDelegate;

// The editor's 200 × 170 stage: the picture (120 × 120 at 40, 25) on two radial glows of its own
// average colour, violet for a mostly transparent or very dark picture.
QPixmap _aura_framed(const QPixmap& pm);

// The action picker of the editor and the Assign panel: `choices` in the catalogue's order, each
// with its icon, label, description (tooltip) and section.
QComboBox* action_combo(const std::vector<std::string>& choices);

class Icons;

// The whole-number quantity field: a line edit with an integer validator, so a half-typed number
// never snaps to a limit while the streamer types.
class QtyField : public QLineEdit {
public:
    explicit QtyField(QWidget* parent = nullptr);
    // The typed number; none while the field is empty or holds no number. Not clamped.
    std::optional<std::int64_t> value() const;
    void setValue(std::optional<std::int64_t> v);
    void set_max(std::int64_t max);
};

class GiftsPage : public widgets::Page {
    Q_OBJECT
public:
    explicit GiftsPage(WindowServices& win, QWidget* parent = nullptr);
    ~GiftsPage() override;

    // Ends the page's own work before the window closes: the picture workers stop.
    void shutdown();

    // Name in lower case -> every gift id known for it: the catalogue's, plus those seen live.
    gift_settings::KnownGifts known() const;
    // The row's gift id: its own text when assigned by id, else the one id the catalogue has for
    // its name (none for an unknown name or a name shared by several gifts).
    std::optional<QString> _gid_of(const gift_settings::GiftRow& row) const;
    // The first row whose gift text matches `key` (letter case aside) or whose gift id is `gid`.
    std::optional<gift_settings::GiftRow> _row_for(const QString& key,
                                                   const std::optional<QString>& gid) const;
    // The row's own quantity, else the default of its one action; none otherwise.
    std::optional<std::int64_t> _qty_of(const gift_settings::GiftRow& r) const;
    GiftItem _item(const QString& key, const std::optional<QString>& gid,
                   const std::optional<gift_settings::GiftRow>& row) const;
    // Rebuilds the list from `rows` and the search text and keeps the editor's gift current.
    void fill();
    void _icon_loaded(const QString& gid);

    // Operations whose full behaviour other parts of the page add; here the hooks the wiring uses.
    void _set_editor(const std::optional<GiftItem>& item);
    void _on_current(const QModelIndex& now, const QModelIndex& before);
    // Fits the quantity field and the hint to the picked action; `keep_qty` (the saved quantity)
    // wins over the action's default.
    void _on_action(std::optional<std::int64_t> keep_qty = std::nullopt);
    void _show_image();
    // The assignment as the editor sets it: one action, a quantity only when it is not the
    // default, a name only beside an id; none without a gift or an action.
    std::optional<gift_settings::GiftRow> editor_row() const;
    void _show_pick();
    // The shared write: checks the candidate list, rewrites the gift sections of config.json and
    // hands them to the engine (waiting at most 10 s); false when refused (a dialog said why).
    bool _commit(const std::vector<gift_settings::GiftRow>& cand);
    bool on_save();
    bool set_enabled(const QString& key, std::optional<bool> on);
    bool on_remove();
    bool on_undo();
    void on_test();
    void _tick();
    void open_assign(const std::optional<GiftItem>& gift, bool change = false);
    void _catalog_tick();
    void auto_refresh();

    // ---- members, in the order construction makes them ----------------------------------------
    WindowServices& win;
    std::shared_ptr<const Json> cfg;
    std::filesystem::path state_dir;
    // Shared with a download job still running on the loop after the page is gone.
    std::shared_ptr<gift_catalog::Catalog> catalog;
    Icons* icons = nullptr;
    std::vector<gift_settings::GiftRow> rows;
    std::unique_ptr<Json> prefs;  // the page preferences (load_prefs)
    std::vector<std::string> choices;
    std::optional<GiftItem> current;
    std::unordered_map<std::string, gift_catalog::EntryRef> _by_id;
    gift_catalog::IdsByName _ids_by_name;

    QPushButton* assign_btn = nullptr;
    QLineEdit* search = nullptr;
    GiftModel* model = nullptr;
    QListView* view = nullptr;
    GiftDelegate* delegate = nullptr;
    QLabel* list_info = nullptr;
    QStackedWidget* ed_stack = nullptr;
    QLabel* img = nullptr;
    QPushButton* change_btn = nullptr;
    QLabel* ed_name = nullptr;
    QLabel* ed_sub = nullptr;
    QWidget* ed_fields = nullptr;
    QComboBox* act = nullptr;
    QLabel* qty_lbl = nullptr;
    QtyField* qty = nullptr;
    QComboBox* delay = nullptr;
    QLabel* ed_hint = nullptr;
    QLabel* not_assigned = nullptr;
    QLabel* status = nullptr;
    QFrame* undo_bar = nullptr;
    QLabel* undo_lbl = nullptr;
    QPushButton* undo_btn = nullptr;
    QPushButton* remove_btn = nullptr;
    QPushButton* test_btn = nullptr;
    QPushButton* test_later_btn = nullptr;
    QPushButton* save_btn = nullptr;
    QWidget* ed_btns = nullptr;
    QPushButton* assign_this_btn = nullptr;
    // The editor card's two pages, the editor and the Assign panel, each scrolling inside the card.
    QScrollArea* ed_scroll = nullptr;
    QScrollArea* as_scroll = nullptr;
    // The undo bar's 15 s run on the window's scheduler; each removal bumps the generation.
    static constexpr int UNDO_MS = 15000;
    int _undo_gen = 0;
    std::optional<gift_settings::GiftRow> _undo;
    QTimer* tick_timer = nullptr;
    bool _silent = false;
    double _auto_failed_at = -1000000000.0;
    double _auto_checked_at = 0.0;
    QTimer* cat_timer = nullptr;
    // Why the last _commit's hand-over to the engine did not finish (the file holds the new list);
    // empty when it did.
    QString _not_active;
    // When a saved change takes effect, for the status line: "Active now." with the mode's engine
    // running, else "Active when the mode starts." (the file holds it; nothing runs it yet).
    QString _when_active() const;
    // The Assign panel's suggestion list.
    QListView* sug_view = nullptr;
    // True while a catalogue refill runs under the open Assign panel: the editor is refreshed
    // behind it and does not take its place.
    bool _keep_panel = false;

    // ---- the Assign panel (gifts_page_assign.cpp) --------------------------------------------
    // Back to the editor with the gift it showed before; the pick and the fields stay.
    void close_assign();
    // Refills the suggestions from the search text: at most 60 rows, the count line counts all.
    void _suggest();
    void _choose(const GiftItem& it);
    void _toggle_adv();
    // The pick made from the typed id: the catalogue's gift, else a hand-made record.
    void _id_typed();
    void _as_action();
    // Shows the picked gift's assignment in the editor (the duplicate message's link).
    void _edit_existing();
    // The Assign button: a new assignment, or in change mode the gift change. True when saved.
    bool on_assign_save();
    // Gives the assignment `old` the picked gift; its actions, quantity, switch, place in the list
    // and sound stay. True when saved.
    bool change_gift(const gift_settings::GiftRow& old, const GiftItem& it);

    QLabel* as_title = nullptr;
    QPushButton* as_close = nullptr;
    QLabel* as_intro = nullptr;
    QLineEdit* as_search = nullptr;
    GiftModel* sug_model = nullptr;
    QLabel* sug_info = nullptr;
    QFrame* pick = nullptr;
    QLabel* pick_img = nullptr;
    QLabel* pick_name = nullptr;
    QLabel* pick_sub = nullptr;
    QLabel* as_msg = nullptr;
    QPushButton* as_edit_btn = nullptr;
    QLabel* as_act_lbl = nullptr;
    QComboBox* as_act = nullptr;
    QLabel* as_qty_lbl = nullptr;
    QtyField* as_qty = nullptr;
    QPushButton* as_adv_btn = nullptr;
    QWidget* as_adv = nullptr;
    QLineEdit* as_id = nullptr;
    QLineEdit* as_id_name = nullptr;
    QPushButton* as_save = nullptr;
    // The picked gift; none until a suggestion is chosen or an id typed.
    std::optional<GiftItem> as_pick;
    // In change mode the assignment being moved; none for a new assignment.
    std::optional<gift_settings::GiftRow> _changing;

    // ---- the sound section (gifts_page_sound.cpp) ------------------------------------------------
    // Every value is the sound board's; the section changes it there and has the board write its
    // section of config.json: at once after a switch, a device, an assignment or a removal, 600 ms
    // after the last slider step.
    QCheckBox* snd_on = nullptr;
    QLabel* snd_name = nullptr;
    QPushButton* snd_choose = nullptr;
    QPushButton* snd_preview = nullptr;
    QPushButton* snd_remove = nullptr;
    QSlider* snd_vol = nullptr;
    QLabel* snd_vol_lbl = nullptr;
    QPushButton* snd_more = nullptr;
    QFrame* snd_global = nullptr;
    QSlider* snd_master = nullptr;
    QLabel* snd_master_lbl = nullptr;
    QComboBox* snd_dev = nullptr;
    QCheckBox* snd_mute = nullptr;
    QLabel* snd_msg = nullptr;
    // True only while _show_sound sets the widgets: their change signals then write nothing.
    bool _snd_loading = false;
    // The debounced save: each slider step bumps the generation; only the newest delay saves.
    int _snd_save_gen = 0;
    bool _snd_save_pending = false;
    // The open-file dialog: (parent, title, filter) -> the path, empty when cancelled.
    std::function<QString(QWidget*, const QString&, const QString&)> pick_sound;
    // The system's playback devices, read once per page (the first _show_sound with a board).
    std::function<std::vector<std::string>()> list_outputs;

    void _snd_more();
    std::shared_ptr<sounds::SoundBoard> _board() const;
    std::optional<QString> _snd_key() const;
    void _show_sound();
    void _snd_note(const QString& text, bool error = false);
    void _snd_save();
    // The board's save; empty when it worked, else the message that says why not.
    QString _snd_write();
    // After a saved assignment changed its gift key: the sound entry moves from `from` to `to`
    // and is saved. The failure's message, else empty (also when nothing moved).
    QString _move_sound(const std::string& from, const std::string& to);
    // (Re)starts the 600 ms delay of the slider save.
    void _snd_save_later();
    void on_sound_choose();
    // Assigns the file to the gift on show and saves; false (the message says why) when refused.
    bool assign_sound(const QString& path);
    void on_sound_remove();
    void on_sound_preview();
    void _snd_toggled(bool on);
    void _snd_volume(int v);
    void _snd_master(int v);
    void _snd_device(int i);
    void _snd_muted(bool on);

    // ---- the test runner and the catalogue refresh (gifts_page_runner.cpp) ----------------------
    // The test counting down: what the send hands to the controller, fixed when it started.
    struct PendingTest {
        std::string title;  // the gift's name, " (ID <id>)" after it for a gift keyed by id
        std::vector<gift_settings::ActionPair> actions;
        int left = 0;       // seconds still to count
        std::string what;   // the action labels joined by " + ", " x<qty>" after them
        std::string sound;  // the gift key whose sound plays
    };
    std::optional<PendingTest> pending;
    int _test_n = 0;
    // Each countdown step is a delay of the window's scheduler; only the newest one counts.
    int _tick_gen = 0;
    // The running catalogue download, polled every 200 ms; none while idle.
    std::optional<Future<void>> fetching;
    // Shows a line on the game's action bar; when empty, the "gifts.test_actionbar" op is posted.
    std::function<void(const std::string&)> actionbar;

    void _sync_test_btn();
    void _sync_test_btn_main();
    std::string _test_key();
    void _start_test(const gift_settings::GiftRow& row,
                     const std::vector<gift_settings::ActionPair>& actions);
    // The pre-check's answer for one click: its row, actions and gift key; `why` the refusal.
    void _checked(const gift_settings::GiftRow& row, const std::vector<gift_settings::ActionPair>& actions,
                  const QString& key, const std::optional<std::string>& why, std::exception_ptr err);
    void _test_done(const PendingTest& p, const std::optional<std::string>& err, std::exception_ptr exc);
    void cancel_test();
    void refresh_catalog(bool silent = false);
    void _check_fetch();
    void _catalog_changed(bool refreshed);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _build_sound(QVBoxLayout* fields);
    QWidget* _build_assign();
};

}  // namespace ostrel::qtui::gifts
