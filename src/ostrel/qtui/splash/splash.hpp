#pragma once

// The intro window: a frameless 1100 x 640 window that plays a short cinematic (cinema bars, the
// crown of light or the painted crown mark, the wordmark coming into focus, the tagline, the
// version and the Enter button) while the main window is built behind it. The streamer steps in
// with the button or Return, Enter, Escape or Space; the window emits `entered`, fades out and
// closes. Closed any other way it emits `dismissed` instead, so the start-up still shows the main
// window. Time is motion::now(); the 16 ms tick runs only while motion is allowed and the motion
// timers are on (tests call tick() themselves).

#include <QPainterPath>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <random>
#include <vector>

class QCheckBox;
class QGraphicsOpacityEffect;
class QPushButton;

namespace ostrel::qtui {
class AmbientClient;
class CrownRoot;
}  // namespace ostrel::qtui

namespace ostrel::qtui::splash {

// The animated light behind the intro: a child widget that is the OpenGL root (or, in tests, a
// stand-in offering the same two faces).
struct SplashLight {
    QWidget* widget = nullptr;
    CrownRoot* root = nullptr;
    AmbientClient* ticker = nullptr;
};

struct SplashOptions {
    // Whether motion is allowed; empty: motion_ok() once, at construction.
    std::optional<bool> motion;
    // Makes the light as a child of the window; empty: the OpenGL root when gl_possible(). A
    // result without a widget, or a throw, leaves the window painting its own background.
    std::function<SplashLight(QWidget* parent)> make_light;
};

struct Star {
    double x = 0.0;
    double y = 0.0;
    double z = 1.0;
    bool operator==(const Star&) const = default;
};

// The opening star field: 110 stars from Python's generator seeded with 42.
std::vector<Star> initial_stars();

// The version as the intro paints it (capitals).
QString drawn_version(const QString& version);

class Splash : public QWidget {
    Q_OBJECT
public:
    static constexpr int W = 1100;
    static constexpr int H = 640;

    explicit Splash(const QString& version = {}, SplashOptions options = {});
    ~Splash() override;

    // Plays the reveal (the program behind the intro is ready).
    void start();
    // The streamer steps in; only the first call counts.
    void enter();
    // Seconds on the timeline: -1.0 before start().
    double t() const;
    // One animation step (the 16 ms timer's slot).
    void tick();

    // The window's shape: rounded (radius 18) over its own background, plain over the light.
    QPainterPath _clip() const;
    // The painted background (nothing with a light) and the foreground layer, for any painter.
    void paint_background(QPainter& p);
    void paint_front(QPainter& p);

    const QString& version() const { return version_; }
    bool motion() const { return motion_; }
    bool has_light() const { return light_.widget != nullptr; }
    QWidget* light() const { return light_.widget; }
    QWidget* front() const { return front_; }
    QPushButton* button() const { return btn_; }
    QGraphicsOpacityEffect* button_effect() const { return btn_fx_; }
    QCheckBox* skip_box() const { return skip_; }
    QTimer& timer() { return timer_; }
    const std::vector<Star>& stars() const { return stars_; }
    std::vector<Star>& stars() { return stars_; }
    // The opacity the window last set (exact; the window system keeps only 256 steps).
    double opacity() const { return opacity_; }
    bool done() const { return done_; }

Q_SIGNALS:
    void entered();
    // The window was closed without enter() (the window manager's close, a system close).
    void dismissed();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    class Front;

    QString version_;
    bool motion_ = true;
    std::optional<double> t0_;
    double now_ = 0.0;
    std::vector<Star> stars_;
    SplashLight light_;
    QWidget* front_ = nullptr;
    QPushButton* btn_ = nullptr;
    QGraphicsOpacityEffect* btn_fx_ = nullptr;
    QCheckBox* skip_ = nullptr;
    QTimer timer_;
    bool done_ = false;
    std::optional<double> fade_t_;
    std::optional<QPoint> drag_;
    double opacity_ = 1.0;
    std::mt19937 respawn_;
};

}  // namespace ostrel::qtui::splash
