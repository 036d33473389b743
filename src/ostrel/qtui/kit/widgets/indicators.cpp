#include "ostrel/qtui/kit/widgets/indicators.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ostrel/qtui/kit/look/theme_manager.hpp"

namespace ostrel::qtui::widgets {

Themed::Themed() {
    if (auto* m = theme::manager()) connect(m, &theme::ThemeManager::changed, this, [this] { update(); });
}

Dot::Dot(int size, const QString& color) : color_(color) { setFixedSize(size, size); }

void Dot::set(const QString& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void Dot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_.startsWith(QChar('#')) ? QColor(color_) : theme::tok(color_.toStdString()));
    p.drawEllipse(rect());
}

Bar::Bar(int height) {
    setFixedHeight(height);
    setMinimumWidth(40);
}

void Bar::set(double value, const QString& color) {
    double v = std::max(0.0, std::min(1.0, value));
    bool new_colour = !color.isEmpty() && color != color_;
    if (v == value_ && !new_colour) return;
    value_ = v;
    if (!color.isEmpty()) color_ = color;
    update();
}

void Bar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r(rect());
    double rad = r.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(theme::tok("track"));
    p.drawRoundedRect(r, rad, rad);
    if (value_ > 0) {
        double w = std::max(r.height(), r.width() * value_);
        p.setBrush(QColor(color_));
        p.drawRoundedRect(QRectF(0, 0, w, r.height()), rad, rad);
    }
}

Thumb::Thumb(int w, std::optional<int> h, int radius, std::int64_t seed) : radius_(radius), seed_(seed) {
    if (h) {
        setFixedSize(w, *h);
    } else {
        setFixedHeight(w);
        setMinimumWidth(120);
    }
}

void Thumb::set_seed(std::int64_t seed) {
    if (seed == seed_) return;
    seed_ = seed;
    update();
}

std::array<Thumb::Column, 14> Thumb::columns(std::int64_t seed) {
    // In unsigned arithmetic: the most negative world seed has no signed absolute value.
    std::uint64_t k = seed < 0 ? 0 - static_cast<std::uint64_t>(seed) : static_cast<std::uint64_t>(seed);
    if (k == 0) k = 7;
    std::array<Column, 14> out{};
    for (unsigned i = 0; i < out.size(); ++i) {
        out[i].height_bits = int((k >> ((3 * i) % 60)) & 7);
        out[i].alpha = 70 + 25 * int((k >> ((2 * i) % 60)) & 3);
    }
    return out;
}

void Thumb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r(rect());
    QPainterPath clip;
    clip.addRoundedRect(r, radius_, radius_);
    p.setClipPath(clip);
    p.fillRect(r, theme::tok("selected"));
    const double bw = r.width() / 14;
    const QColor acc = theme::tok("accent");
    auto cols = columns(seed_);
    for (size_t i = 0; i < cols.size(); ++i) {
        double hh = r.height() * (0.25 + 0.25 * cols[i].height_bits / 7.0);
        QColor c = acc;
        c.setAlpha(cols[i].alpha);
        p.fillRect(QRectF(double(i) * bw, r.height() - hh, bw + 0.5, hh), c);
    }
}

}  // namespace ostrel::qtui::widgets
