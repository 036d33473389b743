#pragma once

// What the launcher's widgets share: their fonts, their one way to animate (through _go, the only
// place that asks whether motion is allowed) and the bright top line of milk glass.

#include <QEasingCurve>
#include <QFont>
#include <QVariant>
#include <QVariantAnimation>
#include <QString>
#include <functional>
#include <string_view>

#include "ostrel/qtui/kit/look/tokens.hpp"

class QPainter;
class QRectF;
class QWidget;

namespace ostrel::qtui::launcher {

// An animation that knows the setter it feeds, so that without motion the end value goes straight
// to it.
class Anim : public QVariantAnimation {
public:
    Anim(QObject* owner, std::function<void(const QVariant&)> setter);
    void feed(const QVariant& v) const;

private:
    std::function<void(const QVariant&)> setter_;
};

// A text colour as a style sheet writes it: the launcher's own night token in the dark theme (and
// before a theme exists), the current theme's `light_key` token ("text", "muted") otherwise, so
// that text stays dark on the light page.
QString _ink(std::string_view night, const char* light_key);

// A font of the interface family at `px` pixels; a non-zero `spacing` sets absolute letter
// spacing (negative draws the letters closer), zero leaves Qt's spacing untouched.
QFont _font(int px, QFont::Weight weight = QFont::Normal, double spacing = 0.0);

// A new animation owned by `owner`, its values handed to `setter`; not started, no start or end.
Anim* _anim(QObject* owner, std::function<void(const QVariant&)> setter, int ms = tokens::MED,
            QEasingCurve::Type curve = QEasingCurve::OutCubic);

// Stops `anim`; with motion, runs it from `start` to `end` over its whole duration; without, hands
// `end` to its setter once, inside this call, and leaves it stopped.
void _go(Anim& anim, const QVariant& start, const QVariant& end);

// The bright top edge of milk glass on a card `r` with corner radius `radius`. Leaves its pen set.
void _milk_highlight(QPainter& p, const QRectF& r, double radius);

}  // namespace ostrel::qtui::launcher
