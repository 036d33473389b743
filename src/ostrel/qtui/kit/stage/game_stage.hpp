#pragma once

// The header of every page: without a game the plain title row; after set_mode the game's stage,
// the cover art on a floating 16:9 screen with a slow pan, the game's colour glowing around it and
// motes rising through it. It is a client of the ambient clock. Over the OpenGL root it hands the
// screen picture to the root on every tick and does not repaint itself (the root draws the art);
// elsewhere it repaints itself on every tick. GUI thread only.

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ostrel/qtui/kit/motion/ambient.hpp"
#include "ostrel/qtui/kit/stage/game_stage_painter.hpp"
#include "ostrel/qtui/kit/stage/stage_math.hpp"

namespace ostrel::qtui {

class CrownRoot;

class GameStage : public QWidget, public AmbientClient {
public:
    static constexpr double DRIFT_S = 40.0;
    static constexpr double AMB_FPS = 60.0;

    // Picture keys: the field (w, h, ratio, tint name), the screen picture (int width, int height,
    // ratio), the glow picture (w, h, ratio, tint name).
    using FieldKey = std::tuple<int, int, double, QString>;
    using ShotKey = std::tuple<int, int, double>;

    // No parent (the page's layout adopts it); mouse tracking on; not on the clock yet.
    GameStage();

    // Makes this the game's stage: tint, minimum height (268 tall, 212 normal), the title row's
    // margins, joins the ambient clock, one repaint. The window calls it once per stage.
    void set_mode(const std::string& mode, bool tall = false);

    // The screen's rest rectangle (see stage::screen_rect_for).
    QRectF screen_rect() const;
    // The window's central widget is the OpenGL root; asked afresh on every call.
    bool on_aura() const;

    void ambient_tick(double now) override;
    double amb_fps() const override { return AMB_FPS; }

    // The device pixel ratio the pictures are made at (offscreen has one ratio per process: tests
    // override it).
    virtual double dpr() const;

    // The cover of the stage's game (or the test's), none without one.
    std::optional<QPixmap> stage_cover() const;
    // The screen picture for a screen of r's size: 12 % larger than the screen each way; none
    // without a cover (the stored picture is then left alone).
    std::optional<QPixmap> shot_pm(const QRectF& r);
    // The soft colour field of w x h logical pixels: the cover's colours blurred, a veil darkest
    // on the left and the tint's glow around the screen.
    QPixmap field_pm(int w, int h);
    // Hands the screen picture to the OpenGL root for this tick; true when the root took it.
    bool gpu_art();

    // The case this stage paints now, and the frame the painter gets (the pictures it needs made
    // or taken from their caches).
    stage::StageCase paint_case() const;
    stage::StageFrame frame();
    // Paints the stage into `device` (its size); in case A no painter is opened and false returned.
    bool paint_into(QPaintDevice& device);
    // The glow picture (cases C and D), cached under (w, h, ratio, tint); builds counts the makes.
    QPixmap glow_pm();
    int glow_builds() const { return glow_builds_; }

    // State, read by the painter and the tests.
    const std::string& mode() const { return mode_; }
    const QColor& tint() const { return tint_; }
    double t0() const { return t0_; }
    double now() const { return now_; }
    QPointF par() const { return par_; }
    const std::vector<stage::Mote>& motes() const { return sky_.motes; }
    const std::vector<stage::Star>& stars() const { return sky_.stars; }
    bool gpu_drawn() const { return gpu_drawn_; }
    const std::optional<ShotKey>& shot_key() const { return shot_key_; }
    const std::optional<FieldKey>& field_key() const { return field_key_; }
    const QImage& gpu_img() const { return gpu_img_; }
    // Repaints this stage asked for itself (set_mode, ticks, the first hand-off).
    int repaint_requests() const { return repaint_requests_; }

    // Tests: a cover of the test's own in place of the game's; the cursor's global position.
    void set_cover_for_tests(std::optional<QPixmap> pm) { test_cover_ = std::move(pm); }
    void set_cursor_for_tests(std::function<QPoint()> cursor) { cursor_ = std::move(cursor); }

protected:
    void hideEvent(QHideEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    CrownRoot* crown_root() const;
    void request_repaint();

    std::string mode_;
    QColor tint_;
    QPixmap field_;
    std::optional<FieldKey> field_key_;
    QPixmap shot_;
    std::optional<ShotKey> shot_key_;
    double t0_ = 0.0;
    double now_ = 0.0;
    stage::StageSky sky_;
    QPointF par_{0.0, 0.0};
    std::optional<double> drawn_;
    std::optional<qint64> gpu_key_;
    QImage gpu_img_;
    bool gpu_drawn_ = false;
    QPixmap glow_;
    std::optional<FieldKey> glow_key_;

    int repaint_requests_ = 0;
    int glow_builds_ = 0;
    std::optional<QPixmap> test_cover_;
    std::function<QPoint()> cursor_;
};

}  // namespace ostrel::qtui
