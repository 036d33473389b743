// The Blocks page scrolled to its "Countdown window" card: the default look with the colours
// collapsed (left); a custom look on the dark background with "More colours" open (right).

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/stream/countdown_card.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {
namespace {

using qtui::blocks::BlocksPage;

void build_countdown_pages(QWidget* parent, const qtui::theme::ThemeTable&) {
    static testing::StillServices plain(std::make_shared<const Json>(Json::parse(R"({"mode": "blocks"})")));
    static testing::StillServices custom(std::make_shared<const Json>(Json::parse(R"({
        "mode": "blocks",
        "blocks": {"timer": {"background": "dark", "size": 340, "text_size": 120, "ring": 18,
                             "warn_s": 15, "danger_s": 5, "ring_color": "#38BDF8",
                             "warn_color": "#FACC15", "danger_color": "#F43F5E",
                             "track_color": "#1E293B", "face_color": "#0F172A",
                             "text_color": "#F8FAFC", "digits": "font", "on_top": false}}
    })")));
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new BlocksPage(plain), 1);
    auto* open = new BlocksPage(custom);
    open->countdown_card->more_btn->click();
    row->addWidget(open, 1);
}

// Each page scrolled so that its countdown card stands near the top.
void scroll_to_card(QWidget* root) {
    for (BlocksPage* page : root->findChildren<BlocksPage*>())
        page->verticalScrollBar()->setValue(page->countdown_card->y() - 24);
}

}  // namespace

GallerySection blocks_page_countdown{
    {"blocks_page_countdown", QSize(2800, 900), build_countdown_pages, scroll_to_card, {}}};

}  // namespace ostrel::gallery
