// The launcher: the sidebar in its full and compact forms (Survival running, a game selected, the
// LIVE pill, the account row), the header's search box empty and holding text, game cards at
// rest, hovered and focused, and the cover drawing with and without art.

#include <QCoreApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/launcher/account_row.hpp"
#include "ostrel/qtui/launcher/cover.hpp"
#include "ostrel/qtui/launcher/game_card.hpp"
#include "ostrel/qtui/launcher/nav_row.hpp"
#include "ostrel/qtui/launcher/search_box.hpp"
#include "ostrel/qtui/launcher/sidebar.hpp"
#include "ostrel/qtui/launcher/status_pill.hpp"

namespace ostrel::gallery {

namespace {

using namespace qtui::launcher;

// The ids come back with a prefix as the sidebar's row keys: blocks is selected as game:blocks
// below.
const Sidebar::Modes MODES = {
    {"survival", "Survival Velmora"},   {"parkour", "100-Dedur Uzuvode"}, {"horror", "Murkfall"},
    {"blocks", "Block Destruction"},    {"replace", "Chunk Replacement"}, {"dropper", "Dropper"},
    {"playrooms", "Playrooms Velmora"},
};

Sidebar* sidebar(bool compact) {
    auto* s = new Sidebar(MODES, "survival", true, "1.3.15");
    s->status->set("LIVE", "ok");
    // The compact sidebar gets an empty name, so the pair also shows the account row without an
    // account.
    s->account->set_name(compact ? "" : "anna_streams");
    s->set_compact(compact);
    // Survival is the running game, but another row is selected, so the two marks can be seen
    // apart.
    s->select(compact ? "home" : "game:blocks");
    // Only a mark: after_show looks for this property and sends the hover event, since no real
    // pointer is over the widget.
    s->row("game:horror")->setProperty("gallery_hover", true);
    return s;
}

void build_launcher(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 24, 0);
    row->setSpacing(24);
    row->addWidget(sidebar(false));
    row->addWidget(sidebar(true));

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 24, 0, 24);
    right->setSpacing(16);
    auto* boxes = new QHBoxLayout;
    auto* empty = new SearchBox(parent);
    auto* typed = new SearchBox(parent);
    typed->setText("blo");
    boxes->addWidget(empty);
    boxes->addWidget(typed);
    boxes->addStretch(1);
    right->addLayout(boxes);

    auto* cards = new QGridLayout;
    cards->setSpacing(8);
    auto* rest =
        new GameCard("survival", "Survival Velmora", "Chat spawns mobs, gifts drop loot.", "Running");
    auto* hover = new GameCard("dropper", "Dropper", "Fall through the levels your chat builds.", "Ready");
    hover->setProperty("gallery_hover", true);
    // An id without art, an overlong description and an empty status put the card's fallbacks into
    // one picture. The object name set below lets after_show give it the focus.
    auto* focus = new GameCard("nope", "A game without its art",
                               "A long description that runs past the card's edge.", "");
    focus->setObjectName("gallery_focus");
    cards->addWidget(rest, 0, 0);
    cards->addWidget(hover, 0, 1);
    cards->addWidget(focus, 1, 0);

    auto* covers = new QLabel(parent);
    // Large enough for all four covers: the rightmost ends at x = 330 and the lowest at y = 230.
    QImage img(340, 236, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before the covers are drawn with gaps
    // between them.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw_cover(p, QRectF(0, 8, 160, 90), "blocks", 16);
    draw_cover(p, QRectF(170, 8, 160, 90), "horror", 16, 1.05);
    draw_cover(p, QRectF(0, 110, 200, 120), "nope", 16);
    draw_cover(p, QRectF(220, 110, 32, 22), "dropper", 5);
    // The painter has to let go of the image before it is turned into a pixmap.
    p.end();
    covers->setPixmap(QPixmap::fromImage(img));
    cards->addWidget(covers, 1, 1);
    right->addLayout(cards);
    right->addStretch(1);
    row->addLayout(right, 1);
}

void after_show(QWidget* root) {
    // Run first, so that a late re-select can't change the rows after the hover and focus states
    // are set.
    QCoreApplication::processEvents();  // the sidebars' deferred re-selects
    // One event on the stack serves every marked widget, because sendEvent delivers it at once and
    // does not take ownership.
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    for (auto* w : root->findChildren<QWidget*>())
        if (w->property("gallery_hover").toBool()) QCoreApplication::sendEvent(w, &e);
    // The Tab reason makes this count as keyboard focus, as if the user had tabbed to the card.
    if (auto* card = root->findChild<GameCard*>("gallery_focus")) card->setFocus(Qt::TabFocusReason);
}

GallerySection launcher{{"launcher", QSize(1400, 900), build_launcher, after_show, {}}};

}  // namespace

}  // namespace ostrel::gallery
