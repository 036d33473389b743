// The close question over a page: three buttons (Cancel, Keep server running, Stop everything) under
// a three-line text, the widest button row of the window's questions.

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"

namespace ostrel::gallery {

namespace {

namespace w = qtui::widgets;
namespace dlg = qtui::dialogs;

void page(QWidget* parent) {
    auto* v = w::vbox(parent, {40, 36, 40, 36}, 20);
    v->addWidget(w::label("Dashboard", "h1"));
    v->addWidget(w::label("Closing\u2026 Stopping the server (saving the world)\u2026", "subtitle"));
    auto* card = glass_frame("Card");
    card->setMinimumSize(600, 220);
    auto* c = w::vbox(card, {24, 20, 24, 20}, 8);
    c->addWidget(w::label("Minecraft server", "cardTitle"));
    c->addWidget(w::label("Online - Steve is in the world.", "muted", true));
    c->addStretch(1);
    v->addWidget(card);
    v->addStretch(1);
}

GallerySection close_section{{
    "dialog_close",
    {1000, 640},
    [](QWidget* parent, const qtui::theme::ThemeTable&) { page(parent); },
    [](QWidget* root) {
        place_dialog(root, dlg::make_question(root, "Close",
                                              "Also stop the Minecraft server?\n\nStop everything: the world is "
                                              "saved and the server stops.\nKeep server running: only this "
                                              "window closes.",
                                              {{"Cancel", "cancel", false},
                                               {"Keep server running", "no", false},
                                               {"Stop everything", "yes", true}})
                               .dialog);
    },
    {},
}};

}  // namespace

}  // namespace ostrel::gallery
