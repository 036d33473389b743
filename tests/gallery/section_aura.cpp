// The OpenGL backdrop (the Viruz Eder), motion off: Home (house light, crown at its home place), a
// game page with its cover handed over as art, and the intro half bloomed. It needs OpenGL, so it
// draws only when the gallery runs on a display:
//   OSTREL_GALLERY_DISPLAY=1 xvfb-run -a env LIBGL_ALWAYS_SOFTWARE=1 build/release/tests/qtui_gallery
// Offscreen these pictures show a note instead.

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>
#include <functional>

#include "gallery.hpp"
#include "ostrel/qtui/kit/motion/aura_root.hpp"
#include "ostrel/qtui/kit/motion/backdrop.hpp"

namespace ostrel::gallery {

namespace {

constexpr QSize SIZE(960, 540);

// A pixel-art stand-in for a game cover: sky, hills and blocks.
QImage cover() {
    QImage img(256, 144, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient sky(0, 0, 0, 144);
    sky.setColorAt(0, QColor("#5FB0FF"));
    sky.setColorAt(1, QColor("#C8E8FF"));
    p.fillRect(img.rect(), sky);
    for (int x = 0; x < 256; x += 16) {
        int top = 90 + ((x * 7) % 23);
        p.fillRect(x, top, 16, 144 - top, QColor("#5FA84A"));
        p.fillRect(x, top + 8, 16, 144 - top, QColor("#7A5232"));
    }
    p.fillRect(180, 40, 24, 24, QColor("#FFE46B"));
    return img;
}

void aura(QWidget* parent, const std::function<void(qtui::AuraRoot*)>& setup) {
    if (!qtui::backdrop::gl_possible()) {
        auto* note = new QLabel("The OpenGL backdrop draws only on a display (OSTREL_GALLERY_DISPLAY=1 under Xvfb).",
                                parent);
        note->setGeometry(20, 20, SIZE.width() - 40, 40);
        return;
    }
    auto* root = new qtui::AuraRoot;
    root->setParent(parent);
    root->setGeometry(0, 0, SIZE.width(), SIZE.height());
    setup(root);
}

GallerySection home{{"aura_home", SIZE,
                     [](QWidget* parent, const qtui::theme::ThemeTable&) {
                         aura(parent, [](qtui::AuraRoot* root) { root->place_crown(qtui::backdrop::CROWN_HOME, false); });
                     },
                     {},
                     {}}};

GallerySection game{{"aura_game", SIZE,
                     [](QWidget* parent, const qtui::theme::ThemeTable&) {
                         aura(parent, [](qtui::AuraRoot* root) {
                             static const QImage art = cover();
                             root->set_light(std::string("survival"));
                             root->set_art(art, QRectF(60, 70, 448, 252), QRectF(0, 40, SIZE.width(), SIZE.height() - 40));
                         });
                     },
                     {},
                     {}}};

GallerySection intro{{"aura_intro", SIZE,
                      [](QWidget* parent, const qtui::theme::ThemeTable&) {
                          aura(parent, [](qtui::AuraRoot* root) {
                              root->place_crown(qtui::backdrop::CROWN_INTRO, false);
                              root->set_intro(0.5);
                          });
                      },
                      {},
                      {}}};

}  // namespace

}  // namespace ostrel::gallery
