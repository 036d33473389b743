#pragma once

// The Murkfall mode's dashboard: one sentence under the title for TikTok and the game, pause and
// a new run in the title row, the game card (launch, go to a level, cancel a SAVE ME countdown, the
// SAVE ME window and its browser-source link, the game program), and the connections card (TikTok
// with the user-name field, the game link, the latest gifts). A strip of four tiles is kept current
// but never shown. The page never calls the engine: its controls call the main window's actions
// (the host), and refresh() follows the snapshot's "horror" summary, writing only what changed.
// Texts from outside (the game, the viewers, the program path) are plain text. GUI thread only.
//
//   auto* d = new HorrorDashboard(services, host);
//   d->refresh(*services.snapshot());   // every poll while on show

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "ostrel/bridge/gift_entry.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/pages/refreshable.hpp"
#include "ostrel/util/json.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace ostrel::qtui {
class WindowServices;
}
namespace ostrel::qtui::pages {
class ConnRow;
}
namespace ostrel::qtui::widgets {
class Pill;
class StatTile;
}  // namespace ostrel::qtui::widgets

namespace ostrel::qtui::horror {

// The main window's side of the page; an unset reader gives its default (the title unchanged, no
// gifts, an empty launch answer), an unset action does nothing.
struct HorrorDashboardHost {
    std::function<QString()> game_title;
    // The latest gifts, newest first (at most six).
    std::function<std::vector<GiftEntry>()> latest;
    std::function<void(const std::string& user)> on_connect;
    std::function<void()> on_disconnect;
    std::function<void()> on_pause;
    // The game's launch: "" when it went ahead, else the reason (never throws).
    std::function<std::string()> hz_launch;
    std::function<void()> hz_new_run;
    // The level field's text as typed.
    std::function<void(const std::string& text)> hz_goto;
    std::function<void()> hz_cancel_reset;
    // Shows the capturable stream window of that kind ("saveme").
    std::function<void(const std::string& kind)> pk_overlay;
};

class HorrorDashboard : public widgets::Page, public pages::Refreshable, public LatestGiftsPage {
    Q_OBJECT
public:
    // One latest-gift row: the row, its text, its status pill.
    struct GiftRow {
        QWidget* row;
        QLabel* text;
        widgets::Pill* pill;
    };
    static constexpr int GIFT_ROWS = 6;

    HorrorDashboard(WindowServices& w, HorrorDashboardHost host);

    // Maps the snapshot onto the page. A started engine's snapshot without "tiktok" (with its
    // "state" and "detail"), "paused", "queue"/"give" or "gift_stats" ends the refresh with an
    // error at the step that reads it (the window's poll logs it).
    void refresh(const Json& s) override;
    // Connects while the last snapshot says DISCONNECTED (or there is none yet), else disconnects.
    void on_connect_btn();
    // Launches the game and shows the answer under the button.
    void on_launch();

    // LatestGiftsPage: the six rows give way to the feed once the window's polish made one.
    std::vector<QWidget*> gift_rows() const override;
    GiftFeed* feed() const override { return feed_; }
    void set_feed(GiftFeed* feed) override { feed_ = feed; }

    QPushButton* pause_btn = nullptr;
    QPushButton* newrun_btn = nullptr;
    QWidget* tiles_box = nullptr;
    widgets::StatTile* t_level = nullptr;
    widgets::StatTile* t_reset = nullptr;
    widgets::StatTile* t_gifts = nullptr;
    widgets::StatTile* t_game = nullptr;
    widgets::Pill* game_pill = nullptr;
    QPushButton* launch_btn = nullptr;
    QLabel* launch_msg = nullptr;
    QLabel* how = nullptr;
    QLineEdit* goto_field = nullptr;
    QPushButton* goto_btn = nullptr;
    QPushButton* cancel_reset_btn = nullptr;
    // The pending SAVE ME countdown beside its Cancel button (the tiles row stays hidden): its
    // seconds and who sent it, or that it is on hold and why; empty without one.
    QLabel* reset_line = nullptr;
    QPushButton* save_win_btn = nullptr;
    QLabel* urls = nullptr;
    QLabel* exe_line = nullptr;
    pages::ConnRow* r_tt = nullptr;
    QLineEdit* user = nullptr;
    QPushButton* connect_btn = nullptr;
    pages::ConnRow* r_game = nullptr;
    std::vector<GiftRow> rows;
    QLabel* gifts_empty = nullptr;

private:
    WindowServices& w_;
    HorrorDashboardHost host_;
    GiftFeed* feed_ = nullptr;
};

// The countdown tile's seconds for `remaining`: the larger of 0 and the integer part of
// remaining + 0.999 (4.0005 -> 4, 4.002 -> 5, -2 -> 0).
long long reset_seconds_shown(double remaining);

}  // namespace ostrel::qtui::horror
