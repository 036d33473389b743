// The worlds page: a pool world in use with fresh worlds ready and one being generated, and the
// pool in trouble (nothing listed, the problems card in its warning look).

#include <QHBoxLayout>
#include <ctime>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/qtui/pages/worlds_page.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {
namespace {

// Shows the worlds page from two hand-written status documents, one with a busy pool and one with
// a failed generator. Each build function parses its JSON, lets page() put a WorldsPage into the
// parent, and calls refresh once with that status. The page takes its time from the host
// callbacks, which use this constant and UTC, so the pictures depend neither on the day nor on the
// machine's time zone.
constexpr double NOW = 1792022405.0;  // 15 Oct 2026, 00:00:05 UTC: the pictures' fixed clock

qtui::pages::WorldsPage* page(QWidget* parent) {
    // The page is given a reference to the services, so they are allocated here and not kept as a
    // local that would end with this function.
    auto* services = new testing::StillServices({}, {}, true);  // lives as long as the gallery
    qtui::pages::WorldsHost host;
    host.can_next_world = [](const Json&) { return true; };
    host.props = [] { return std::map<std::string, std::string>{{"level-name", "world"}}; };
    host.wall_now = [] { return NOW; };
    // gmtime_r fills a local tm and converts in UTC; localtime would give other times on a machine
    // in another zone.
    host.local_time = [](std::int64_t epoch) {
        const std::time_t t = static_cast<std::time_t>(epoch);
        std::tm out{};
        gmtime_r(&t, &out);
        return out;
    };
    auto* p = new qtui::pages::WorldsPage(*services, std::move(host));
    p->set_kicker("Survival  \u00B7  Worlds");
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    // Adding the page to a layout installed on the parent makes it the parent's child, so Qt
    // deletes it together with the parent.
    row->addWidget(p);
    return p;
}

void build_pool(QWidget* parent, const qtui::theme::ThemeTable&) {
    // The figures agree with each other and must be edited together: two worlds are ready and one
    // is generating, as the counters say, and the times in the names are the "created" values in
    // UTC. The generating world, created at 1792022380, is 25 s older than NOW, hence 235940 in
    // its name.
    Json s = Json::parse(R"({"ready": true, "error": null,
      "tiktok": {"state": "DISCONNECTED"}, "mc": {"online": true, "player": "Anna"},
      "pool": {"active": "ttw_20261014_201233_9c1e", "ready": 2, "generating": 1, "switching": false,
        "switch_status": "", "status": "generating", "error": "", "gen_paused": false, "hold_reason": "",
        "last_switch_s": 3.25, "ready_target": 3, "confirm": true,
        "stats": {"switches": 2, "generated": 4, "deleted": 1, "gen_times": [38.2, 44.9, 41.0]},
        "worlds": {
          "ttw_20261014_201233_9c1e": {"status": "active", "seed": 8821377120934, "created": 1792008753.0},
          "ttw_20261014_211502_a0f3": {"status": "ready", "seed": -3301, "created": 1792012502.0, "gen_s": 38.2},
          "ttw_20261014_213010_77b2": {"status": "ready", "seed": 90210, "created": 1792013410.0, "gen_s": 44.9},
          "ttw_20261014_235940_0d0d": {"status": "generating", "seed": 5150, "created": 1792022380.0}
        }}})");
    page(parent)->refresh(s);
}

void build_problem(QWidget* parent, const qtui::theme::ThemeTable&) {
    // The error and gen_paused go with an empty "worlds" object and zero counters. The null player
    // and null last_switch_s also take the page through the values it gets before anyone has
    // joined or switched.
    Json s = Json::parse(R"({"ready": true, "error": null,
      "tiktok": {"state": "CONNECTED"}, "mc": {"online": true, "player": null},
      "pool": {"active": "world", "ready": 0, "generating": 0, "switching": false, "switch_status": "",
        "status": "", "error": "The world generator stopped: the disk is full (2 GB needed).",
        "gen_paused": true, "hold_reason": "", "last_switch_s": null, "ready_target": 3, "confirm": true,
        "stats": {"switches": 0, "gen_times": []}, "worlds": {}}})");
    page(parent)->refresh(s);
}

GallerySection worlds_pool{{"worlds_page", QSize(1300, 860), build_pool, {}, {}}};
GallerySection worlds_problem{{"worlds_page_problem", QSize(1300, 860), build_problem, {}, {}}};

}  // namespace
}  // namespace ostrel::gallery
