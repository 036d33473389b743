// A page of the widget kit: kicker, the title row turned into the tall "survival" stage with its
// actions under the titles, three cards, and the save bar up over the page's bottom edge.

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/kit/stage/save_bar.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"

namespace ostrel::gallery {

namespace {

namespace w = qtui::widgets;

// The second callback gets just the root, so it finds the page again by its type; it needs the
// build callback to have run before it.
GallerySection page_section{{
    "page",
    {1100, 860},
    [](QWidget* parent, const qtui::theme::ThemeTable&) {
        auto* v = w::vbox(parent);
        auto* page = new w::Page("Dashboard", "Your LIVE, your world and your gifts at a glance.");
        // Both selectors carry object names, so the rule clears the background of the scroll area
        // and its body without making the cards inside them transparent.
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
        // The two arrays are read in parallel, so a fourth card needs an entry in each and a
        // higher loop bound.
        for (int i = 0; i < 3; ++i) {
            auto* card = new w::Card;
            card->lay->addWidget(w::label(titles[i], "cardTitle"));
            card->lay->addWidget(w::label(notes[i], "muted", true));
            page->add(card);
        }
        page->finish();
        page->set_stage("survival", true);
        // The save handler is empty: pressing Save in this section stores nothing.
        page->save_bar([] {});
        v->addWidget(page);
    },
    [](QWidget* root) {
        // The bar is fetched through save_bar and marked as having unsaved changes once the page
        // is complete. If the root holds no page, findChild returns null and the step does
        // nothing.
        if (auto* page = root->findChild<w::Page*>()) page->save_bar({})->set_dirty(true);
    },
    {},
}};

}  // namespace

}  // namespace ostrel::gallery
