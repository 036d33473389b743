// The header's tabs with the rail under the picked one.

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/kit/stage/tab_rail.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"

namespace ostrel::gallery {

namespace {

namespace w = qtui::widgets;

GallerySection tab_rail{{
    "tab_rail",
    {900, 140},
    [](QWidget* parent, const qtui::theme::ThemeTable&) {
        auto* v = w::vbox(parent, {0, 30, 0, 0}, 0);
        auto* header = new QFrame;
        header->setObjectName("Header");
        header->setFixedHeight(60);
        auto* row = w::hbox(header, {32, 0, 32, 0}, 24);
        for (const char* name : {"Dashboard", "Gifts", "Gameplay", "Logs"}) {
            auto* b = w::button(name, "tab");
            b->setCheckable(true);
            // Exactly one tab is checked, and the second callback finds the rail's place by that
            // mark.
            b->setChecked(QString(name) == "Gifts");
            row->addWidget(b, 0, Qt::AlignBottom);
        }
        row->addStretch(1);
        v->addWidget(header);
        v->addStretch(1);
        auto* rail = new qtui::stage::TabRail(header);
        // Runs after the loop above because the layout has by then made the buttons children of
        // the header, where findChildren looks.
        for (auto* b : header->findChildren<QPushButton*>()) rail->watch(b);
    },
    [](QWidget* root) {
        auto* rail = root->findChild<qtui::stage::TabRail*>();
        // Done here and not while building, since the layout gives the buttons their places only
        // later. If there is no rail or no checked button, nothing moves.
        for (auto* b : root->findChildren<QPushButton*>()) {
            if (rail && b->isChecked()) rail->move_to(b, false);
        }
    },
    {},
}};

}  // namespace

}  // namespace ostrel::gallery
