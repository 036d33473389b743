// Block Destruction after a round whose winner could not be deleted because the server's plugin
// lacks the command (it answered with its usage line): the dashboard's footer (left) and the Blocks
// page's Round card (right) show the failure where the round's result would be, the plugin's
// reason with its advice first and the reply cut at a word.

#include <QHBoxLayout>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "gallery.hpp"
#include "ostrel/qtui/blocks/blocks_dashboard.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "sample_data.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {
namespace {

Json failed_round_summary() {
    return Json::parse(R"({"t": 5.0, "remaining": 42.3, "duration": 60.0, "phase": "voting", "round": 3,
        "paused": false, "reasons": [], "manual": false, "menu_open": false, "menu_reason": "",
        "ranking": [], "round_votes": 0,
        "last": {"round": 2, "key": "stone", "name": "Stone", "votes": 2, "total": 2, "found": 0,
                 "chunk": "", "area": "", "size": "", "world": "", "ms": null, "t": 1.0,
                 "error": "ERR usage: ttblocks <enable|chunk|materials|delete|job|announce|replace|rmaterials|bhstatus|bhloc>",
                 "reason": "Block Destruction needs the Felnor plugin 1.11 on this server: restart the Minecraft server once"},
        "deleting": null, "where": {}, "plugin_ok": false, "lucky": [],
        "stats": {"rounds": 2, "empty": 0, "removed": 312, "votes": 9}, "ignored_paused": 0,
        "warn_s": 10.0, "danger_s": 5.0, "auto_menu": true, "test_mode": false, "types": 120})");
}

// The engine's words for the plugin the server lacks, as the snapshot carries them.
Json plugin_refusals() {
    return Json{{"refused",
                 {{"blocks",
                   "Block Destruction needs the Felnor plugin 1.11 on this server: restart the Minecraft "
                   "server once"}}}};
}

void build(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* services = new testing::StillServices({}, {}, true);
    static testing::StillServices page_services(
        std::make_shared<const Json>(Json::parse(R"({"mode": "blocks"})")));
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    qtui::pages::DashboardHost host;
    host.game_title = [] { return QString("Block Destruction"); };
    host.can_next_world = [](const Json&) { return true; };
    auto* dash = new qtui::blocks::BlocksDashboard(*services, std::move(host), {}, {});
    dash->set_kicker("Block Destruction  \u00B7  Dashboard");
    dash->set_stage(std::string("blocks"), true);
    qtui::polish_page(dash);
    Json snap = testing::survival_live_snapshot();
    snap["blocks"] = failed_round_summary();
    snap["plugin"] = plugin_refusals();
    dash->refresh(snap);
    row->addWidget(dash, 1);

    auto* page = new qtui::blocks::BlocksPage(page_services);
    page->refresh(Json{{"blocks", failed_round_summary()}, {"plugin", plugin_refusals()}});
    row->addWidget(page, 1);
}

}  // namespace

GallerySection blocks_failed_round{{"blocks_failed_round", QSize(2700, 960), build, {}, {}}};

}  // namespace ostrel::gallery
