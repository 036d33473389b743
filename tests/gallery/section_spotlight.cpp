// Cards of the widget kit, the middle one lit by the spotlight at full level (night only).

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/kit/stage/spotlight.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"

namespace ostrel::gallery {

namespace {

namespace w = qtui::widgets;

GallerySection spotlight{{
    "spotlight",
    {1000, 320},
    [](QWidget* parent, const qtui::theme::ThemeTable&) {
        auto* row = w::hbox(parent, {40, 40, 40, 40}, 24);
        const char* titles[] = {"Survival", "Block Destruction", "Parkour"};
        for (int i = 0; i < 3; ++i) {
            auto* card = new w::Card;
            card->lay->addWidget(w::label(titles[i], "cardTitle"));
            card->lay->addWidget(w::label("Viewers' gifts change the world as you play.", "muted", true));
            card->lay->addStretch(1);
            row->addWidget(card);
        }
    },
    [](QWidget* root) {
        auto cards = root->findChildren<w::Card*>();
        if (cards.size() < 2) return;
        w::Card* lit = cards[1];
        const QPointF at = lit->mapToGlobal(QPointF(lit->width() * 0.35, 40));
        qtui::stage::Spotlight::set_cursor_for_tests([at] { return at; });
        lit->spotlight().enter();  // motion is off here: the centre moves, the level stays 0
        qtui::stage::Spotlight::set_cursor_for_tests(nullptr);
        if (lit->spotlight().centre().x() > -999) lit->spotlight().val(1.0);
    },
    {},
}};

}  // namespace

}  // namespace ostrel::gallery
