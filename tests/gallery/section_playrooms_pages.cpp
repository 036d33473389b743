// The Playrooms pages on the game's stage. Dashboard: live and playing with a SAVE ME countdown and
// three latest gifts (left); the game found without the mod, TikTok connecting (right). Gameplay
// page: its top with the mod installed but switched off (left); scrolled to its foot (right).

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gallery.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/playrooms/playrooms_dashboard.hpp"
#include "ostrel/qtui/playrooms/playrooms_gameplay_page.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {
namespace {

using qtui::playrooms::PlayroomsDashboard;
using qtui::playrooms::PlayroomsGameplayPage;
using qtui::playrooms::PlayroomsHost;

// The result is shared as const, so pages can read the configuration through it but not change it.
std::shared_ptr<const Json> playrooms_config() {
    Json cfg = Json::parse(R"({"mode": "playrooms", "tiktok": {"username": "anna"},
        "follow": {"action": "pr_add_balls", "qty": 250},
        "actions": {"pr_add_balls": {}, "pr_remove_balls": {}, "pr_reset": {}, "pr_save": {},
                    "pr_instant_reset": {}, "sound_only": {}}})");
    // These settings are written out in full instead of being taken from defaults, so a setting
    // the pages come to rely on has to be added here as well.
    cfg["playrooms"] = Json::parse(R"({"_rev": 1, "monsters": false, "reset_seconds": 60, "game_dir": "",
        "overlay_background": "custom", "overlay_color": "#00b140", "counter": true, "counter_room": true,
        "counter_scale": 100, "notify_in_game": true, "notify_game_size": 68, "notify_game_y": 66,
        "notify_game_lines": 4, "notify_background": "custom", "notify_color": "#ff00ff",
        "notify_font_size": 64, "notify_spacing": 14, "notify_duration": 3.0, "notify_align": "center",
        "notify_anchor": "top", "notify_margin": 24, "notify_width": 600, "notify_height": 900,
        "notify_on_top": true})");
    return std::make_shared<const Json>(std::move(cfg));
}

// Gives one of two complete states, which the builders then adjust. Playing means connected, 12480
// remaining and a reset countdown at 41 of 60; otherwise the game is closed, the mod absent and
// TikTok still connecting.
Json snapshot(bool playing) {
    Json s = Json::parse(R"({"t": 12.0, "simulate": false, "error": null, "ready": true, "paused": false,
        "tiktok": {"state": "CONNECTED", "detail": "", "username": "anna", "busy": false}})");
    if (playing) {
        s["playrooms"] = Json::parse(R"({"connected": true, "phase": "playing", "remaining": 12480,
            "problem": "", "build": "26547504", "mod_version": "1.4.0", "game_dir":
            "C:/Program Files (x86)/Steam/steamapps/common/Playrooms", "game_running": true,
            "mod": {"game_dir": "x", "loader": true, "loader_version": "6.0.0-be.788", "plugin": true,
                    "plugin_current": true, "other_plugins": [], "enabled": true},
            "link_error": "", "reset": {"remaining": 41, "total": 60, "viewer": "mika", "gift": "Rose",
                                        "test": false, "hold": false}})");
    } else {
        // Assigning replaces the whole object, so nothing of the connected state is left: the
        // username becomes empty and "busy" true.
        s["tiktok"] = Json::parse(R"({"state": "CONNECTING", "detail": "waiting for the LIVE to start",
            "username": "", "busy": true})");
        s["playrooms"] = Json::parse(R"({"connected": false, "phase": "disconnected", "remaining": 0,
            "problem": "", "build": "26601122", "mod_version": "", "game_dir": "D:/SteamLibrary/steamapps/common/Playrooms",
            "game_running": false, "mod": {"loader": false, "plugin": false, "plugin_current": false,
            "other_plugins": [], "enabled": true}, "link_error": "", "reset": null})");
    }
    // Where the overlay pages are served, and why they are off when another program holds the port.
    s["overlay"] = playing ? Json{{"port", 8794}, {"off", nullptr}}
                           : Json{{"port", nullptr},
                                  {"off", "The overlay pages are off: they could not start on port 8794 (Address "
                                          "already in use)."}};
    return s;
}

// Each row shows a different case: a gift waiting with a count of 5, a delivered test, and a gift
// with no action assigned. The numbers 3.0, 2.0 and 1.0 fall from the first row to the last.
std::vector<GiftEntry> gifts() {
    return {{"mika", "Rose", "gift", 3.0, "Waiting", 5},
            {"TEST", "ADD BALLS 500", "test", 2.0, "Delivered", 1},
            {"jo_plays", "Finger Heart", "unmapped", 1.0, "Not assigned", 1}};
}

void build_dashboard(QWidget* parent, const qtui::theme::ThemeTable&) {
    // Static because the pages take the services by reference and live on after this function
    // returns.
    static testing::StillServices services(playrooms_config());
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    for (bool playing : {true, false}) {
        PlayroomsHost host;
        host.game_title = [] { return QString("Playrooms Velmora"); };
        // The flag is captured by value, since the loop variable is gone once the turn ends while
        // the page may still hold the callback. The empty vector is spelled out so that both
        // branches have the same type.
        host.latest = [playing] { return playing ? gifts() : std::vector<GiftEntry>{}; };
        auto* p = new PlayroomsDashboard(services, host);
        p->set_kicker(QString::fromUtf8("Playrooms Velmora  \u00B7  Dashboard"));
        p->set_stage(std::string("playrooms"), true);
        qtui::polish_page(p);
        p->refresh(snapshot(playing));
        // The snapshot carries no gift rows, so they are handed over separately, from the same
        // callback the page was given: three for the playing page and none for the other.
        qtui::sync_feed(p, host.latest());
        row->addWidget(p, 1);
    }
}

void build_gameplay(QWidget* parent, const qtui::theme::ThemeTable&) {
    static testing::StillServices services(playrooms_config());
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    // Both pages get the same data; scroll_down later moves the second one, and that is their sole
    // difference.
    for (int i = 0; i < 2; ++i) {
        // The host has no callbacks set, so nothing done to this page here may depend on one.
        auto* p = new PlayroomsGameplayPage(services, PlayroomsHost{});
        p->set_kicker(QString::fromUtf8("Playrooms Velmora  \u00B7  Gameplay"));
        p->set_stage(std::string("playrooms"));
        qtui::polish_page(p);
        // Starts from the playing state and closes the game. Loader and plugin stay true while
        // "enabled" turns false, which is what makes the mod installed but switched off. The phase
        // and the countdown are left in, so the page receives them together with "connected"
        // false.
        Json s = snapshot(true);
        s["playrooms"]["game_running"] = false;
        s["playrooms"]["connected"] = false;
        s["playrooms"]["mod"]["enabled"] = false;
        s["playrooms"]["mod"]["other_plugins"] = Json::array({"UnityExplorer", "FreeCam"});
        p->refresh(s);
        row->addWidget(p, 1);
    }
}

// The other states: the dashboard with the game loading, gifts paused, an outdated build and a
// launch answer (left); the Gameplay page with refused RESET and in-game values, pills marked and
// the mod card of a running game without the mod (right).
void build_states(QWidget* parent, const qtui::theme::ThemeTable&) {
    static testing::StillServices services(playrooms_config());
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    PlayroomsHost host;
    host.game_title = [] { return QString("Playrooms Velmora"); };
    // Answers with a fixed text, so the launch below starts no game.
    host.pr_launch = [] { return std::string("Playrooms is already running."); };
    auto* d = new PlayroomsDashboard(services, host);
    d->set_kicker(QString::fromUtf8("Playrooms Velmora  \u00B7  Dashboard"));
    d->set_stage(std::string("playrooms"), true);
    qtui::polish_page(d);
    // Built from the playing state: the phase changes to loading, the countdown is removed, and
    // the build number differs from the playing one while "plugin_current" is false, so the data
    // agree on an outdated mod.
    Json s = snapshot(true);
    s["paused"] = true;
    s["playrooms"]["phase"] = "loading";
    s["playrooms"]["build"] = "26601122";
    s["playrooms"]["mod"]["plugin_current"] = false;
    s["playrooms"]["reset"] = nullptr;
    d->refresh(s);
    // Calls the launch handler directly, after the refresh, so the answer arrives on a page that
    // already has the loading state.
    d->on_launch();
    row->addWidget(d, 1);

    auto* p = new PlayroomsGameplayPage(services, PlayroomsHost{});
    p->set_kicker(QString::fromUtf8("Playrooms Velmora  \u00B7  Gameplay"));
    p->set_stage(std::string("playrooms"));
    qtui::polish_page(p);
    p->fields.at("reset_seconds")->setText("5");
    // setText does not emit textEdited, which Qt reserves for typing by the user. The signal is
    // sent by hand so that whatever listens for edits runs as it would for the streamer.
    Q_EMIT p->fields.at("reset_seconds")->textEdited("5");
    p->save();
    // This field gets its text without the edit signal, unlike the next one, so the two reach
    // save_game_notes by different ways.
    p->gfields.at("notify_game_size")->setText("200");
    p->gfields.at("notify_game_y")->setText("x");
    Q_EMIT p->gfields.at("notify_game_y")->textEdited("x");
    p->save_game_notes();
    // No save follows this edit, so 12 stays unsaved beside the 250 in the configuration.
    p->follow_qty->setText("12");
    Q_EMIT p->follow_qty->textEdited("12");
    // Just "game_running" is changed: loader and plugin are still false in this state, which gives
    // a running game without the mod. The refresh comes after the refused saves, so the picture
    // also shows what a refresh leaves of them.
    Json g = snapshot(false);
    g["playrooms"]["game_running"] = true;
    p->refresh(g);
    row->addWidget(p, 1);
}

void scroll_down(QWidget* root) {
    // The pages come in the order they were added, so index 1 is the right one, and the size check
    // guards that index. A scroll bar has its real maximum once the page is laid out, so this is a
    // separate step and not part of build_gameplay.
    const auto pages = root->findChildren<PlayroomsGameplayPage*>();
    if (pages.size() == 2) pages[1]->verticalScrollBar()->setValue(pages[1]->verticalScrollBar()->maximum());
}

}  // namespace

// Two pages share each picture, which gives each about 1350 pixels of width here and 1400 in the
// two sections below.
GallerySection playrooms_dashboard{{"playrooms_dashboard", QSize(2700, 1000), build_dashboard, {}, {}}};
GallerySection playrooms_states{{"playrooms_states", QSize(2800, 1300), build_states, {}, {}}};
// The one section of the three with a second step: scroll_down works on the pages that
// build_gameplay has made.
GallerySection playrooms_gameplay{{"playrooms_gameplay", QSize(2800, 1300), build_gameplay, scroll_down, {}}};

}  // namespace ostrel::gallery
