// The Murkfall dashboard on the game's tall stage: live as anna, the game playing level 12 with a
// SAVE ME countdown, a punch waiting for the busy game and three latest gifts (left); under --simulate with the simulated LIVE off
// (the TikTok row says where its Go LIVE is), the game not running, its program not found, the
// game link's port taken and the overlay's port 8778 taken by another program, so the overlay pages
// are off and the Browser Source line says why (right).

#include <QHBoxLayout>
#include <nlohmann/json.hpp>
#include <string>

#include "gallery.hpp"
#include "horror_sample.hpp"
#include "ostrel/qtui/horror/horror_dashboard.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {
namespace {

Json idle_snapshot() {
    Json s = testing::horror_live_snapshot();
    s["tiktok"] = {{"state", "DISCONNECTED"}, {"username", ""}, {"detail", ""}};
    s["simulate"] = true;
    s["sim_live"] = false;
    s["queue"]["give"] = 0;
    s["horror"] = {{"connected", false},
                   {"phase", "not running"},
                   {"level", 0},
                   {"game_running", false},
                   {"game_exe", ""},
                   {"port", 8792},
                   {"link_error", "port 8790 in use"},
                   {"reset", nullptr}};
    s["overlay"] = {
        {"port", nullptr},
        {"off", "The overlay pages are off: they could not start on port 8778 (Address already in use)."}};
    return s;
}

void build(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    for (bool live : {true, false}) {
        Json cfg = Json::parse(
            R"({"mode": "horror", "tiktok": {"username": "anna"}, "horror": {"web_port": 8778}})");
        auto* services = new testing::StillServices(std::make_shared<const Json>(std::move(cfg)));
        qtui::horror::HorrorDashboardHost host;
        host.game_title = [] { return QString("Murkfall"); };
        host.latest = [live] { return live ? testing::horror_latest_gifts() : std::vector<GiftEntry>{}; };
        auto* p = new qtui::horror::HorrorDashboard(*services, std::move(host));
        p->set_kicker(QString::fromUtf8("Murkfall  \u00B7  Dashboard"));
        p->set_stage(std::string("horror"), true);
        qtui::polish_page(p);
        Json serving = testing::horror_live_snapshot();
        serving["overlay"] = {{"port", 8778}, {"off", nullptr}};
        serving["queue"]["give_why"] = "vorn_punch waits: the game asks to wait (busy) (try 3)";
        p->refresh(live ? serving : idle_snapshot());
        qtui::sync_feed(p, live ? testing::horror_latest_gifts() : std::vector<GiftEntry>{});
        if (live) p->on_launch();  // the answer line under the button
        row->addWidget(p, 1);
    }
}

}  // namespace

GallerySection horror_dash{{"horror_dashboard", QSize(2700, 1100), build, {}, {}}};

}  // namespace ostrel::gallery
