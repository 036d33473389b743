// Chunk Replacement's dashboard on the game's tall stage: live, round 12 with three blocks in the
// race, a replacement with Water under way and four rounds won while another page was shown, an
// empty round after them (left); a Black Hole consuming
// the world, the countdown paused (right).

#include <QHBoxLayout>
#include <nlohmann/json.hpp>
#include <string>

#include "gallery.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/replace/replace_dashboard.hpp"
#include "sample_data.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {
namespace {

Json replace_snapshot(int round, bool black_hole) {
    Json s = testing::survival_live_snapshot();
    s["blocks"] = Json::parse(R"({"t": 5.0, "remaining": 3.2, "duration": 5.0, "phase": "voting",
        "paused": false, "reasons": [], "manual": false, "menu_open": false,
        "ranking": [["water", "Water", 9], ["gold_block", "Gold Block", 6], ["turtle_egg", "Turtle Egg", 2]],
        "replacing": {"name": "Sand", "set": 640, "found": 1024}, "deleting": null, "where": {},
        "plugin_ok": true, "black_hole": null, "stats": {"votes": 12800, "replaced": 1204},
        "auto_menu": true, "test_mode": false})");
    s["blocks"]["round"] = round;
    // Four rounds won while another page was shown, then a round nobody voted in: the page is
    // refreshed once, as when the streamer comes back to it.
    const char* names[] = {"Stone", "Gold Block", "Slime Block", "Sand"};
    s["blocks"]["recent"] = Json::array();
    for (int r = round - 2; r > round - 6; --r)
        s["blocks"]["recent"].push_back({{"round", r},
                                         {"key", "x"},
                                         {"name", names[r % 4]},
                                         {"votes", r % 3 + 1},
                                         {"found", 1024 * (r % 2 + 1)}});
    s["blocks"]["last"] = {{"round", round - 1}, {"key", nullptr}, {"name", ""}, {"votes", 0}, {"found", 0}};
    if (black_hole) {
        s["blocks"]["paused"] = true;
        s["blocks"]["reasons"] = Json::array({"Black Hole"});
        s["blocks"]["ranking"] = Json::array();
        s["blocks"]["replacing"] = nullptr;
        s["blocks"]["black_hole"] = {{"state", "running"}, {"removed", 1200000}, {"total", 2000000}};
    }
    return s;
}

void build(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* services = new testing::StillServices(
        std::make_shared<const Json>(Json::parse(R"({"mode": "replace", "tiktok": {"username": "anna"}})")),
        {}, true);
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    for (bool black_hole : {false, true}) {
        qtui::pages::DashboardHost host;
        host.game_title = [] { return QString("Chunk Replacement"); };
        host.can_next_world = [](const Json&) { return true; };
        auto* p = new qtui::replace::ReplaceDashboard(*services, std::move(host), {}, {});
        p->set_kicker("Chunk Replacement  \u00B7  Dashboard");
        p->set_stage(std::string("replace"), true);
        qtui::polish_page(p);
        p->refresh(replace_snapshot(12, black_hole));
        row->addWidget(p, 1);
    }
}

}  // namespace

GallerySection replace_dash{{"replace_dashboard", QSize(2700, 1100), build, {}, {}}};

}  // namespace ostrel::gallery
