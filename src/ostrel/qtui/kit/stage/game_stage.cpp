/*
 * Draws the banner of a game mode and keeps it in motion. Each ambient_tick advances the time and
 * the parallax, then offers the enlarged cover to the window's CrownRoot through gpu_art; only
 * when that declines does the widget repaint itself on every tick. Painting goes through frame,
 * which picks a case with paint_case, collects the pictures that case needs and leaves the drawing
 * to GameStagePainter. The scaled and blended pictures are kept with a key of size and pixel
 * ratio, so that a tick normally reuses them.
 */
#include "ostrel/qtui/kit/stage/game_stage.hpp"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QHideEvent>
#include <QLayout>
#include <QLinearGradient>
#include <QMainWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"
#include "ostrel/qtui/kit/motion/roots.hpp"
#include "ostrel/qtui/kit/stage/covers.hpp"
#include "ostrel/qtui/kit/stage/game_tint.hpp"

namespace ostrel::qtui {

namespace {

QColor color_of(std::string_view hex) {
    return QColor(QString::fromLatin1(hex.data(), qsizetype(hex.size())));
}

// A picture of w x h logical pixels at `ratio`: whole device pixels, at least 1 x 1.
QPixmap picture(int w, int h, double ratio) {
    QPixmap pm(std::max(1, int(w * ratio)), std::max(1, int(h * ratio)));
    pm.setDevicePixelRatio(ratio);
    return pm;
}

// w's top-left corner in `root`'s coordinates (root need not be one of w's ancestors).
QPoint origin_in(const QWidget* w, const QWidget* root) {
    if (w == root) return QPoint(0, 0);
    return root->mapFromGlobal(w->mapToGlobal(QPoint(0, 0)));
}

}  // namespace

GameStage::GameStage()
    : QWidget(nullptr),
      tint_(color_of(stage::STAGE_FALLBACK_TINT)),
      t0_(motion::now()),
      now_(t0_),
      sky_(stage::make_stage_sky()),
      cursor_([] { return QCursor::pos(); }) {
    setMouseTracking(true);
}

void GameStage::set_mode(const std::string& mode, bool tall) {
    mode_ = mode;
    tint_ = color_of(stage::game_tint(mode).value_or(stage::STAGE_FALLBACK_TINT));
    const int nominal = tall ? 268 : 212;
    setMinimumHeight(nominal);
    // The right margin follows the nominal minimum height, not the height the widget is given in
    // the end.
    if (auto* row = layout()) row->setContentsMargins(40, 34, stage::title_right_margin(nominal), 30);
    Ambient::get().add(this);
    request_repaint();
}

QRectF GameStage::screen_rect() const { return stage::screen_rect_for(width(), height()); }

// Looked up afresh on each call, so the answer follows the stage into another window or onto a new
// central widget. Null when the window is no QMainWindow or its central widget is no CrownRoot.
CrownRoot* GameStage::crown_root() const {
    auto* main = qobject_cast<QMainWindow*>(window());
    if (!main) return nullptr;
    return dynamic_cast<CrownRoot*>(main->centralWidget());
}

bool GameStage::on_aura() const { return crown_root() != nullptr; }

double GameStage::dpr() const { return devicePixelRatioF(); }

void GameStage::request_repaint() {
    ++repaint_requests_;
    update();
}

void GameStage::ambient_tick(double now) {
    const double last = drawn_.value_or(now - 1.0 / 60.0);
    // Elapsed time in sixtieths of a second, 1 on the first tick. The cap makes a one-second pause
    // count as 3 steps instead of 60, so the parallax does not jump.
    const double step = std::min(3.0, (now - last) * 60.0);
    drawn_ = now;
    now_ = now;

    const QPoint g = mapFromGlobal(cursor_());
    double tx = 0.0, ty = 0.0;
    const double w = width(), h = height();
    // The pointer counts up to 200 pixels above or below the stage and at any distance sideways,
    // where the clamp holds it at the edge value. Otherwise the target stays 0, 0 and the parallax
    // eases back to the middle.
    if (w > 0 && -200.0 < g.y() && g.y() < h + 200.0) {
        tx = std::clamp((g.x() - w / 2.0) / (w / 2.0), -1.0, 1.0);
        ty = h > 0 ? std::clamp((g.y() - h / 2.0) / (h / 2.0), -1.0, 1.0) : 0.0;
    }
    // The power makes the easing independent of the tick rate: one step covers 6 % of the
    // remaining way, and a tick of two steps covers 1 - 0.94 * 0.94 = 11.64 %, as much as two
    // ticks of one.
    const double a = 1.0 - std::pow(0.94, step);
    par_.rx() += (tx - par_.x()) * a;
    par_.ry() += (ty - par_.y()) * a;

    if (!gpu_art()) request_repaint();
}

std::optional<QPixmap> GameStage::stage_cover() const {
    if (test_cover_) return test_cover_;
    return stage::cover(mode_);
}

std::optional<QPixmap> GameStage::shot_pm(const QRectF& r) {
    auto src = stage_cover();
    if (!src) return std::nullopt;
    const double ratio = dpr();
    ShotKey key{int(r.width()), int(r.height()), ratio};
    if (shot_key_ && *shot_key_ == key) return shot_;
    // The extra 12 % matches what CrownRoot::set_art expects. A 320 x 180 screen at ratio 2 asks
    // for 716 x 403 device pixels, and the expanding mode fills both sides without distortion.
    const double tw = r.width() * 1.12, th = r.height() * 1.12;
    shot_ = stage::full_size(*src).scaled(int(tw * ratio), int(th * ratio), Qt::KeepAspectRatioByExpanding,
                                          Qt::SmoothTransformation);
    shot_.setDevicePixelRatio(ratio);
    shot_key_ = key;
    // The copy shares its data with shot_ and so has the same cacheKey, by which gpu_art
    // recognises an unchanged picture.
    return shot_;
}

QPixmap GameStage::field_pm(int w, int h) {
    const double ratio = dpr();
    FieldKey key{w, h, ratio, tint_.name()};
    if (field_key_ && *field_key_ == key) return field_;

    QPixmap pm = picture(w, h, ratio);
    // The layers go from back to front: an opaque base, the blurred cover, a veil that is densest
    // at the left, and the tint's glow behind the screen.
    pm.fill(QColor("#0B0720"));
    QPainter p(&pm);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (auto src = stage_cover()) {
        // The smooth stretch of a 16 x 9 thumbnail is the blur.
        const QPixmap thumb =
            stage::full_size(*src).scaled(16, 9, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        p.setOpacity(0.55);
        // Drawn larger than the field, so the edges of the stretched thumbnail fall outside: at a
        // width of 1000 it runs from -100 to 1100.
        p.drawPixmap(QRectF(-0.1 * w, -0.4 * h, 1.2 * w, 1.8 * h), thumb, QRectF(thumb.rect()));
        p.setOpacity(1.0);
    }
    QLinearGradient veil(0, 0, w, 0);
    veil.setColorAt(0.0, QColor(11, 7, 32, 245));
    veil.setColorAt(0.45, QColor(11, 7, 32, 215));
    veil.setColorAt(1.0, QColor(11, 7, 32, 120));
    p.fillRect(QRectF(0, 0, w, h), QBrush(veil));

    const auto glow = stage::field_glow(screen_rect());
    QRadialGradient g(glow.centre, glow.radius);
    // Both stops carry the tint's own colour, so only the opacity changes towards the rim.
    QColor inner = tint_, outer = tint_;
    inner.setAlpha(95);
    outer.setAlpha(0);
    g.setColorAt(0.0, inner);
    g.setColorAt(1.0, outer);
    p.fillRect(QRectF(0, 0, w, h), QBrush(g));
    p.end();

    field_ = pm;
    field_key_ = key;
    return field_;
}

bool GameStage::gpu_art() {
    auto* main = qobject_cast<QMainWindow*>(window());
    QWidget* root_widget = main ? main->centralWidget() : nullptr;
    auto* root = dynamic_cast<CrownRoot*>(root_widget);
    if (!root || !takes_art(*root)) return false;

    const QRectF sr = screen_rect();
    auto shot = shot_pm(sr);
    if (!shot) return false;

    const qint64 key = shot->cacheKey();
    // Converting to an image is costly, so it happens only when the pixmap changes. In between the
    // same gpu_img_ is passed on, which lets the root skip the upload.
    if (!gpu_key_ || *gpu_key_ != key) {
        gpu_key_ = key;
        gpu_img_ = shot->toImage();
    }

    const QRectF rect = sr.translated(QPointF(origin_in(this, root_widget)));
    // The nearest enclosing scroll area's viewport bounds the visible part; without one the
    // stage's own rectangle does.
    const QWidget* vp = this;
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
            vp = area->viewport();
            break;
        }
    }
    const QRectF clip(QPointF(origin_in(vp, root_widget)), QSizeF(vp->size()));
    root->set_art(gpu_img_, rect, clip);

    // paint_case depends on gpu_drawn_, so the first handover needs one repaint to switch the
    // widget's own drawing; later ones need none from here.
    if (!gpu_drawn_) {
        gpu_drawn_ = true;
        request_repaint();
    }
    return true;
}

void GameStage::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // A stage that never handed over art leaves the root alone.
    if (!gpu_drawn_) return;
    if (auto* root = crown_root()) root->hide_art();
}

stage::StageCase GameStage::paint_case() const {
    auto* root = crown_root();
    return stage::stage_case(!mode_.empty(), motion::is_night(), root != nullptr, gpu_drawn_,
                             root && takes_art(*root));
}

QPixmap GameStage::glow_pm() {
    const double ratio = dpr();
    FieldKey key{width(), height(), ratio, tint_.name()};
    // The size here is the whole widget's, since the glow picture covers all of it, not just the
    // screen.
    if (!glow_key_ || *glow_key_ != key) {
        glow_ = stage::make_aura_glow(width(), height(), ratio, tint_, screen_rect());
        glow_key_ = key;
        ++glow_builds_;
    }
    return glow_;
}

stage::StageFrame GameStage::frame() {
    stage::StageFrame f;
    f.kind = paint_case();
    // Case A leaves the rest of the frame unset and builds no pictures.
    if (f.kind == stage::StageCase::A) return f;
    f.tint = tint_;
    f.t = now_ - t0_;
    f.par = par_;
    // The frame points into sky_ rather than copying it, so it must not outlive the stage.
    f.stars = &sky_.stars;
    f.motes = &sky_.motes;
    f.screen = screen_rect();
    f.drift_s = DRIFT_S;
    if (f.kind == stage::StageCase::B)
        f.field = field_pm(width(), height());
    else
        f.glow = glow_pm();
    if (f.kind != stage::StageCase::D) f.shot = shot_pm(f.screen);
    return f;
}

bool GameStage::paint_into(QPaintDevice& device) {
    // The frame comes first because field_pm may open a painter of its own on a pixmap, and
    // because case A needs no painter on the device at all.
    const stage::StageFrame f = frame();
    if (f.kind == stage::StageCase::A) return false;
    QPainter p(&device);
    stage::GameStagePainter::paint(p, QRectF(0, 0, width(), height()), f);
    return true;
}

void GameStage::paintEvent(QPaintEvent*) { paint_into(*this); }

}  // namespace ostrel::qtui
