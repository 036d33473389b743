#pragma once

// The Survival dashboard: a status sentence under the title, pause and Next World in the title
// row, the mob vote card with the race and the next spawn, and the connections card (TikTok with
// the user-name field and Connect, the Minecraft server with Start server, the world pool) with
// the latest gifts. The block modes' dashboards build this page first and rework it, so the
// widgets below are their interface too. GUI thread only.
//
//   DashboardHost host;  host.on_next_world = [&] { ... };
//   auto* page = new Dashboard(services, std::move(host));
//   page->refresh(snapshot);   // every poll while shown

#include <QList>
#include <functional>
#include <string>
#include <vector>

#include "ostrel/bridge/gift_entry.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/pages/refreshable.hpp"
#include "ostrel/util/json.hpp"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace ostrel::qtui {

class WindowServices;
class VoteRace;
class GiftFeed;
namespace widgets {
class Card;
class StatTile;
}  // namespace widgets

namespace pages {

class ConnRow;

// What the dashboard reads from and asks of the main window. An unset reader gives its default
// (the title unchanged, no New World running, Next World off, no gifts); an unset action does
// nothing.
struct DashboardHost {
    std::function<QString()> game_title;
    std::function<bool()> resetting;
    // The New World progress text; its holder guards it, the page reads it once per refresh.
    std::function<std::string()> reset_status;
    std::function<bool(const Json& snap)> can_next_world;
    // The latest gifts, newest first.
    std::function<std::vector<GiftEntry>()> latest;

    std::function<void(const std::string& user)> on_connect;
    std::function<void()> on_disconnect;
    std::function<void()> on_pause;
    std::function<void()> on_start_server;
    std::function<void()> on_next_world;
    // False under --no-server: this run starts no game server, and the subtitle says so.
    bool starts_server = true;
};

class Dashboard : public widgets::Page, public Refreshable, public LatestGiftsPage {
    Q_OBJECT
public:
    explicit Dashboard(WindowServices& w, DashboardHost host = {});

    // Replaces the host (the main window hands its actions over once it has them).
    void set_host(DashboardHost host) { host_ = std::move(host); }

    void refresh(const Json& s) override;
    // Connects while the last snapshot says DISCONNECTED (or there is none), else disconnects.
    void on_connect_btn();

    // LatestGiftsPage: no plain rows, so the polish and the feed sync leave the feed to refresh.
    std::vector<QWidget*> gift_rows() const override { return {}; }
    GiftFeed* feed() const override { return feed_; }
    void set_feed(GiftFeed*) override {}

    QPushButton* pause_btn = nullptr;
    QPushButton* next_btn = nullptr;
    QWidget* tiles_box = nullptr;
    QHBoxLayout* tiles = nullptr;
    widgets::StatTile* t_mobs = nullptr;
    widgets::StatTile* t_boss = nullptr;
    widgets::StatTile* t_gifts = nullptr;
    widgets::StatTile* t_worlds = nullptr;
    QLabel* next_spawn = nullptr;
    QList<QWidget*> vote_rows;  // stays empty: the vote shows in the race
    VoteRace* race = nullptr;
    QLabel* vote_empty = nullptr;
    QLabel* vote_foot = nullptr;
    widgets::Card* vote_card = nullptr;
    QHBoxLayout* main_row = nullptr;
    ConnRow* r_tt = nullptr;
    QLineEdit* user = nullptr;
    QPushButton* connect_btn = nullptr;
    ConnRow* r_mc = nullptr;
    QPushButton* server_btn = nullptr;
    ConnRow* r_pool = nullptr;
    GiftFeed* feed_ = nullptr;
    QLabel* gifts_empty = nullptr;
    widgets::Card* conn_card = nullptr;

    static const QString VOTE_EMPTY_TEXT;
    // What the subtitle says of the game server under --no-server.
    static const QString NO_SERVER_TEXT;

protected:
    WindowServices& w_;
    DashboardHost host_;

    // The vote card from Survival's vote data; a block mode's dashboard fills it from its own.
    virtual void refresh_votes(const Json& s, bool live);

private:
    void refresh_connections(const Json& s, const std::string& state, bool resetting,
                             const std::string& reset_status);
    void refresh_gifts();
};

// "Next spawn in N s": N = round-half-even(next_s + 0.49), at least 1.
long long next_spawn_seconds(double next_s);

}  // namespace pages
}  // namespace ostrel::qtui
