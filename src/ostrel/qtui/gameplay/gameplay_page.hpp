#pragma once

// The Gameplay tab (Survival, Block Destruction, Chunk Replacement): how viewer mobs, bosses and
// gifts behave right now, and with a simulated LIVE the rehearsal desk. `refresh` rewrites every
// live text from the snapshot on each poll through the change-only setters, so a poll with an
// unchanged snapshot changes nothing. The page never touches engine objects: it reads the
// snapshot and the configuration view and sends its actions through the window. GUI thread only.
//
//   auto* page = new GameplayPage(services, b.simulate(), actions);
//   if (mode == "blocks" || mode == "replace") page->block_mode();
//   page->refresh(*services.snapshot());

#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/kit/widgets/lines_label.hpp"
#include "ostrel/qtui/pages/refreshable.hpp"
#include "ostrel/util/future.hpp"
#include "ostrel/util/json.hpp"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace ostrel::qtui {
class WindowServices;
}
namespace ostrel::qtui::widgets {
class Card;
class Pill;
class Segmented;
}  // namespace ostrel::qtui::widgets

namespace ostrel::qtui::gameplay {

// The window's actions the page calls; an empty one does nothing.
struct GameplayActions {
    std::function<void()> clear;  // "Remove viewer mobs"
    std::function<void()> sim_toggle_live;
    std::function<void()> sim_drop;      // "Drop connection"
    std::function<void()> sim_end_live;  // "End LIVE"
    std::function<void()> sim_flood;
    std::function<void(const std::string&)> sim_send_comment;
    std::function<void(const std::string&)> sim_send_gift;
};

class GameplayPage : public widgets::Page, public pages::Refreshable {
public:
    // The boss types, in the rows' order.
    static constexpr std::array<const char*, 3> BOSS_TYPES{"wither", "warden", "ender_dragon"};
    static constexpr int BQ_ROWS = 8;

    // `simulate`: the program runs with a simulated LIVE (the bridge's flag), which adds the
    // Simulated TikTok card. The configuration comes from services.config().
    GameplayPage(WindowServices& services, bool simulate, GameplayActions actions = {});

    // The variant of the two block modes, where chat votes blocks and never mobs. Once, right
    // after construction.
    void block_mode();
    // A snapshot that is not ready or carries an error changes nothing.
    void refresh(const Json& snap) override;
    // Refills every limit field from the configuration.
    void load_limits();

    QPushButton* clear_btn = nullptr;
    QGridLayout* grid = nullptr;
    widgets::Card* c_boss = nullptr;
    std::map<std::string, QLabel*> boss_rows;
    QLabel* boss_lbl = nullptr;
    widgets::Card* c_mobs = nullptr;
    QLabel* mobs_lbl = nullptr;

    // Spawning & limits: the fields by limit key, the columns by title, unsaved edits.
    std::map<std::string, QLineEdit*> limit_fields;
    std::map<QString, QWidget*> limit_cols;
    bool limits_dirty = false;
    int limit_loads = 0;  // how often load_limits ran
    widgets::Pill* limits_pill = nullptr;
    QLabel* limits_msg = nullptr;
    QPushButton* limits_reset = nullptr;
    QPushButton* limits_save = nullptr;
    // An edit by the user: the card is dirty until the next load.
    void _limits_edited();
    // Checks, asks about lag, writes config.json, then has the engine apply the values.
    void save_limits();

    // The live switch cards (the "gameplay" section): pill and control of each. `Switch` is one
    // card's table row (title, key, reader, texts).
    struct Switch;
    widgets::Pill* bright_pill = nullptr;
    widgets::Segmented* bright_seg = nullptr;
    widgets::Pill* end_pill = nullptr;
    widgets::Segmented* end_seg = nullptr;
    widgets::Pill* pick_pill = nullptr;
    widgets::Segmented* pick_seg = nullptr;
    // Shown only while a gift or the follow action can hand out the God Kit's pickaxe; it follows
    // each published configuration.
    widgets::Card* pick_card = nullptr;
    // Under each switch, by key: shown while the switch is on and the plugin refuses it (the
    // snapshot's "plugin/refused"), with the engine's text of what it needs and the advice.
    // A refusal's note: its lines' room is kept under its card, shown or not.
    static constexpr int NOTE_LINES = 3;
    std::map<std::string, widgets::LinesLabel*> switch_notes;
    void _bright_pill();
    void _end_pill();
    void _pick_pill();
    // Change handlers: `i` is the chosen option, 0 "Off" or 1 "On".
    void set_brightness(int i);
    void set_end(int i);
    void set_godpick(int i);

    // Boss queue: shown only while a boss waits.
    struct BossQueueRow {
        QWidget* row;
        QLabel* name;
        QLabel* why;
        widgets::Pill* pill;
    };
    widgets::Card* bq_card = nullptr;
    widgets::Pill* bq_pill = nullptr;
    std::array<BossQueueRow, BQ_ROWS> bq_rows{};
    QLabel* bq_more = nullptr;
    QLabel* bq_empty = nullptr;

    // Simulated TikTok: null without a simulated LIVE.
    widgets::Card* sim = nullptr;
    QPushButton* sim_live_btn = nullptr;
    QPushButton* sim_drop_btn = nullptr;
    QPushButton* sim_end_btn = nullptr;
    QPushButton* sim_flood_btn = nullptr;
    QLineEdit* sim_comment = nullptr;
    QPushButton* sim_comment_btn = nullptr;
    QComboBox* sim_gift = nullptr;
    QPushButton* sim_gift_btn = nullptr;

private:
    void build_brightness();
    void build_end();
    void build_godpick();
    void build_limits();
    void build_boss_queue();
    void build_sim(const Json& cfg);
    // The Simulated TikTok card's gift list: the gifts section's keys (gift_settings::gift_keys) of
    // `cfg`; `follow_gift_keys` takes them from the published configuration once it changed.
    void set_sim_gifts(const Json& cfg);
    void follow_gift_keys();
    // An apply that answers after the save stopped waiting: its outcome reaches the card, whose
    // message still reads `said` unless something replaced it.
    void late_apply(Future<std::vector<std::string>> applied, const std::string& said);
    widgets::Card* build_switch(const Switch& sw, widgets::Pill*& pill, widgets::Segmented*& seg);
    // The God Kit Pickaxe card shown or hidden for the published configuration, once per change.
    void follow_pickaxe();
    void set_switch(const Switch& sw, widgets::Segmented* seg, int i);
    void switch_pill(const Switch& sw, widgets::Pill* pill);
    // The three pills and notes again when the plugin's refusals changed.
    void refresh_switches(const Json& refused);
    // The switch's value as shown: the choice still on its way, else the published configuration.
    bool switch_value(const Switch& sw);
    // The published configuration (Backend::config()), read again at every load and switch.
    std::shared_ptr<const Json> current_config() const;

    WindowServices& services_;
    std::shared_ptr<const Json> cfg_;
    GameplayActions actions_;
    // The published configuration the simulated gift list was last taken from.
    std::shared_ptr<const Json> sim_gifts_of_;
    // The published configuration the God Kit Pickaxe card was last shown or hidden for.
    std::shared_ptr<const Json> pick_of_;
    // Choices handed to the engine and not yet seen in the published configuration, by key.
    std::map<std::string, bool> switch_pending_;
    // The latest snapshot's "plugin/refused": the switches the plugin refused, with their texts.
    Json refused_;
    int switch_jobs_ = 0;
};

}  // namespace ostrel::qtui::gameplay
