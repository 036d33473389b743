// The Gameplay page: Survival with the simulated LIVE on air, two bosses queued and the
// performance pause (left); Block Destruction's variant with an empty queue and no God Kit
// to give (right).

#include <QHBoxLayout>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/qtui/gameplay/gameplay_page.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {
namespace {

using qtui::gameplay::GameplayPage;

Json snapshot(int queued) {
    Json s = Json::parse(R"({
        "t": 1.0, "ready": true, "error": null, "perf_paused": true, "sim_live": true,
        "mobs": {"n": 12, "max": 60, "lifetime": 90.0},
        "votes": {"window": 60.0},
        "bosses": {"n": 1, "max": 3, "per": {"wither": 1}, "max_per": {"ender_dragon": 1}},
        "queue": {"give": 0, "boss": 0, "boss_jobs": []}
    })");
    s["queue"]["boss"] = queued;
    for (int i = 0; i < queued; ++i)
        s["queue"]["boss_jobs"].push_back(Json{{"mob", i == 0 ? "warden" : "ender_dragon"},
                                               {"viewer", "anna_k"},
                                               {"gift", i == 0 ? "Lion" : "Universe"},
                                               {"test", i == 1},
                                               {"why", i == 0 ? Json("boss cap 3 reached") : Json(nullptr)}});
    return s;
}

void build_gameplay(QWidget* parent, const qtui::theme::ThemeTable&) {
    // Outlives the pages: the shipped configuration and nothing else.
    static testing::StillServices services(std::make_shared<const Json>(
        load_config(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json")));
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* survival = new GameplayPage(services, true);
    survival->refresh(snapshot(2));
    row->addWidget(survival, 1);
    // Block Destruction's own configuration: Survival's actions, no gift assigned, so no God Kit.
    static testing::StillServices block_services(
        std::make_shared<const Json>(blocks::default_config(*services.config())));
    auto* blocks = new GameplayPage(block_services, false);
    blocks->block_mode();
    Json quiet = snapshot(0);
    quiet["perf_paused"] = false;
    blocks->refresh(quiet);
    row->addWidget(blocks, 1);
}

// Survival with the simulated LIVE, whole: nothing waiting (left), two bosses waiting (right). The
// queue card comes at the foot, so the Simulated TikTok card stays where it was.
void build_boss_queue(QWidget* parent, const qtui::theme::ThemeTable&) {
    static testing::StillServices services(std::make_shared<const Json>(
        load_config(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json")));
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int queued : {0, 2}) {
        auto* page = new GameplayPage(services, true);
        page->refresh(snapshot(queued));
        row->addWidget(page, 1);
    }
}

// Block Destruction under --simulate with no gift assigned yet: the Simulated TikTok card's comment
// box offers no mob name and the empty gift list says why.
void build_blocks_sim(QWidget* parent, const qtui::theme::ThemeTable&) {
    static testing::StillServices services([] {
        Json cfg = load_config(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
        cfg["gifts"] = Json::object();
        return std::make_shared<const Json>(cfg);
    }());
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    auto* blocks = new GameplayPage(services, true);
    blocks->block_mode();
    Json quiet = snapshot(0);
    quiet["perf_paused"] = false;
    blocks->refresh(quiet);
    row->addWidget(blocks, 1);
}

}  // namespace

GallerySection gameplay{{"gameplay", QSize(1800, 1000), build_gameplay, {}, {}}};
GallerySection gameplay_blocks_sim{{"gameplay_blocks_sim", QSize(900, 1560), build_blocks_sim, {}, {}}};
GallerySection gameplay_boss_queue{{"gameplay_boss_queue", QSize(1800, 2100), build_boss_queue, {}, {}}};

}  // namespace ostrel::gallery
