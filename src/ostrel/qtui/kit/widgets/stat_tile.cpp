/*
 * Shows a moving placeholder until set() brings the first value, then leaves the value label to a
 * NumberRoll. loading_ turns false once and for good, and it gates both the ambient repaints and
 * the placeholder's painting.
 */
#include "ostrel/qtui/kit/widgets/stat_tile.hpp"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ostrel/qtui/kit/motion/ambient.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/number_roll.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"

namespace ostrel::qtui::widgets {

StatTile::StatTile(const QString& title_text, QWidget* parent)
    : Card(20, 6, QStringLiteral("Tile"), parent),
      title(label(title_text, QStringLiteral("statLabel"))),
      value(label(QStringLiteral("\u2013"), QStringLiteral("statValue"))),
      note(label(QString(), QStringLiteral("note"), false, {{"tone", QStringLiteral("muted")}})) {
    lay->addWidget(title);
    lay->addWidget(value);
    lay->addWidget(note);
    roll_ = std::make_unique<NumberRoll>(value);
    // The dash keeps the label's height but does not show.
    value->setStyleSheet(QStringLiteral("color: transparent"));
    Ambient::get().add(this);
}

StatTile::~StatTile() = default;

void StatTile::set(const QString& value_text, const QString& note_text, const QString& tone) {
    // The first value takes off the transparent colour set in the constructor, or the digits would
    // stay hidden; the update clears the placeholder from the tile.
    if (loading_) {
        loading_ = false;
        value->setStyleSheet(QString());
        update();
    }
    roll_->set(value_text);
    set_text(note, note_text);
    set_prop(note, "tone", tone);
}

void StatTile::ambient_tick(double now) {
    Card::ambient_tick(now);
    if (loading_ && now - shim_t_ >= 0.05) {
        shim_t_ = now;
        update();
    }
}

QRectF StatTile::placeholder_rect(const QRect& g) {
    // A label 200 wide and 40 high gives a bar of 140 by 26; a very flat label still gets 14.
    return QRectF(g.left(), g.top() + 6, std::min(140, g.width()), std::max(14, g.height() - 14));
}

double StatTile::band_centre(const QRectF& r, double t) {
    // One sweep lasts 1.6 / 0.9, about 1.8 s, and takes the centre from 60 px left of the bar to
    // 60 px right of it. The band reaches 60 px to each side, so it is outside the bar when it
    // jumps back.
    return r.left() + std::fmod(t * 0.9, 1.6) * (r.width() + 120) / 1.6 - 60;
}

void paint_placeholder(QPainter& p, const QRectF& r, double t) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 14));
    p.drawRoundedRect(r, 6, 6);
    const double x = StatTile::band_centre(r, t);
    QLinearGradient band(QPointF(x - 60, 0), QPointF(x + 60, 0));
    band.setColorAt(0.0, QColor(255, 255, 255, 0));
    band.setColorAt(0.5, QColor(255, 255, 255, 28));
    band.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(band);
    // Beyond its ends the gradient goes on with its end colours, here fully clear, so filling the
    // whole bar lights the band alone and keeps the round corners.
    p.drawRoundedRect(r, 6, 6);
    p.restore();
}

void StatTile::paintEvent(QPaintEvent* e) {
    Card::paintEvent(e);
    if (!loading_) return;
    QPainter p(this);
    paint_placeholder(p, placeholder_rect(value->geometry()), motion::now());
}

}  // namespace ostrel::qtui::widgets

#include "moc_stat_tile.cpp"
