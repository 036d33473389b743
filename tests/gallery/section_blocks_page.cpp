// The Blocks page of Block Destruction: own names and blocked names filled, a 25×25 area and the
// advanced box open (left); the same page scrolled to its foot, the Lucky Blocks card (right).

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {
namespace {

using qtui::blocks::BlocksPage;

void build_blocks_page(QWidget* parent, const qtui::theme::ThemeTable&) {
    static testing::StillServices services(std::make_shared<const Json>(Json::parse(R"({
        "mode": "blocks",
        "blocks": {"round_s": 90, "match_mode": "contains", "area_size": 25, "physics": true,
                   "extra_aliases": {"diamonds": "diamond_ore", "rocks": "stone"},
                   "disabled": ["water", "lava"], "pause_on_death": false}
    })")));
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* top = new BlocksPage(services);
    top->adv_btn->click();
    row->addWidget(top, 1);
    auto* bottom = new BlocksPage(services);
    row->addWidget(bottom, 1);
}

void scroll_down(QWidget* root) {
    const auto pages = root->findChildren<BlocksPage*>();
    if (pages.size() == 2) pages[1]->verticalScrollBar()->setValue(pages[1]->verticalScrollBar()->maximum());
}

}  // namespace

GallerySection blocks_page{{"blocks_page", QSize(2800, 1100), build_blocks_page, scroll_down, {}}};

}  // namespace ostrel::gallery
