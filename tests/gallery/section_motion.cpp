// The backdrop roots: the painted night sky (the page colour in the light theme) at ratios 1 and 2.

#include <QWidget>

#include "gallery.hpp"
#include "ostrel/qtui/kit/motion/night_root.hpp"

namespace ostrel::gallery {

namespace {

// A night root that paints at a chosen ratio (offscreen has one ratio per process).
class RatioRoot : public qtui::NightRoot {
public:
    explicit RatioRoot(double ratio) : ratio_(ratio) {}
    double dpr() const override { return ratio_; }

private:
    double ratio_;
};

void night_root(QWidget* parent, double ratio) {
    auto* root = new RatioRoot(ratio);
    root->setParent(parent);
    root->setGeometry(0, 0, 1000, 700);
}

GallerySection ratio1{{"night_root", QSize(1000, 700),
                       [](QWidget* parent, const qtui::theme::ThemeTable&) { night_root(parent, 1.0); }, {}, {}}};
GallerySection ratio2{{"night_root_ratio2", QSize(1000, 700),
                       [](QWidget* parent, const qtui::theme::ThemeTable&) { night_root(parent, 2.0); }, {}, {}}};

}  // namespace

}  // namespace ostrel::gallery
