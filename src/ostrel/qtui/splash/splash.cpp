/*
 * Runs the intro window on a single timeline: start() stores its zero, t() gives the seconds
 * since, and the paint functions work out their fades and offsets from t(). tick() moves the
 * painted stars or drives the light, reveals the button and carries out the closing fade. The
 * window has two forms, with a light child widget or with its own painted background, and
 * light_.widget tells them apart throughout. enter() sets done_, which closeEvent() reads, so the
 * close that follows enter() raises no second signal.
 */
#include "ostrel/qtui/splash/splash.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QScreen>
#include <QSettings>
#include <algorithm>
#include <cmath>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/kit/motion/aura_root.hpp"
#include "ostrel/qtui/kit/motion/backdrop.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"
#include "ostrel/qtui/splash/crown.hpp"
#include "ostrel/qtui/splash/intro.hpp"
#include "ostrel/util/pyrandom.hpp"

namespace ostrel::qtui::splash {

namespace {

using tokens::qc;

// The shared centre of the halo and the star field; the crown mark and the texts are placed from
// CY too. CY is 281.6, a little above the middle of the 640 px height.
constexpr double CX = Splash::W / 2.0;
constexpr double CY = Splash::H * 0.44;
// 150 is the button's fixed width from the constructor, so both must change together; the result
// is x = 475.
constexpr int BTN_X = (Splash::W - 150) / 2;
constexpr int BTN_Y = 452;

QPoint whole(const QPointF& p) {
    return QPoint(static_cast<int>(std::nearbyint(p.x())), static_cast<int>(std::nearbyint(p.y())));
}

// The default light: the OpenGL root where it may be used.
SplashLight default_light(QWidget* parent) {
    // An empty result makes the constructor choose the painted background.
    if (!backdrop::gl_possible()) return {};
    auto* root = new AuraRoot(backdrop::CROWN_INTRO);
    // The window owns the root from here on; the three pointers returned are the same object seen
    // through its different roles.
    root->setParent(parent);
    return {root, root, root};
}

}  // namespace

std::vector<Star> initial_stars() {
    py::Random rng(42);
    std::vector<Star> stars;
    stars.reserve(110);
    // Each star takes its x, y and z from the seeded sequence in this order, so a reordered or
    // added draw changes the whole field.
    for (int i = 0; i < 110; ++i) {
        Star s;
        s.x = rng.uniform(-1.0, 1.0);
        s.y = rng.uniform(-1.0, 1.0);
        s.z = rng.uniform(0.05, 1.0);
        stars.push_back(s);
    }
    return stars;
}

QString drawn_version(const QString& version) { return version.toUpper(); }

// The transparent foreground layer over the light: bars, crown mark, wordmark, tagline, version,
// border.
class Splash::Front : public QWidget {
public:
    explicit Front(Splash* s) : QWidget(s), s_(s) {
        // The layer covers the entire window, so without this it would take the presses meant for
        // dragging.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        s_->paint_front(p);
        p.end();
    }

private:
    Splash* s_;
};

Splash::Splash(const QString& version, SplashOptions options)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Window),
      version_(version),
      respawn_(std::random_device{}()) {
    setWindowTitle(qs(theme::PRODUCT_NAME));
    setFixedSize(W, H);
    // Read once and kept, so a later change of the motion policy does not alter an intro already
    // built.
    motion_ = options.motion ? *options.motion : motion::motion_ok();
    now_ = motion::now();
    stars_ = initial_stars();

    // Any failure of the light leaves the painted background; nothing is reported.
    try {
        light_ = options.make_light ? options.make_light(this) : default_light(this);
        if (light_.widget) {
            light_.widget->setGeometry(0, 0, W, H);
            if (light_.root) light_.root->set_intro(0.0);
        }
    } catch (...) {
        // Reached with a widget when set_intro() throws after the light was made; a throw from the
        // maker itself leaves light_ empty.
        if (light_.widget) delete light_.widget;
        light_ = {};
    }
    // A result may carry a root or ticker without a widget. Clearing it keeps the rule that a root
    // implies a widget, which start() relies on when it calls light_.widget->update().
    if (!light_.widget) light_ = {};
    // The painted form has rounded corners, and the area outside them must show the desktop
    // through.
    if (!light_.widget) setAttribute(Qt::WA_TranslucentBackground);

    // Siblings stack in order of creation: the front lies over the light, and the button and check
    // box made after it lie over the front.
    front_ = new Front(this);
    front_->setGeometry(0, 0, W, H);

    btn_ = new QPushButton("Enter", this);
    btn_->setObjectName("SplashEnter");
    btn_->setCursor(Qt::PointingHandCursor);
    btn_->setFixedSize(150, 44);
    btn_->move(BTN_X, BTN_Y);
    btn_->setStyleSheet(
        "QPushButton#SplashEnter{color:#F6F4FF;background:rgba(255,255,255,0.07);"
        "border:1px solid rgba(255,255,255,0.26);border-radius:22px;font-family:\"" +
        qs(theme::FONT) +
        "\";font-size:14px;font-weight:600;letter-spacing:1px}"
        "QPushButton#SplashEnter:hover{background:rgba(255,255,255,0.14);border-color:rgba(255,255,255,0.55)}"
        "QPushButton#SplashEnter:pressed{background:rgba(255,255,255,0.2)}");
    connect(btn_, &QPushButton::clicked, this, slot(this, "intro enter", [this] { enter(); }));

    btn_fx_ = new QGraphicsOpacityEffect(btn_);
    // Without motion no timer runs to fade the button in, so it begins fully visible.
    btn_fx_->setOpacity(motion_ ? 0.0 : 1.0);
    btn_->setGraphicsEffect(btn_fx_);

    skip_ = new QCheckBox("Don't show this again", this);
    skip_->setStyleSheet("QCheckBox{color:rgba(255,255,255,0.5);font-family:\"" + qs(theme::FONT) +
                         "\";font-size:11px;letter-spacing:1px;background:transparent}");
    // The width must be final before the next line uses it to keep a 26 px margin on the right.
    skip_->adjustSize();
    skip_->move(W - skip_->width() - 26, H - 40);
    skip_->setChecked(skip_intro());

    // The timer is a member, so it is destroyed before the base class deletes its children and
    // takes itself off that list; it is not deleted twice.
    timer_.setParent(this);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, slot(this, "intro tick", [this] { tick(); }));
}

Splash::~Splash() = default;

double Splash::t() const { return t0_ ? motion::now() - *t0_ : -1.0; }

// Without motion the zero is set ten seconds back, past the end of the last curve (the version, at
// 2.0 + 0.8 = 2.8 s), so a single repaint shows the finished picture.
void Splash::start() {
    t0_ = motion::now();
    if (!motion_) {
        // Everything stands at its end state at once.
        *t0_ -= 10.0;
        btn_fx_->setOpacity(1.0);
        if (light_.root) {
            light_.root->set_intro(1.0);
            light_.widget->update();
        }
    } else if (light_.root) {
        light_.root->play_intro(1.8);
    }
    front_->update();
}

void Splash::enter() {
    if (done_) return;
    // Set before the signal, so a slot that closes the window at once does not cause dismissed as
    // well.
    done_ = true;
    try {
        QSettings().setValue(SKIP_KEY, skip_->isChecked());
    } catch (...) {
        // The intro ends normally without the flag.
    }
    Q_EMIT entered();
    // The fade needs ticks, and without motion the timer does not run, so the window closes
    // directly.
    if (!motion_) {
        close();
        return;
    }
    // Taken after the signal returns, so time spent in directly connected slots does not eat into
    // the 0.3 s fade.
    fade_t_ = motion::now();
}

void Splash::tick() {
    const double now = motion::now();
    // A late tick moves the stars by at most 0.05 s.
    const double dt = std::min(0.05, now - now_);
    now_ = now;
    if (light_.widget) {
        if (light_.ticker) light_.ticker->ambient_tick(now);
    } else {
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        for (Star& s : stars_) {
            // A star needs 0.96 / 0.05 = 19.2 s to come from z = 1.0 to the limit of 0.04, where
            // it starts again at the far end in a new random place.
            s.z -= dt * 0.05;
            if (s.z <= 0.04) {
                s.x = unit(respawn_);
                s.y = unit(respawn_);
                s.z = 1.0;
            }
        }
        update();
    }
    const double tt = t();
    if (tt >= 0.0) {
        // The button fades in from 2.1 s to 2.7 s while it rises 8 px, from y = 460 to 452.
        const double k = _ease((tt - (REVEAL_S - 0.2)) / 0.6);
        btn_fx_->setOpacity(k);
        btn_->move(BTN_X, static_cast<int>(BTN_Y + 8.0 * (1.0 - k)));
    }
    if (fade_t_) {
        // Falls linearly: 0.15 s after enter() the window is at half opacity, and at 0.3 s it
        // closes.
        const double f = std::max(0.0, 1.0 - (now - *fade_t_) / 0.3);
        opacity_ = f;
        setWindowOpacity(f);
        if (f <= 0.0) {
            timer_.stop();
            close();
            return;
        }
    }
    front_->update();
}

QPainterPath Splash::_clip() const {
    QPainterPath path;
    // The half-pixel inset centres the 1 px border line on whole pixels and keeps it inside the
    // window.
    if (!light_.widget)
        path.addRoundedRect(QRectF(0.5, 0.5, W - 1, H - 1), 18, 18);
    else
        path.addRect(QRectF(0, 0, W, H));
    return path;
}

void Splash::paint_background(QPainter& p) {
    if (light_.widget) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setClipPath(_clip());
    const QRectF all(0, 0, W, H);
    p.fillRect(all, qc("#040308"));
    const double tt = t();
    const double k = tt >= 0.0 ? _ease(tt / 1.6) : 0.0;
    // The radius is 462 px, and the colour stops leave the middle clear up to 0.55 of it, about
    // 254 px, so the glow forms a ring. k brings it up over the first 1.6 s.
    QRadialGradient halo(QPointF(CX, CY), W * 0.42);
    halo.setColorAt(0.55, qc("#9B7BFF", 0));
    halo.setColorAt(0.72, qc("#FF7AC8", static_cast<int>(60 * k)));
    halo.setColorAt(0.8, qc("#FFCF7A", static_cast<int>(30 * k)));
    halo.setColorAt(1.0, qc("#9B7BFF", 0));
    p.fillRect(all, halo);
    p.setPen(Qt::NoPen);
    for (const Star& s : stars_) {
        // Perspective: the offset from the centre grows as z shrinks. At z = 1 the factor is 0.2,
        // at most 110 px sideways; at z = 0.2 it is 1 and x = 1 lies on the window's edge. The
        // floor of 0.04 keeps the division away from zero.
        const double k2 = 0.2 / std::max(s.z, 0.04);
        p.setBrush(qc("#DCD6FF", static_cast<int>(std::min(160.0, 20.0 + 120.0 * (1.0 - s.z)))));
        const double rad = 0.6 + (1.0 - s.z);
        p.drawEllipse(QPointF(CX + s.x * W * 0.5 * k2, CY + s.y * H * 0.5 * k2), rad, rad);
    }
    p.restore();
}

void Splash::paint_front(QPainter& p) {
    const double tt = t();
    const QPainterPath clip = _clip();
    p.save();
    p.setClipPath(clip);

    // Cinema bars.
    const double b = tt >= 0.0 ? _bars(tt) : (motion_ ? 1.0 : 0.0);
    if (b > 0.001) {
        // Fully in, each bar is 84 px high.
        const double bh = 84.0 * b;
        p.fillRect(QRectF(0, 0, W, bh), QColor(0, 0, 0));
        p.fillRect(QRectF(0, H - bh, W, bh), QColor(0, 0, 0));
    }

    // The crown mark: with a light the crown is part of the light.
    if (!light_.widget) {
        const double k = tt >= 0.0 ? _ease((tt - 0.5) / 1.2) : 0.0;
        if (k > 0.0) {
            p.setOpacity(k);
            // The mark rises 8 px as it fades in; 46 x 34.5 keeps the 16 x 12 proportion of its
            // grid.
            paint_crown_mark(p, QRectF(W / 2.0 - 23.0, CY - 92 + 8 * (1 - k), 46, 34.5), qc("#FFFFFF"));
            p.setOpacity(1.0);
        }
    }

    // The wordmark coming into focus: blurred copies fade out as the sharp text fades in.
    const double mw = tt >= 0.0 ? _ease((tt - 0.7) / 1.8) : 0.0;
    if (mw > 0.0) {
        QFont f(qs(theme::FONT));
        f.setPixelSize(56);
        f.setWeight(QFont::ExtraLight);
        // The letters draw together as they sharpen, from 50.4 px of spacing at mw = 0 to 23.52 px
        // at mw = 1.
        const double spacing = 56.0 * (0.9 - 0.48 * mw);
        f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        p.setFont(f);
        const QString word = "VELMORA";
        // The advance includes the spacing after the last letter; taking it off centres the
        // visible word.
        const double tw = QFontMetricsF(f).horizontalAdvance(word) - spacing;
        const QPointF base(W / 2.0 - tw / 2.0, CY + 18);
        p.setPen(qc("#FFFFFF"));
        // Offset and opacity of each pass, the sharp one last so that it lies on top. At mw = 0.5
        // the opacities are 0.08, 0.12 and 0.5.
        const struct { double d, opacity; } passes[] = {{6, 0.16 * (1 - mw)}, {3, 0.24 * (1 - mw)}, {0, mw}};
        for (const auto& pass : passes) {
            if (pass.opacity <= 0.002) continue;
            p.setOpacity(pass.opacity);
            if (pass.d > 0) {
                const double d = pass.d;
                for (const QPointF off : {QPointF(-d, 0), QPointF(d, 0), QPointF(0, -d), QPointF(0, d)})
                    p.drawText(base + off, word);
            } else {
                p.drawText(base, word);
            }
        }
        p.setOpacity(1.0);
    }

    // Tagline.
    const double kt = tt >= 0.0 ? _ease((tt - 1.5) / 1.2) : 0.0;
    if (kt > 0.0) {
        QFont f(qs(theme::SERIF));
        f.setPixelSize(24);
        f.setItalic(true);
        p.setFont(f);
        p.setOpacity(kt * 0.78);
        p.setPen(qc("#FFFFFF"));
        p.drawText(QRectF(0, CY + 46, W, 30), Qt::AlignHCenter | Qt::AlignVCenter, TAGLINE);
        p.setOpacity(1.0);
    }

    // Version.
    const double kv = tt >= 0.0 ? _ease((tt - 2.0) / 0.8) : 0.0;
    if (kv > 0.0) {
        QFont f(qs(theme::FONT));
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 2.0);
        p.setFont(f);
        p.setOpacity(kv);
        if (!version_.isEmpty()) {
            p.setPen(qc("#FFFFFF", 120));
            p.drawText(QRectF(28, H - 40, 320, 20), Qt::AlignLeft | Qt::AlignVCenter,
                       drawn_version(version_));
        }
        p.setOpacity(1.0);
    }

    // Hairline border along the window's shape.
    p.setClipping(false);
    p.setPen(QPen(qc("#FFFFFF", 22), 1));
    p.setBrush(Qt::NoBrush);
    // Drawn with the clip off, because this path is also the clip and would cut away the outer
    // half of the line.
    p.drawPath(clip);
    p.restore();
}

void Splash::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (QScreen* screen = this->screen()) {
        const QPoint c = screen->availableGeometry().center();
        move(c - QPoint(W / 2, H / 2));
    }
    if (motion_ && motion::timers_enabled()) timer_.start();
    activateWindow();
    // With the focus here, Space clicks the button, which also leads to enter(); keys the button
    // ignores travel up to keyPressEvent().
    btn_->setFocus();
}

void Splash::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    // A refused close leaves the window open, so the timer must go on and no signal is due.
    if (!e->isAccepted()) return;
    timer_.stop();
    if (!done_) Q_EMIT dismissed();
}

void Splash::paintEvent(QPaintEvent*) {
    if (light_.widget) return;
    QPainter p(this);
    paint_background(p);
    p.end();
}

void Splash::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Space:
            enter();
            e->accept();
            return;
        default:
            QWidget::keyPressEvent(e);
    }
}

void Splash::mousePressEvent(QMouseEvent* e) {
    // The pointer's offset from the window's corner. A press at (500, 300) on a window at (400,
    // 250) stores (100, 50), and a move to (520, 310) then puts the window at (420, 260).
    drag_ = whole(e->globalPosition()) - frameGeometry().topLeft();
}

void Splash::mouseMoveEvent(QMouseEvent* e) {
    if (drag_ && (e->buttons() & Qt::LeftButton)) move(whole(e->globalPosition()) - *drag_);
}

void Splash::mouseReleaseEvent(QMouseEvent*) { drag_.reset(); }

}  // namespace ostrel::qtui::splash

#include "moc_splash.cpp"
