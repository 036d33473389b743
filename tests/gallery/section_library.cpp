// The game library page: Survival running and picked (the Playing-now pill, no Play); a second
// window running Block Destruction with Dropper picked (Play shown) and the Horror tile hovered;
// under them a stage half-way through a cross-fade and covers at rest and at full hover zoom.

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "gallery.hpp"
#include "ostrel/qtui/library/cover.hpp"
#include "ostrel/qtui/library/game_tile.hpp"
#include "ostrel/qtui/library/library_page.hpp"
#include "ostrel/qtui/library/stage.hpp"

namespace ostrel::gallery {

namespace {

using namespace qtui::library;

void build_library(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* col = new QVBoxLayout(parent);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* running = new LibraryPage("survival", [](const std::string&) {});
    running->setFixedHeight(760);
    col->addWidget(running);
    auto* other = new LibraryPage("blocks", [](const std::string&) {});
    other->pick("dropper", false);
    other->cards[2]->hover = true;
    other->setFixedHeight(760);
    col->addWidget(other);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(24, 12, 24, 12);
    row->setSpacing(16);
    auto* fade = new Stage;
    fade->setObjectName("fadingStage");
    fade->setFixedWidth(760);
    fade->show_game("parkour");
    row->addWidget(fade);
    auto* covers = new QVBoxLayout;
    covers->setSpacing(12);
    for (double z : {1.0, 1.03}) {
        auto* c = new Cover("playrooms");
        c->setFixedWidth(320);
        if (z > 1.0) {
            c->hover(true);
            c->anim().pause();
            c->anim().setCurrentTime(Cover::ZOOM_MS);
        }
        covers->addWidget(c);
    }
    covers->addStretch(1);
    row->addLayout(covers);
    row->addStretch(1);
    col->addLayout(row);
}

void fade_half_way(QWidget* root) {
    // Shown now, so the pick cross-fades; hold it at 120 ms of 460. (Stage has no meta-object of
    // its own, so it is found by name, not by findChildren<Stage*>.)
    if (auto* s = static_cast<Stage*>(root->findChild<QWidget*>("fadingStage"))) {
        s->show_game("horror");
        s->anim().pause();
        s->anim().setCurrentTime(120);
    }
}

GallerySection library{{"library", QSize(1440, 1980), build_library, fade_half_way, {}}};

}  // namespace

}  // namespace ostrel::gallery
