// The Chunk Replacement page: own names and blocked names filled, a 20×20 area centred on the
// streamer and the Advanced fold open (left); the same page scrolled to the Pause and Countdown
// window cards (middle) and to its foot, the Block Narrator and test cards (right).

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/qtui/replace/replace_page.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {
namespace {

using qtui::replace::ReplacePage;

void build_replace_page(QWidget* parent, const qtui::theme::ThemeTable&) {
    static testing::StillServices services(std::make_shared<const Json>(Json::parse(R"({
        "mode": "replace",
        "replace": {"round_s": 8, "match_mode": "contains", "area_size": 20, "align": "center",
                    "extra_aliases": {"rocks": "stone", "bouncy": "slime_block"},
                    "disabled": ["tnt", "magma_block", "lava_cauldron"], "pause_on_death": false}
    })")));
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* top = new ReplacePage(services);
    top->adv_btn->click();
    row->addWidget(top, 1);
    row->addWidget(new ReplacePage(services), 1);
    row->addWidget(new ReplacePage(services), 1);
}

void scroll(QWidget* root) {
    const auto pages = root->findChildren<ReplacePage*>();
    if (pages.size() != 3) return;
    QScrollBar* mid = pages[1]->verticalScrollBar();
    mid->setValue(mid->maximum() / 2);
    QScrollBar* end = pages[2]->verticalScrollBar();
    end->setValue(end->maximum());
}

}  // namespace

GallerySection replace_page{{"replace_page", QSize(3300, 1200), build_replace_page, scroll, {}}};

}  // namespace ostrel::gallery
