// The Survival dashboard as a page, on the game's tall stage: live with a player in the world, a
// vote round with five mobs, a pool generating, four latest gifts (one test, one unassigned); and
// the same page offline and disconnected with the empty vote and gift texts; and offline in the
// simulated LIVE after a server start that ended at once; after a start that launched nothing (no
// Java 21); under --no-server with another installation's server on the folder's ports. The
// activity page with a few minutes of a stream's log.

#include <QHBoxLayout>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/bridge/log_queue.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/pages/activity_page.hpp"
#include "ostrel/qtui/pages/dashboard.hpp"
#include "ostrel/sound/sounds.hpp"
#include "sample_data.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {

namespace {

qtui::pages::Dashboard* page(QWidget* parent, std::vector<GiftEntry> gifts, bool next_world = true,
                             bool starts_server = true) {
    // Lives as long as the gallery.
    auto* services = new testing::StillServices({}, {}, true);
    qtui::pages::DashboardHost host;
    host.game_title = [] { return QString("Survival"); };
    host.can_next_world = [next_world](const Json&) { return next_world; };
    host.latest = [gifts] { return gifts; };
    host.starts_server = starts_server;
    auto* p = new qtui::pages::Dashboard(*services, std::move(host));
    p->set_kicker("Survival  \u00B7  Dashboard");
    p->set_stage(std::string("survival"), true);
    qtui::polish_page(p);
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(p);
    return p;
}

void build_live(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* p = page(parent, {GiftEntry{"TEST", "Rose", "test", 40.5, "Waiting", 1},
                            GiftEntry{"mila.sky", "Galaxy", "gift", 38.0, "Delivered", 5},
                            GiftEntry{"jonas_k", "Rose", "gift", 31.0, "Refused", 1},
                            GiftEntry{"quiet_fox", "Lion", "unmapped", 20.0, "Not assigned", 1}});
    // The next gift waits for the player's respawn after a nuke.
    Json snap = testing::survival_live_snapshot();
    snap["queue"]["give_why"] = "Anna is dead; the nuke waits until they respawn";
    p->refresh(snap);
}

void build_offline(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* p = page(parent, {});
    p->refresh(Json::parse(R"({
      "ready": true,
      "tiktok": {"state": "DISCONNECTED", "username": "anna", "detail": "The user is not live right now."},
      "mc": {"online": false, "player": null, "server_running": false},
      "end_destroyed": false, "paused": false, "block": null, "pool": null,
      "votes": {"open": {}, "next_s": 0, "last": null,
                "stats": {"votes": 0, "comments": 0, "rounds_won": 0}}
    })"));
}

// With --simulate before Go LIVE, after a server start that ended at once; Next World is disabled.
void build_server_died(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* p = page(parent, {}, false);
    p->refresh(Json::parse(R"({
      "ready": true, "simulate": true, "sim_live": false,
      "tiktok": {"state": "DISCONNECTED", "username": "anna", "detail": ""},
      "mc": {"online": false, "player": null, "server_running": false,
             "start_failure": "Error: Invalid or corrupt jarfile paper.jar"},
      "end_destroyed": false, "paused": false, "block": null, "pool": null,
      "votes": {"open": {}, "next_s": 0, "last": null,
                "stats": {"votes": 0, "comments": 0, "rounds_won": 0}}
    })"));
}

// A server that this run started and that ended later without the program ending it (killed from
// outside): the row and the line say so, and Start server is offered.
void build_server_ended(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* p = page(parent, {});
    p->refresh(Json::parse(R"({
      "ready": true,
      "tiktok": {"state": "CONNECTED", "username": "anna", "detail": ""},
      "mc": {"online": false, "player": null, "server_running": false, "ended": "exit status 137"},
      "end_destroyed": false, "paused": false, "block": null, "pool": null,
      "votes": {"open": {}, "next_s": 0, "last": null,
                "stats": {"votes": 0, "comments": 0, "rounds_won": 0}}
    })"));
}

// Under --no-server, another installation's Survival server on the folder's ports: the engine's
// words for it, no "starting", no Start server.
void build_other_server(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* p = page(parent, {}, false, false);
    p->refresh(Json::parse(R"({
      "ready": true,
      "tiktok": {"state": "DISCONNECTED", "username": "anna", "detail": ""},
      "mc": {"online": false, "player": null, "server_running": false,
             "server": {"state": "other", "port": 25565,
                        "text": "Port 25565 is taken by java (process 48213) working in /home/anna/Velmora-old/server: Velmora neither plays on it nor stops it. Stop that server where it runs, or give server/ other ports (server-port and rcon.port in server/server.properties)."}},
      "end_destroyed": false, "paused": false, "block": null, "pool": null,
      "votes": {"open": {}, "next_s": 0, "last": null,
                "stats": {"votes": 0, "comments": 0, "rounds_won": 0}}
    })"));
}

// A start-up whose server start launched nothing (no Java 21): the row and the line say why.
void build_start_refused(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* p = page(parent, {});
    p->refresh(Json::parse(R"({
      "ready": true,
      "tiktok": {"state": "DISCONNECTED", "username": "anna", "detail": ""},
      "mc": {"online": false, "player": null, "server_running": false,
             "start_refused": "Java 21 not found: open the setup guide (Account & updates) and click Install what Velmora needs"},
      "end_destroyed": false, "paused": false, "block": null, "pool": null,
      "votes": {"open": {}, "next_s": 0, "last": null,
                "stats": {"votes": 0, "comments": 0, "rounds_won": 0}}
    })"));
}

GallerySection dash_start_refused{{"dashboard_start_refused", QSize(1300, 900), build_start_refused, {}, {}}};
GallerySection dash_other_server{{"dashboard_other_server", QSize(1300, 900), build_other_server, {}, {}}};
GallerySection dash_live{{"dashboard_live", QSize(1300, 900), build_live, {}, {}}};
GallerySection dash_server_died{{"dashboard_server_died", QSize(1300, 900), build_server_died, {}, {}}};
GallerySection dash_server_ended{{"dashboard_server_ended", QSize(1300, 900), build_server_ended, {}, {}}};
GallerySection dash_offline{{"dashboard_offline", QSize(1300, 900), build_offline, {}, {}}};

}  // namespace

}  // namespace ostrel::gallery

// The activity page: a few minutes of a Survival stream (gifts, a round winner, a warning, an
// error with markup in it) under the "All" filter.
namespace ostrel::gallery {
namespace {

void build_activity(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* services = new testing::StillServices({}, {}, true);
    auto* p = new qtui::pages::ActivityPage(*services, {"survival", {}});
    p->set_kicker("Survival  \u00B7  Activity");
    using log::Level;
    p->add_lines({{Level::INFO, "app", "20:14:02  CONNECTED to @anna's LIVE"},
                  {Level::INFO, "gifts", "20:14:09  GIFT Rose x1 from @mila.sky"},
                  {Level::INFO, "gifts", "20:14:10  DELIVERED Rose for @mila.sky"},
                  {Level::INFO, "mobs", "20:14:30  Round winner: zombie (14 votes)"},
                  {Level::INFO, "app", "20:14:31  Spawned 1 zombie next to Anna"},
                  {Level::WARNING, "rcon", "20:15:02  Slow answer from the server (2.4 s)"},
                  {Level::ERROR, "gifts",
                   "20:15:40  Gift job 7 (give, gift Lion from <b>fox</b>) set aside: bad item"},
                  {Level::INFO, "app", "20:16:00  plain line"}});
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(p);
}

// The Problems view after the sound output could not be opened: the sound board's own warning,
// taken from a failing output through the window's log feed, beside a slow answer.
void build_sound_off(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* services = new testing::StillServices({}, {}, true);
    auto* p = new qtui::pages::ActivityPage(*services, {"survival", {}});
    p->set_kicker("Survival  \u00B7  Activity");
    auto feed = std::make_shared<QueueLogHandler>();
    log::add_sink(feed);
    auto audio = std::make_shared<sounds::ManualAudioBackend>();
    audio->fail_open("ALSA: Couldn't open audio device");
    sounds::Engine engine("", 10, audio);
    engine.ensure();
    log::remove_sink(feed);
    using log::Level;
    std::vector<qtui::pages::ActivityLine> lines{{Level::INFO, "gifts", "20:14:09  GIFT Rose x1 from @mila.sky"}};
    for (const LogRow& row : feed->drain()) lines.push_back({row.level, row.name, "20:14:09" + row.line.substr(8)});
    lines.push_back({Level::WARNING, "app", "20:15:02  Slow answer from the server (2.4 s)"});
    p->add_lines(lines);
    p->seg->select(3);
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(p);
}

GallerySection activity{{"activity_page", QSize(1200, 760), build_activity, {}, {}}};
GallerySection sound_off{{"activity_sound_off", QSize(1200, 560), build_sound_off, {}, {}}};

}  // namespace
}  // namespace ostrel::gallery
