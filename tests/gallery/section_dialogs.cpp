// The question dialogs over a page: a confirm with the "Careful" mark and an ask with a checkbox.
// A dialog is a window of its own, so the section takes its picture and lays it where the dialog
// stands (centred on the page at night, over the backdrop at full strength).

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"

namespace ostrel::gallery {

namespace {

namespace w = qtui::widgets;
namespace dlg = qtui::dialogs;

// Builds the page that stands behind both question dialogs. It runs from each section's build
// callback, so it exists before the dialog callback measures the root and lays a picture over it.
void page(QWidget* parent) {
    auto* v = w::vbox(parent, {40, 36, 40, 36}, 20);
    v->addWidget(w::label("Gifts", "h1"));
    v->addWidget(w::label("Which gift does what in the game.", "subtitle"));
    auto* grid = new QGridLayout;
    grid->setSpacing(20);
    for (int i = 0; i < 4; ++i) {
        auto* card = glass_frame("Card");
        card->setMinimumSize(300, 150);
        auto* c = w::vbox(card, {24, 20, 24, 20}, 8);
        c->addWidget(w::label(i % 2 ? "Rose" : "Galaxy", "cardTitle"));
        c->addWidget(w::label("Spawns a wave of zombies around the player.", "muted", true));
        c->addStretch(1);
        // Fills the grid row by row: cards 0 to 3 land at (0,0), (0,1), (1,0) and (1,1). With the
        // same i % 2 choosing the title, the left column is all Galaxy and the right all Rose.
        grid->addWidget(card, i / 2, i % 2);
    }
    v->addLayout(grid);
    v->addStretch(1);
}

// Passes on only the dialog pointer of the Question; the buttons and texts are already inside the
// dialog by then.
void place(QWidget* root, dlg::Question q) { place_dialog(root, q.dialog); }

GallerySection confirm_section{{
    "dialog_confirm",
    {1000, 640},
    [](QWidget* parent, const qtui::theme::ThemeTable&) { page(parent); },
    [](QWidget* root) {
        place(root, dlg::make_question(root, "Stop the server?",
                                       "The world is saved first. Players on the server are disconnected.",
                                       {{"Cancel", "cancel", false}, {"Stop", "ok", true}}, "warn"));
    },
    {},
}};

GallerySection ask_section{{
    "dialog_ask",
    {1000, 640},
    [](QWidget* parent, const qtui::theme::ThemeTable&) { page(parent); },
    [](QWidget* root) {
        place(root,
              dlg::make_question(root, "Reset the gift list?",
                                 "Every gift goes back to its default action. Your sounds stay where they "
                                 "are.",
                                 {{"Keep", "cancel", false}, {"Reset", "reset", true}}, {},
                                 "Also reset the gift sounds", false));
    },
    {},
}};

}  // namespace

// A null card_title leaves the card out, and card_text and card_min are then not read. With a
// title, card_text must be given too.
void dialog_page(QWidget* parent, const char* title, const char* subtitle, const char* card_title,
                 const char* card_text, QSize card_min) {
    auto* v = w::vbox(parent, {40, 36, 40, 36}, 20);
    v->addWidget(w::label(title, "h1"));
    v->addWidget(w::label(subtitle, "subtitle"));
    if (card_title) {
        // A card under the dialog, so its own surface shows against something.
        auto* card = glass_frame("Card");
        card->setMinimumSize(card_min);
        auto* c = w::vbox(card, {24, 20, 24, 20}, 8);
        c->addWidget(w::label(card_title, "cardTitle"));
        c->addWidget(w::label(card_text, "muted", true));
        c->addStretch(1);
        v->addWidget(card);
    }
    v->addStretch(1);
}

// Turns a live dialog into a still picture inside root, so that a grab of root contains it
// although the dialog is a separate window.
void place_dialog(QWidget* root, qtui::dialogs::Dialog* dialog) {
    dialog->show();
    // Showing a window only queues part of its layout and paint work. Running the event loop once
    // lets the size and position settle before the grab and the pos() call below.
    QApplication::processEvents();
    QPixmap shot = dialog->grab();
    // A glass dialog keeps its own place, converted from screen to root coordinates. Any other is
    // centred by the size of its picture: a 400 x 240 shot in a 1000 x 640 root goes to (300,
    // 200).
    QPoint at = dialog->glass()
                    ? root->mapFromGlobal(dialog->pos())
                    : QPoint((root->width() - shot.width()) / 2, (root->height() - shot.height()) / 2);
    // Root owns the label, but no layout manages it, so the geometry is set by hand.
    auto* picture = new QLabel(root);
    picture->setPixmap(shot);
    picture->setGeometry(QRect(at, shot.size()));
    // A child added to a parent that is already visible stays hidden until it is shown; raising it
    // then puts it above the page's other widgets.
    picture->show();
    picture->raise();
}

}  // namespace ostrel::gallery
