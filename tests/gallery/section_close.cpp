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
    dialog_page(parent, "Dashboard", "Closing\u2026 Stopping the server (saving the world)\u2026", "Minecraft server",
                "Online - Steve is in the world.", {600, 220});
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
