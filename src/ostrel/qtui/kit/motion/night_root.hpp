#pragma once

// The window's root when OpenGL cannot be used: the night sky, painted once per size and ratio
// and copied on every repaint, or the theme's page colour in the light theme. It lends its picture
// to the page entrance curtain. GUI thread only.

#include <QPixmap>
#include <QWidget>
#include <optional>
#include <tuple>

#include "ostrel/qtui/kit/motion/roots.hpp"

namespace ostrel::qtui {

class NightRoot : public QWidget, public SkyRoot {
public:
    // Object name "Root", opaque paint. Repaints on the theme manager's `changed` when a manager
    // exists now (one installed later is not listened to).
    NightRoot();

    // The cached night picture for the current size and ratio (painted when they changed), or a
    // null pixmap when the night theme is not on (the cache is then left as it is).
    QPixmap sky() override;
    // devicePixelRatioF() (offscreen has one ratio per process: tests override it).
    double dpr() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    // paint_sky; tests count the paintings.
    virtual QPixmap make_sky(int w, int h, double ratio);

private:
    QPixmap sky_;
    std::optional<std::tuple<int, int, double>> key_;
};

}  // namespace ostrel::qtui
