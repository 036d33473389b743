// The world actions' questions over a page: New World with its backup box and the paragraph on
// waiting gift jobs (the longest question of the window), and the Next World confirmation.

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/actions/world_actions.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"

namespace ostrel::gallery {

namespace {

namespace w = qtui::widgets;
namespace dlg = qtui::dialogs;

// Pictures two questions of the world actions over one and the same page. An entry's first
// callback draws the Worlds page through page(); its second builds the question with make_question
// and passes the result's dialog to place_dialog, with the same root as the question's parent.
// Only the dialog is taken from that result, so no answer is waited for and no world is touched.
void page(QWidget* parent) { dialog_page(parent, "Worlds", "The streaming world and the worlds prepared for Next World.", "world", "2 fresh worlds ready, 1 being generated.", {600, 220}); }

GallerySection new_world_section{{
    "dialog_new_world",
    {1100, 760},
    [](QWidget* parent, const qtui::theme::ThemeTable&) { page(parent); },
    [](QWidget* root) {
        // The wording comes from new_world_question, the application's own function, so a change
        // of text there shows up in this picture without an edit here.
        place_dialog(
            root, dlg::make_question(root, "New World",
                                     QString::fromStdString(qtui::actions::new_world_question("world", 3)),
                                     {{"Cancel", "cancel", false}, {"Create New World", "ok", true}}, "warn",
                                     "Back up the current world first (recommended)", true)
                      .dialog);
    },
    {},
}};

GallerySection next_world_section{{
    "dialog_next_world",
    {1000, 640},
    [](QWidget* parent, const qtui::theme::ThemeTable&) { page(parent); },
    [](QWidget* root) {
        // This wording is a literal, so a change made elsewhere does not reach the picture until
        // the string is edited too. The call leaves out the last three arguments passed for New
        // World, and their defaults apply.
        place_dialog(root, dlg::make_question(
                               root, "Next World",
                               "Move to a brand-new world now?\n\nYour inventory, ender chest, XP and "
                               "effects are reset. The world you are in now is deleted afterwards (unless "
                               "keep_backups is on in config.json; your original world is never "
                               "deleted).\nTikTok stays connected; gifts sent meanwhile are kept.",
                               {{"Cancel", "cancel", false}, {"Next World", "ok", true}})
                               .dialog);
    },
    {},
}};

}  // namespace

}  // namespace ostrel::gallery
