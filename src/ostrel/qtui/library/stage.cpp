/*
 * Paints the chosen game as a tilted cover over a soft, darkened copy of itself, and cross-fades
 * when the choice changes. show_game() moves the current mode to `prev_` and either starts the
 * animation or jumps to the end. Each tick stores the progress in `k_` and repaints, and
 * paintEvent() draws the old game beneath the new one. Both pictures come from caches filled on
 * first use, so the frames of a fade do not scale the blur again.
 */
#include "ostrel/qtui/library/stage.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>
#include <QVariantAnimation>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"
#include "ostrel/qtui/kit/stage/covers.hpp"

namespace ostrel::qtui::library {

namespace {

using tokens::qc;

// Negative turns counter-clockwise, since Qt's y axis points down.
constexpr double TILT_DEGREES = -3.0;

QColor ground(int alpha) { return qc(Stage::GROUND, alpha); }

}  // namespace

QPixmap _cover(std::string_view mode) {
    // The window's one decoded copy (one pixel per art pixel), shared with the launcher and the stages.
    return stage::cover(mode).value_or(QPixmap());
}

QPixmap _blurred(const QPixmap& pm, const QSize& size) {
    // A missing cover or a stage without area gives a null pixmap, which _paint_game() skips.
    if (pm.isNull() || size.isEmpty()) return {};
    // The detour through 28 × 16 pixels is all the softness: scaling is cheap, a blur filter is not.
    const QPixmap tiny = stage::full_size(pm).scaled(28, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Growing back in two smooth steps spreads the few remaining pixels into soft patches instead
    // of visible squares.
    const QPixmap small = tiny.scaled(112, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return small.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

QSize soft_copy_size(const QSize& size) {
    // Covers the stage while keeping 7:4: a 1000 × 400 stage gets 1000 × 571, and soft_copy_rect()
    // then puts its top at -85.5.
    return QSize(112, 64).scaled(size, Qt::KeepAspectRatioByExpanding);
}

QRectF soft_copy_rect(const QSizeF& stage, const QSizeF& copy) {
    return {(stage.width() - copy.width()) / 2, (stage.height() - copy.height()) / 2, copy.width(),
            copy.height()};
}

LayerGeometry layer_geometry(const QSizeF& stage, double slide) {
    const double W = stage.width();
    const double H = stage.height();
    double cw = 0.44 * W;
    double ch = cw * 9 / 16;
    // The height limit takes over on wide stages. At 1000 × 400 the cover is 440 × 247.5, under
    // the limit of 296; at 1400 × 400 it would be 346.5 high, so it becomes 296 high and about 526
    // wide.
    if (ch > 0.74 * H) {
        ch = 0.74 * H;
        cw = ch * 16 / 9;
    }
    LayerGeometry g;
    g.cover = QSizeF(cw, ch);
    g.centre = QPointF(0.73 * W + slide, 0.5 * H);
    // Centred on the origin because the painter is moved to `centre` and then rotated, so the
    // cover turns about its own middle.
    g.box = QRectF(-cw / 2, -ch / 2, cw, ch);
    for (int i = 0; i < 10; ++i) {
        // Ten outlines reach 3 to 30 px beyond the cover, all shifted 18 px down, so their overlap
        // fades outwards and falls below it.
        const double d = 3.0 + 3.0 * i;
        g.shadow[static_cast<std::size_t>(i)] =
            QRectF(QPointF(-cw / 2 - d, -ch / 2 + 18 - d), QPointF(cw / 2 + d, ch / 2 + 18 + d));
    }
    return g;
}

Stage::Stage() : QWidget(nullptr), anim_(new QVariantAnimation(this)) {
    anim_->setDuration(FADE_MS);
    anim_->setEasingCurve(QEasingCurve::OutQuint);
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    connect(anim_, &QVariantAnimation::valueChanged, this,
            slot(this, "stage cross-fade", [this](const QVariant& v) { _step(v); }));
    setFixedHeight(HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QPixmap Stage::pix(const std::string& mode) {
    auto it = pix_.find(mode);
    // A null cover is stored as well, so a mode without a picture is looked up once.
    if (it == pix_.end()) it = pix_.emplace(mode, _cover(mode)).first;
    return it->second;
}

QPixmap Stage::blur(const std::string& mode) {
    // The size is part of the key, so after a resize the lookup misses and a fitting copy is made.
    const auto key = std::make_tuple(mode, width(), height());
    auto it = blur_.find(key);
    if (it == blur_.end()) {
        // One stage size at a time: a resize leaves the old copies useless.
        std::erase_if(blur_, [&](const auto& e) {
            return std::get<1>(e.first) != width() || std::get<2>(e.first) != height();
        });
        it = blur_.emplace(key, _blurred(pix(mode), size())).first;
    }
    return it->second;
}

void Stage::show_game(const std::string& mode, bool animate) {
    // Picking the shown game again must not copy it into `prev_`, or it would fade into itself.
    if (mode_ == mode) return;
    prev_ = mode_;
    mode_ = mode;
    // A fade needs a previous game, a visible stage and motion allowed; otherwise the new game
    // appears at once.
    if (animate && prev_ && isVisible() && motion::motion_ok()) {
        anim_->stop();
        anim_->start();
        // The value already stands at 0.0 from the last run's reset, so Qt reports no change.
        _step(anim_->currentValue());
        return;
    }
    // A running fade is left to finish: it only carries k up to 1.0 between the two latest games.
    k_ = 1.0;
    update();
}

void Stage::_step(const QVariant& v) {
    k_ = v.toDouble();
    update();
}

void Stage::paintEvent(QPaintEvent*) {
    if (!mode_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(r, RADIUS, RADIUS);
    p.setClipPath(clip);
    p.fillRect(r, ground(255));
    // The old game stays opaque while the new one gains opacity above it, so the ground does not
    // flash through. At k = 0.25 the old one stands 6 px to the left and the new one 27 px to the
    // right at a quarter opacity. At 1.0 the old one is no longer drawn.
    if (k_ < 1.0 && prev_) _paint_game(p, *prev_, 1.0, -24 * k_);
    _paint_game(p, *mode_, k_, 36 * (1 - k_));
    // _paint_game() leaves its own opacity set, and the clip would cut the outer half of the
    // border, so both are reset first.
    p.setOpacity(1.0);
    p.setClipping(false);
    p.setPen(QPen(QColor(255, 255, 255, 30), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, RADIUS, RADIUS);
}

void Stage::_paint_game(QPainter& p, const std::string& mode, double alpha, double slide) {
    const QRectF R(0, 0, width(), height());
    const QPixmap b = blur(mode);
    p.setOpacity(0.9 * alpha);
    if (!b.isNull()) p.drawPixmap(soft_copy_rect(R.size(), QSizeF(b.size())).topLeft(), b);
    p.setOpacity(alpha);

    // Dark on the left, where the page lays its texts, and thinner towards the cover on the right.
    QLinearGradient side(QPointF(0, 0), QPointF(R.width(), 0));
    side.setColorAt(0.0, ground(238));
    side.setColorAt(0.42, ground(190));
    side.setColorAt(1.0, ground(70));
    p.fillRect(R, side);
    QLinearGradient bottom(QPointF(0, 0.55 * R.height()), QPointF(0, R.height()));
    bottom.setColorAt(0, ground(0));
    bottom.setColorAt(1, ground(150));
    p.fillRect(R, bottom);

    const QPixmap pm = pix(mode);
    if (pm.isNull()) return;
    const LayerGeometry g = layer_geometry(R.size(), slide);
    // The transform and the clip set below replace the stage's own; the restore brings them back
    // for the next game and the border.
    p.save();
    QTransform t;
    t.translate(g.centre.x(), g.centre.y());
    t.rotate(TILT_DEGREES);
    p.setTransform(t);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 14));
    // Drawn before the cover's clip is set, which would otherwise cut the shadow away.
    for (int i = 0; i < 10; ++i) {
        const double radius = LayerGeometry::shadow_radius(i);
        p.drawRoundedRect(g.shadow[static_cast<std::size_t>(i)], radius, radius);
    }
    QPainterPath box;
    box.addRoundedRect(g.box, 14, 14);
    p.setClipPath(box);
    // Keeps the art's pixels hard-edged when enlarged; antialiasing still smooths the tilted
    // outline.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawPixmap(g.box, pm, QRectF(pm.rect()));
    // Without the clip the outline shows at its full 1.2 px width instead of its inner half.
    p.setClipping(false);
    p.setPen(QPen(QColor(255, 255, 255, 46), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(g.box, 14, 14);
    p.restore();
}

}  // namespace ostrel::qtui::library
