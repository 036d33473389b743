/*
 * Paints the window from one cached picture, which sky() makes again when the width, height or
 * pixel ratio no longer match key_. paintEvent() and outside callers get the same cached picture
 * through sky(), and a null one makes paintEvent() fill with the page colour.
 */
#include "ostrel/qtui/kit/motion/night_root.hpp"

#include <QPaintEvent>
#include <QPainter>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/night_sky.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"

namespace ostrel::qtui {

NightRoot::NightRoot() : QWidget(nullptr) {
    setObjectName("Root");
    // Qt does not clear the background for an opaque widget, so each branch of paintEvent() must
    // cover the whole exposed rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (auto* m = theme::manager()) {
        QObject::connect(m, &theme::ThemeManager::changed, this, slot(this, "night root repaint", [this] { update(); }));
    }
}

double NightRoot::dpr() const { return devicePixelRatioF(); }

QPixmap NightRoot::make_sky(int w, int h, double ratio) { return motion::paint_sky(w, h, ratio); }

QPixmap NightRoot::sky() {
    if (!motion::is_night()) return QPixmap();
    const double ratio = dpr();
    auto key = std::make_tuple(width(), height(), ratio);
    // An empty key_ means that nothing has been painted yet.
    if (!key_ || *key_ != key) {
        sky_ = make_sky(width(), height(), ratio);
        key_ = key;
    }
    return sky_;
}

void NightRoot::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    QPixmap pic = sky();
    const QRect r = e->rect();
    if (pic.isNull()) {
        p.fillRect(r, theme::tok("page"));
        return;
    }
    p.drawPixmap(r, pic, motion::sky_source(r, pic.devicePixelRatio()));
}

}  // namespace ostrel::qtui
