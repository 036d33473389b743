// The Parkour and Dropper pages: the dashboard before the map is prepared (left) and prepared, live,
// Steve on Level 37 with a SAVE ME countdown on hold (middle); the Dropper's dashboard (right); the
// gameplay page (its own section).

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "gallery.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/parkour/dashboard.hpp"
#include "ostrel/qtui/parkour/gameplay_page.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {
namespace {

using qtui::parkour::ParkourDashboard;

// The map is written after the defaults because assigning the defaults replaces the whole
// "parkour" object; in the other order the chosen map would be lost. Each other parkour setting
// keeps its default, so changed defaults can change these pictures.
Json config(const std::string& map) {
    Json cfg = Json::parse(R"({"tiktok": {"username": "anna"}, "mode": "parkour"})");
    cfg["parkour"] = parkour::DEFAULT_SETTINGS();
    cfg["parkour"]["map"] = map;
    return cfg;
}

// Returns a fresh value on each call, so a caller can alter its snapshot without touching another
// page's.
Json live(bool with_reset) {
    Json s = Json::parse(R"({"ready": true, "paused": false,
        "tiktok": {"state": "CONNECTED", "detail": "", "username": "anna"},
        "mc": {"online": true, "player": "Steve", "server_running": true},
        "parkour": {"level": 37, "levels": 100, "completed": false, "reset": null, "celebrating": false}})");
    // The hold is stated inside the countdown itself: 41 of 60 seconds remain with hold "paused",
    // while the top-level "paused" stays false.
    if (with_reset) s["parkour"]["reset"] = Json{{"remaining", 41.0}, {"total", 60.0}, {"hold", "paused"}};
    // The JSON library reads a list of pairs that begin with strings as an object, so this gives
    // port 8778 and a null "off".
    s["overlay"] = {{"port", 8778}, {"off", nullptr}};
    return s;
}

void build_dashboards(QWidget* parent, const qtui::theme::ThemeTable&) {
    // The dashboards take the services by reference and outlive this call, so the services have
    // static storage. Locals would be gone while the widgets still exist.
    static testing::StillServices pp3(std::make_shared<const Json>(config("pp3")));
    static testing::StillServices l100(std::make_shared<const Json>(config("l100_2")));
    static testing::StillServices dropper(std::make_shared<const Json>(config("dropper_short")));
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    struct Cell {
        testing::StillServices* services;
        const char* mode;
        bool prepared;
        Json snap;
    };
    // Offline is the live snapshot with TikTok's state changed and "mc" replaced as a whole. The
    // parkour part still says Level 37 of 100, so the unprepared pages receive that data too.
    Json offline = live(false);
    offline["tiktok"]["state"] = "DISCONNECTED";
    offline["mc"] = Json{{"online", false}, {"player", nullptr}, {"server_running", false}};
    // The order here is the order from left to right. Each cell owns its snapshot, and just the
    // middle one, on map pp3, is prepared and has the countdown.
    for (const Cell& c : {Cell{&l100, "parkour", false, offline}, Cell{&pp3, "parkour", true, live(true)},
                          Cell{&dropper, "dropper", false, offline}}) {
        auto* d = new ParkourDashboard(*c.services, c.mode);
        d->set_kicker(std::string(c.mode) == "dropper" ? "Dropper  \u00B7  Dashboard"
                                                       : "100-Dedur Uzuvode  \u00B7  Dashboard");
        d->set_stage(std::string(c.mode), true);
        qtui::polish_page(d);
        // The prepared state is put straight into the page, stamped with the motion clock's
        // present time. It has to come before refresh, which would otherwise run with the page's
        // earlier state.
        d->_ready = c.prepared;
        d->_ready_at = qtui::motion::now();
        d->refresh(c.snap);
        row->addWidget(d, 1);
    }
}

void build_gameplay(QWidget* parent, const qtui::theme::ThemeTable&) {
    static testing::StillServices services(std::make_shared<const Json>(config("pp3")));
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    auto* p = new qtui::parkour::ParkourGameplayPage(services, "parkour");
    p->refresh(live(false));
    qtui::polish_page(p);
    row->addWidget(p, 1);
    // The same page after a refused save of the Reset and Punch card.
    auto* q = new qtui::parkour::ParkourGameplayPage(services, "parkour");
    // Both values go in as text and save() is called directly, so the page's own checks produce
    // the refusal that is pictured.
    q->fields.at("reset_seconds")->setText("9.99");
    q->fields.at("punch_arrows")->setText("");
    q->save();
    q->victory->vic_msg->setText(
        "Victory sound saved. It plays when you complete all 100 levels (and on Test).");
    // The snapshot has no keys at all here, so refresh must cope with every part being absent.
    q->refresh(Json::object());
    qtui::polish_page(q);
    row->addWidget(q, 1);
}

}  // namespace

// The three dashboards have equal stretch, so each gets about 1100 of the 3300 pixels; the two
// gameplay pages below get about the same from 2200.
GallerySection parkour_dash{{"parkour_dashboard", QSize(3300, 1250), build_dashboards, {}, {}}};
GallerySection parkour_play{{"parkour_gameplay", QSize(2200, 1250), build_gameplay, {}, {}}};

}  // namespace ostrel::gallery
