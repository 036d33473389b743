// The header's pieces: the logo tile at 30 and 96 px, the theme toggle, segmented controls at rest
// and half-way through a glide, and the mode picker closed and open with seven modes (the list is
// a popup window: its picture is laid over the page where it opened).

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cstdlib>
#include <string>

#include "gallery.hpp"
#include "ostrel/qtui/kit/widgets/badges.hpp"
#include "ostrel/qtui/kit/widgets/mode_picker.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"

namespace ostrel::gallery {

namespace {

// Both pickers get their own copy of this list.
std::vector<qtui::widgets::ModeRecord> modes() {
    return {
        {"survival", "Survival Velmora", "Gifts spawn bosses, kits, nukes", "\u26CF\uFE0F", ""},
        {"parkour", "Parkour", "Climb the levels, gifts push you around", "\U0001F3C3", ""},
        {"horror", "Horror", "A dark night with the crow", "\U0001F47B", ""},
        {"blocks", "Block Destruction", "Chat breaks the world block by block", "\U0001F9F1", ""},
        {"replace", "Chunk Replacement", "Chat votes which block takes over", "\U0001F504", ""},
        {"dropper", "Dropper", "Fall through the levels and land", "\U0001FA82", ""},
        {"playrooms", "Playrooms", "Balls pour into the rooms", "\U0001F3AE", ""},
    };
}

QLabel* caption(const char* text) {
    auto* l = new QLabel(text);
    l->setProperty("role", "muted");
    return l;
}

void build(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* v = new QVBoxLayout(parent);
    v->setContentsMargins(32, 28, 32, 28);
    v->setSpacing(18);
    auto* badges = new QHBoxLayout;
    badges->setSpacing(14);
    badges->addWidget(new qtui::widgets::LogoTile);
    badges->addWidget(new qtui::widgets::LogoTile(96, 24));
    badges->addWidget(new qtui::widgets::ThemeToggle);
    auto* picker = new qtui::widgets::ModePicker(modes());
    picker->setObjectName("Modes");
    badges->addWidget(picker);
    auto* open = new qtui::widgets::ModePicker(modes());
    // after_show finds this picker and the Glide control by object name. It skips a name it can't
    // find, so a rename on one side only would leave the picture without the open list or the
    // glide, and with no error.
    open->setObjectName("OpenModes");
    open->select(3);
    badges->addWidget(open);
    badges->addStretch(1);
    v->addLayout(badges);
    auto* rest = new qtui::widgets::Segmented({"Off", "On"});
    rest->select(1);
    v->addWidget(caption("Segmented at rest"));
    v->addWidget(rest);
    auto* glide = new qtui::widgets::Segmented({"Green", "Custom colour", "Transparent", "Dark"});
    glide->setObjectName("Glide");
    v->addWidget(caption("Half-way from Green to Transparent"));
    // The control is left at its first segment here; the glide itself starts in after_show, once
    // the page has been built.
    v->addWidget(glide);
    v->addStretch(1);
}

void after_show(QWidget* root) {
    if (auto* glide = root->findChild<qtui::widgets::Segmented*>("Glide")) {
        const char* old = std::getenv("VELMORA_REDUCE_MOTION");
        // The value is copied because the pointer from getenv may no longer be valid once the
        // environment is changed.
        std::string keep = old ? old : "";
        // Reduced motion is lifted just for the select call, so that the glide runs even where the
        // tests are started with it. Afterwards the variable returns only if it existed before,
        // since an empty value is not the same as an unset one.
        unsetenv("VELMORA_REDUCE_MOTION");
        glide->select(2);
        if (old) setenv("VELMORA_REDUCE_MOTION", keep.c_str(), 1);
        if (auto* anim = glide->_anim()) {
            // Paused first, then moved to 120 ms, so the picture shows the same moment however
            // fast the machine is.
            anim->pause();
            anim->setCurrentTime(120);
        }
    }
    if (auto* open = root->findChild<qtui::widgets::ModePicker*>("OpenModes")) {
        open->open_menu();
        auto* menu = open->popup();
        // The fade is stopped before the opacity is set, or its next step would overwrite the full
        // opacity.
        menu->_fade()->stop();
        menu->setWindowOpacity(1.0);
        // Lets pending layout and paint events finish before the picture is taken.
        QApplication::processEvents();
        QPixmap shot = menu->grab();
        auto* label = new QLabel(root);
        label->setAttribute(Qt::WA_TranslucentBackground);
        label->setStyleSheet("background: transparent; border: none;");
        label->setPixmap(shot);
        // The position of a popup window is in screen coordinates, so it is mapped into the page
        // first. This needs the menu still open, which is why it is hidden last.
        label->setGeometry(QRect(root->mapFromGlobal(menu->pos()), shot.size()));
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        label->show();
        label->raise();
        menu->hide();
    }
}

GallerySection header{{"header", QSize(1000, 720), build, after_show, {}}};

}  // namespace

}  // namespace ostrel::gallery
