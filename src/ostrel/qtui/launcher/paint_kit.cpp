/*
 * Supplies shared fonts, theme-aware colours and animations to the launcher's widgets. A widget
 * makes its Anim once with _anim and then steers it with _go; both the running animation and the
 * direct jump to the end reach the widget through feed.
 */
#include "ostrel/qtui/launcher/paint_kit.hpp"
#include "ostrel/qtui/kit/look/fonts.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"

namespace ostrel::qtui::launcher {

Anim::Anim(QObject* owner, std::function<void(const QVariant&)> setter)
    : QVariantAnimation(owner), setter_(std::move(setter)) {}

void Anim::feed(const QVariant& v) const {
    if (setter_) setter_(v);
}

QString _ink(std::string_view night, const char* light_key) {
    const theme::ThemeManager* m = theme::manager();
    // The light key is looked up only when a light theme is active.
    if (!m || m->t().night()) return QString::fromUtf8(night.data(), static_cast<qsizetype>(night.size()));
    const std::string_view t = m->t().at(light_key);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

QFont _font(int px, QFont::Weight weight, double spacing) { return look::ui_font(px, weight, spacing); }

Anim* _anim(QObject* owner, std::function<void(const QVariant&)> setter, int ms, QEasingCurve::Type curve) {
    auto* a = new Anim(owner, std::move(setter));
    a->setDuration(ms);
    a->setEasingCurve(curve);
    QObject::connect(a, &QVariantAnimation::valueChanged, a,
                     slot(a, "launcher animation", [a](const QVariant& v) { a->feed(v); }));
    return a;
}

void _go(Anim& anim, const QVariant& start, const QVariant& end) {
    // Needed in both cases: start() does nothing on a running animation, and without motion a
    // running one would overwrite the end value. Start and end must hold the same type for Qt to
    // interpolate.
    anim.stop();
    if (!motion::motion_ok()) {
        anim.feed(end);
        return;
    }
    anim.setStartValue(start);
    anim.setEndValue(end);
    anim.start();
}

void _milk_highlight(QPainter& p, const QRectF& r, double radius) {
    QLinearGradient g(QPointF(r.left(), 0), QPointF(r.right(), 0));
    g.setColorAt(0.0, tokens::qc("#FFFFFF", 0));
    g.setColorAt(0.5, tokens::qc("#FFFFFF", 102));
    g.setColorAt(1.0, tokens::qc("#FFFFFF", 0));
    QPen pen;
    pen.setWidth(1);
    pen.setBrush(g);
    p.setPen(pen);
    // The line leaves out the rounded corners, but the gradient spans the whole card: at width 300
    // and radius 15 it begins at 0.05, with an alpha of about 10.
    p.drawLine(QPointF(r.left() + radius, r.top() + 1.2), QPointF(r.right() - radius, r.top() + 1.2));
}

}  // namespace ostrel::qtui::launcher
