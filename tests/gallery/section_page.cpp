// A page of the widget kit: kicker, title row with an action, three cards.

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"

namespace ostrel::gallery {

namespace {

namespace w = qtui::widgets;

GallerySection page_section{{
    "page",
    {1100, 700},
    [](QWidget* parent, const qtui::theme::ThemeTable&) {
        auto* v = w::vbox(parent);
        auto* page = new w::Page("Dashboard", "Your LIVE, your world and your gifts at a glance.");
        page->setStyleSheet("QScrollArea#Page, QWidget#PageBody { background: transparent; }");
        page->set_kicker(QString::fromUtf8("survival velmora  \u00b7  dashboard"));
        page->actions->addWidget(w::button("Start server", "primary"));
        page->actions->addWidget(w::button("Settings"));
        page->chips->addWidget(new w::Pill("Server online", "ok"));
        page->chips->addWidget(new w::Pill("TikTok offline", "muted"));
        page->chips->addStretch(1);
        const char* titles[] = {"Connections", "Gifts", "World"};
        const char* notes[] = {"TikTok @lumen.plays, not connected.", "12 gifts mapped to actions.",
                               "Survival world, 3 days old."};
        for (int i = 0; i < 3; ++i) {
            auto* card = new w::Card;
            card->lay->addWidget(w::label(titles[i], "cardTitle"));
            card->lay->addWidget(w::label(notes[i], "muted", true));
            page->add(card);
        }
        page->finish();
        v->addWidget(page);
    },
    {},
    {},
}};

}  // namespace

}  // namespace ostrel::gallery
