// The parkour actions' dialogs as the streamer meets them: the new run's question past level 1
// and Emergency Unstuck's answer when the server does not answer (the longest of its texts).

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

void page(QWidget* parent) { dialog_page(parent, "Dashboard", "Level 37 of 100. The SAVE ME countdown is idle.", "Run", "Level 37. Checkpoint at level 35."); }

GallerySection new_run_section{{
    "dialog_pk_new_run",
    {1000, 640},
    [](QWidget* parent, const qtui::theme::ThemeTable&) { page(parent); },
    [](QWidget* root) {
        place_dialog(root, dlg::make_question(root, "Start New Run",
                                              "Start a new run at Level 1? The current run (Level 37) ends. "
                                              "Gifts, sounds and settings stay.",
                                              {{"Cancel", "cancel", false}, {"Start New Run", "ok", true}})
                               .dialog);
    },
    {},
}};

GallerySection unstuck_section{{
    "dialog_pk_unstuck",
    {1000, 640},
    [](QWidget* parent, const qtui::theme::ThemeTable&) { page(parent); },
    [](QWidget* root) {
        place_dialog(root, dlg::make_question(root, "Emergency Unstuck",
                                              "No answer from the Parkour server (no answer within 10 s).",
                                              {{"OK", "ok", true}})
                               .dialog);
    },
    {},
}};

}  // namespace

}  // namespace ostrel::gallery
