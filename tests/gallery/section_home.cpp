// The launcher's Home page: the greeting, the loaded game's featured card with Play and Gifts, and
// the seven game cards in three columns (Playrooms not found here, the Parkour modes
// and Block Destruction naming what their servers lack); beside it a search that matches nothing.

#include <QHBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/launcher/home_page.hpp"

namespace ostrel::gallery {

namespace {

using namespace qtui::launcher;

const std::vector<GameEntry> GAMES = {
    {"survival", "Survival Velmora", "Chat spawns mobs, gifts drop loot.", "Running"},
    {"parkour", "100-Dedur Uzuvode", "A hundred levels of jumps.", "Maps missing"},
    {"horror", "Murkfall", "Horror parkour in the dark.", "Ready"},
    {"blocks", "Block Destruction", "Chat votes which blocks vanish.", "Plugin missing"},
    {"replace", "Chunk Replacement", "Chat votes which blocks take over.", "Ready"},
    {"dropper", "Dropper", "Fall through the levels your chat builds.", "Plugin and maps missing"},
    {"playrooms", "Playrooms Velmora", "Rooms full of little games.", "Game missing"},
};

void build_home(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* page = new HomePage(GAMES, "survival", "anna <3", "PAPER 1.21  ·  LIVE  ·  1,204 VIEWERS",
                              [] { return 20; });
    row->addWidget(page, 3);
    auto* none = new HomePage(GAMES, "tetris", "", "", [] { return 9; });
    none->filter("zzz");
    row->addWidget(none, 2);
}

GallerySection home{{"home", QSize(1760, 1180), build_home, {}, {}}};

}  // namespace

}  // namespace ostrel::gallery
