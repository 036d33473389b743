// The live dashboard pieces: the countdown ring counting (12 s of 30), hot (2.5 s), paused with a
// leader and at the black-hole call; the vote race with five rows, the leader crowned, one row at
// 0 votes, swatches on.

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/kit/live/countdown_ring.hpp"
#include "ostrel/qtui/kit/live/vote_race.hpp"

namespace ostrel::gallery {

namespace {

void build_live(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(24);

    auto* counting = new qtui::CountdownRing;
    counting->set_state(12.0, 30.0, false, "");
    auto* hot = new qtui::CountdownRing;
    hot->set_state(2.5, 30.0, false, "tnt");
    auto* paused = new qtui::CountdownRing;
    paused->set_state(18.0, 30.0, true, "Magma Block");
    auto* hole = new qtui::CountdownRing;
    hole->set_state(0.0, 30.0, true, "", "black hole");
    grid->addWidget(captioned(counting, "counting, 12 s of 30"), 0, 0);
    grid->addWidget(captioned(hot, "hot, 2.5 s, leader"), 0, 1);
    grid->addWidget(captioned(paused, "paused, leader"), 0, 2);
    grid->addWidget(captioned(hole, "black hole"), 0, 3);

    auto* race = new qtui::VoteRace(5, true);
    race->setFixedWidth(600);
    race->set_ranking({{"tnt", "TNT", 14},
                       {"water", "Water", 9},
                       {"magma_block", "Magma Block", 5},
                       {"oak_fence", "Oak Fence", 1},
                       {"cobweb", "Cobweb", 0}});
    grid->addWidget(captioned(race, "vote race, five rows"), 1, 0, 1, 3, Qt::AlignLeft);
    auto* empty = new qtui::VoteRace(3, false);
    empty->setFixedWidth(260);
    empty->set_empty("No votes yet. Viewers vote by typing a block's name in the chat.");
    grid->addWidget(captioned(empty, "empty text"), 1, 3, Qt::AlignTop);
}

GallerySection live{{"live_ring_race", QSize(1040, 620), build_live, {}, {}}};

}  // namespace

}  // namespace ostrel::gallery
