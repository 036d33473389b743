// The Playrooms mod actions' dialogs with their longest texts: the installation's question for a
// folder without the mod loader and with other mods, and a failed installation's reason.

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

// Both sections stand on this same page, so their pictures differ in the dialog and the canvas
// height alone.
void page(QWidget* parent) { dialog_page(parent, "Gameplay", "Playrooms Velmora: the game folder and its mod.", "Game mod", "Not installed."); }

// The canvas is 60 pixels higher than the next section's because this question has four
// paragraphs.
GallerySection install_section{{
    "dialog_pr_install",
    {1000, 700},
    [](QWidget* parent, const qtui::theme::ThemeTable&) { page(parent); },
    [](QWidget* root) {
        // The whole text is fixed here: path, download size and mod names are samples, and neither
        // the disk nor the network is asked. New wording in the real question has to be repeated
        // here by hand. Adjacent literals join without a break, so lines end just at each \n and
        // where the dialog wraps them. The long path has no spaces, which makes it the hard case
        // for wrapping.
        place_dialog(
            root,
            dlg::make_question(
                root, "Install mod",
                "Install the Velmora mod into\n/home/streamer/.local/share/Steam/steamapps/common/"
                "Playrooms?\n\nYour Playrooms saves are backed up first (to the Velmora backups "
                "folder).\n\nBepInEx 6 (the free, open-source mod loader for Unity games) is not "
                "installed yet: it will be downloaded from builds.bepinex.dev (about 34 MB).\n\nOther "
                "mods found (kept as they are): MoreBalls, CameraTweaks.",
                {{"Cancel", "cancel", false}, {"Install", "ok", true}})
                .dialog);
    },
    {},
}};

GallerySection install_failed_section{{
    "dialog_pr_install_failed",
    {1000, 640},
    [](QWidget* parent, const qtui::theme::ThemeTable&) { page(parent); },
    [](QWidget* root) {
        // A failure leaves nothing to choose, so there is a single OK button. The extra "warn"
        // argument sets this dialog apart from the install question, which leaves that argument at
        // its default. The reason is a literal too, and no installation is attempted to obtain it.
        place_dialog(root,
                     dlg::make_question(root, "Install mod",
                                        "Could not install the mod: An older BepInEx (version 5 / Mono) is "
                                        "installed in the Playrooms folder. Playrooms needs BepInEx 6 for "
                                        "IL2CPP games; remove the old one first (see the uninstall notes).",
                                        {{"OK", "ok", true}}, "warn")
                         .dialog);
    },
    {},
}};

}  // namespace

}  // namespace ostrel::gallery
