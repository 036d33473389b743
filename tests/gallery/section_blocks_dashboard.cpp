// Block Destruction's dashboard on the game's tall stage: live, round 5 with three blocks in the
// race after a round that deleted Stone (left); paused by the Minecraft menu with no vote yet
// (right).

#include <QHBoxLayout>
#include <nlohmann/json.hpp>
#include <string>

#include "gallery.hpp"
#include "ostrel/qtui/blocks/blocks_dashboard.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "sample_data.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {
namespace {

// Shows the same dashboard twice, from one snapshot in two states. blocks_snapshot sets a
// hand-written "blocks" entry in the survival sample data and, for the pause, overrides its paused
// flag, reasons and ranking. build makes one page for each state and passes the result to refresh,
// after kicker, stage and polish are set, so the data arrives at a page already dressed. The
// GallerySection at the end ties build to its name and picture size.
Json blocks_snapshot(bool paused) {
    Json s = testing::survival_live_snapshot();
    s["blocks"] =
        Json::parse(R"({"t": 5.0, "remaining": 42.3, "duration": 60.0, "phase": "voting", "round": 5,
        "paused": false, "reasons": [], "manual": false, "menu_open": false, "menu_reason": "",
        "ranking": [["stone", "Stone", 9], ["diamond_ore", "Diamond Ore", 6], ["water", "Water", 2]],
        "round_votes": 17, "last": {"key": "dirt", "name": "Dirt and Grass", "found": 312, "round": 4},
        "deleting": null, "where": {}, "plugin_ok": true, "lucky": [],
        "stats": {"rounds": 4, "empty": 0, "removed": 1210, "votes": 57}, "ignored_paused": 0,
        "warn_s": 10.0, "danger_s": 5.0, "auto_menu": true, "test_mode": false, "types": 120})");
    if (paused) {
        s["blocks"]["paused"] = true;
        s["blocks"]["reasons"] = Json::array({"Minecraft menu open"});
        s["blocks"]["ranking"] = Json::array();
    }
    return s;
}

void build(QWidget* parent, const qtui::theme::ThemeTable&) {
    // Both pages hold on to this one object by reference, so it must outlive build and is not a
    // local.
    auto* services = new testing::StillServices({}, {}, true);
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    for (bool paused : {false, true}) {
        // Made anew in each pass, because the host is moved into the page below.
        qtui::pages::DashboardHost host;
        host.game_title = [] { return QString("Block Destruction"); };
        host.can_next_world = [](const Json&) { return true; };
        auto* p = new qtui::blocks::BlocksDashboard(*services, std::move(host), {}, {});
        p->set_kicker("Block Destruction  \u00B7  Dashboard");
        p->set_stage(std::string("blocks"), true);
        qtui::polish_page(p);
        p->refresh(blocks_snapshot(paused));
        row->addWidget(p, 1);
    }
}

}  // namespace

GallerySection blocks_dash{{"blocks_dashboard", QSize(2700, 960), build, {}, {}}};

}  // namespace ostrel::gallery
