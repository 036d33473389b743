// The Chunk Replacement page: a running round with a replacement under way, own names and blocked
// names filled, a 20×20 area centred on the streamer and the Advanced fold open (left); a world a
// Black Hole consumed, the prepared worlds card shown around its notice (middle); the page's foot,
// the Block Narrator and test cards with a try-out and a test answer (right).

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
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
    const Json live =
        Json::parse(R"({"blocks": {"paused": false, "remaining": 3.2, "round": 12, "manual": false,
        "test_mode": false, "auto_menu": true, "menu_open": false, "plugin_ok": true,
        "where": {"cx": 3, "cz": -5, "env": "NORMAL"}, "black_hole": null,
        "replacing": {"name": "Water", "set": 640, "found": 1024},
        "last": {"round": 11, "key": "stone", "name": "Stone", "votes": 3, "total": 5, "found": 1600, "size": 20,
                 "ms": 1234}}})");
    auto* top = new ReplacePage(services);
    top->adv_btn->click();
    top->refresh(live);
    row->addWidget(top, 1);

    Json consumed = live;
    consumed["blocks"]["paused"] = true;
    consumed["blocks"]["reasons"] = Json::array({"world consumed - switch world"});
    consumed["blocks"]["replacing"] = nullptr;
    consumed["blocks"]["black_hole"] = {{"state", "consumed"}, {"removed", 2000000}, {"total", 2000000}};
    consumed["blocks"]["worlds"] = {{"ready", {"world_2", "world_3"}},
                                    {"generating", {"world_4"}},
                                    {"active", "world"},
                                    {"switching", false},
                                    {"switch_status", ""}};
    auto* mid = new ReplacePage(services);
    mid->refresh(consumed);
    row->addWidget(mid, 1);

    auto* foot = new ReplacePage(services);
    foot->refresh(live);
    foot->try_edit->setText("watter");
    foot->test_block->setText("sand");
    foot->test_msg->setText(QString::fromUtf8(
        "Sand: 1600 block(s) are being replaced in the 20\u00d720 area around you (y -64..319)."));
    row->addWidget(foot, 1);
}

void scroll(QWidget* root) {
    const auto pages = root->findChildren<ReplacePage*>();
    if (pages.size() != 3) return;
    pages[1]->ensureWidgetVisible(pages[1]->worlds_card, 0, 0);
    QScrollBar* end = pages[2]->verticalScrollBar();
    end->setValue(end->maximum());
}

}  // namespace

GallerySection replace_page{{"replace_page", QSize(3300, 1200), build_replace_page, scroll, {}}};

}  // namespace ostrel::gallery
