// The Blocks page's Pause card during a round: where the desktop's reads exist, the pause menu is
// watched (left); where they don't, the two menu switches are off limits and the line says why
// (right).

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {
namespace {

using qtui::blocks::BlocksPage;

void build_blocks_page_pause(QWidget* parent, const qtui::theme::ThemeTable&) {
    static testing::StillServices services(std::make_shared<const Json>(Json::parse(R"({"mode": "blocks"})")));
    const Json summary = Json::parse(R"({"t": 5.0, "remaining": 45.0, "duration": 60.0, "phase": "voting",
        "round": 4, "paused": false, "reasons": [], "manual": false, "menu_open": false, "menu_reason": "",
        "ranking": [], "round_votes": 0, "last": null, "deleting": null, "where": {}, "plugin_ok": null,
        "lucky": [], "stats": {}, "ignored_paused": 0, "warn_s": 10.0, "danger_s": 5.0, "auto_menu": true,
        "test_mode": false, "types": 120})");
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (bool watchable : {true, false}) {
        qtui::blocks::BlocksPageHost host;
        host.menu_watchable = [watchable] { return watchable; };
        auto* page = new BlocksPage(services, std::move(host));
        page->refresh(Json{{"blocks", summary}});
        row->addWidget(page, 1);
    }
}

void scroll_to_pause(QWidget* root) {
    for (BlocksPage* page : root->findChildren<BlocksPage*>()) {
        QWidget* card = page->menu_lbl->parentWidget();
        page->verticalScrollBar()->setValue(card->mapTo(page->widget(), QPoint(0, 0)).y() - 24);
    }
}

}  // namespace

GallerySection blocks_page_pause{{"blocks_page_pause", QSize(2800, 560), build_blocks_page_pause, scroll_to_pause, {}}};

}  // namespace ostrel::gallery
