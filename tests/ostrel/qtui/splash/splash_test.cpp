/*
 * Checks the start-up intro window: its seeded star field and timing curves, the rule for showing
 * it, entering, fading, painting and dragging. Most tests put a fake clock in place before
 * building a Splash, then move it by hand and call tick() or paint into an image, so no real time
 * has to pass. Painting is checked by reading single pixels from an image that starts transparent.
 * Options built by one helper choose motion or none and may plug in a fake light that records the
 * calls it gets. The skip flag travels through QSettings, so tests that depend on it set or remove
 * it first.
 */
#include "ostrel/qtui/splash/splash.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <memory>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/motion/ambient.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/roots.hpp"
#include "ostrel/qtui/splash/intro.hpp"

namespace ostrel::qtui::splash {
namespace {

using motion::ScopedFakeClock;
using ostrel::testing::KitTest;
using ostrel::testing::over_black;
using ostrel::testing::pixel_near;

class SplashTest : public KitTest {
protected:
    // The base set-up runs first so that these names are the ones in force afterwards. A
    // default-constructed QSettings finds its store by organisation and application name, and both
    // the tests and the splash reach the skip flag that way.
    void SetUp() override {
        KitTest::SetUp();
        QCoreApplication::setOrganizationName("Velmora");
        QCoreApplication::setApplicationName("Velmora");
    }
};

// Stands in for the OpenGL light: counts what the intro asks of it.
class FakeLight : public QWidget, public CrownRoot, public AmbientClient {
public:
    explicit FakeLight(QWidget* parent) : QWidget(parent) {}
    void set_light(const std::optional<std::string>&) override {}
    void set_art(const QImage&, const QRectF&, const QRectF&) override {}
    void hide_art() override {}
    void set_scroll(int) override {}
    void place_crown(const CrownPlacement&, bool) override {}
    void play_intro(double seconds) override { played = seconds; }
    double intro() const override { return level; }
    void set_intro(double l) override { level = l; }
    void set_busy(bool) override {}
    bool busy() const override { return false; }
    bool failed() const override { return false; }
    ArtProgram art_program() const override { return ArtProgram::Available; }
    void ambient_tick(double now) override { ticks.push_back(now); }

    // Starts at -1, a value the tests never expect from the splash, so a later 0.0 or 1.0 proves
    // that set_intro was called.
    double level = -1.0;
    double played = 0.0;
    std::vector<double> ticks;
};

// Builds the options for one test. The same FakeLight is handed over three times, because it is at
// once the widget, the crown root and the ambient client; calls made through any of the three land
// in one object. Without light, make_light stays empty and the splash paints its own background.
SplashOptions with(bool motion, bool light = false) {
    SplashOptions o;
    o.motion = motion;
    if (light) {
        o.make_light = [](QWidget* parent) {
            auto* l = new FakeLight(parent);
            return SplashLight{l, l, l};
        };
    }
    return o;
}

// Paints the foreground alone onto a transparent image, so an alpha of 0 means nothing was painted
// at that pixel. The painter is ended before the image is returned, since an image must not be
// handed on while a painter is still active on it.
QImage front_at(Splash& s) {
    QImage img(Splash::W, Splash::H, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    s.paint_front(p);
    p.end();
    return img;
}

QImage background_at(Splash& s) {
    QImage img(Splash::W, Splash::H, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    s.paint_background(p);
    p.end();
    return img;
}

int alpha(const QImage& img, int x, int y) { return qAlpha(img.pixel(x, y)); }

// Compares with exact equality, not a tolerance: the first and last of the 110 stars pin both the
// seed and the order in which the random numbers are drawn. One extra draw anywhere would shift
// the last star. A new Splash must hold the same list before it is started.
TEST_F(SplashTest, StarFieldIsSeededExactly) {
    const auto stars = initial_stars();
    ASSERT_EQ(stars.size(), 110u);
    EXPECT_EQ(stars.front(), (Star{0.2788535969157675, -0.9499784895546661, 0.31127785245066325}));
    EXPECT_EQ(stars.back(), (Star{0.8616317720966511, 0.6044702778742779, 0.8708608269565155}));
    Splash s({}, with(true));
    EXPECT_EQ(s.stars(), stars);
}

TEST_F(SplashTest, EaseAndBarsCurves) {
    struct Case {
        double (*f)(double);
        double t, want;
    };
    // The _ease values follow 1 - (1 - t)^4: at 0.25 that is 1 - 0.75^4 = 0.68359375. The _bars
    // values fit the same curve run over 0.7 s on the way in (0.175 / 0.7 = 0.25) and, from 1.8
    // on, backwards over 0.8 s: at 2.0, 0.2 / 0.8 = 0.25 leaves 0.75^4 = 0.31640625. Times outside
    // the range clamp to 0 or 1.
    const Case cases[] = {
        {_ease, -1, 0},  {_ease, 0.25, 0.68359375}, {_ease, 0.5, 0.9375},       {_ease, 0.75, 0.99609375},
        {_ease, 2, 1},   {_bars, -0.5, 0},          {_bars, 0.175, 0.68359375}, {_bars, 0.35, 0.9375},
        {_bars, 1.0, 1}, {_bars, 2.0, 0.31640625},  {_bars, 2.2, 0.0625},       {_bars, 2.4, 0.00390625},
        {_bars, 3.0, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.f(c.t), c.want, 1e-9) << (c.f == _ease ? "ease " : "bars ") << c.t;
}

TEST_F(SplashTest, StartUpRuleAndHandOver) {
    struct Case {
        bool flag;
        const char* env;
        bool ran_setup;
        bool want;
    };
    // The intro is wanted when the flag is off, the variable is unset or empty, and set-up did not
    // just run. Any one of the three is enough to drop it. The variable's text is not read as a
    // yes or no: "0" turns the intro off just as "1" does.
    const Case cases[] = {
        {false, nullptr, false, true}, {true, nullptr, false, false}, {false, "0", false, false},
        {false, "", false, true},      {false, "1", false, false},    {false, nullptr, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(intro_wanted(c.flag, c.env, c.ran_setup), c.want)
            << c.flag << " '" << (c.env ? c.env : "(unset)") << "' " << c.ran_setup;

    // The flag as the start-up reads it.
    EXPECT_FALSE(skip_intro());
    QSettings().setValue(SKIP_KEY, true);
    EXPECT_TRUE(skip_intro());
    // QVariant's own toBool() takes "2" and the long text as true, so expecting false here demands
    // a stricter reading of the stored value. A setting that can't be understood leads to the
    // intro being shown.
    for (const char* unreadable : {"not a flag at all", "2", ""}) {
        QSettings().setValue(SKIP_KEY, unreadable);
        EXPECT_FALSE(skip_intro()) << unreadable;
    }

    // The main window shows only on entered, once.
    ScopedFakeClock clock;
    {
        // The callback is connected before show() and start(). It must run inside enter(), while
        // the window is still visible and about to fade, and neither the second enter() nor the
        // close at the end of the fade may run it again. Advancing 0.4 s goes well past the 0.3 s
        // fade.
        Splash s({}, with(true));
        int shown = 0;
        hand_over(s, [&] { ++shown; });
        s.show();
        s.start();
        EXPECT_EQ(shown, 0);
        s.enter();
        EXPECT_EQ(shown, 1);
        s.enter();
        clock.advance(0.4);
        s.tick();  // the fade's end closes the window: no second hand-over
        EXPECT_FALSE(s.isVisible());
        EXPECT_EQ(shown, 1);
    }
    // Closed by other means: the main window shows and the flag stays as it was.
    QSettings().remove(SKIP_KEY);
    {
        // Closing without entering must still bring up the main window, otherwise the user would
        // be left with none. The key was removed just before, so contains() would reveal any
        // write, even one that stored false.
        Splash s({}, with(true));
        int shown = 0;
        hand_over(s, [&] { ++shown; });
        s.show();
        s.close();
        EXPECT_EQ(shown, 1);
        EXPECT_FALSE(QSettings().contains(SKIP_KEY));
    }
}

TEST_F(SplashTest, TimelineAndEnterButtonFollowTheClock) {
    // From 10.0 the clock's sums hit the timeline's times as a streamer's clock would: t = 2.1 is
    // REVEAL_S - 0.2 to the last bit.
    ScopedFakeClock clock(10.0);
    {
        // Without motion the button is in its final place and fully opaque from construction.
        // start() then puts t at 10 or later, beyond the whole timeline, so everything is painted
        // in its end state.
        Splash s({}, with(false));
        EXPECT_EQ(s.t(), -1.0);
        EXPECT_EQ(s.button()->pos(), QPoint(475, 452));
        EXPECT_EQ(s.button_effect()->opacity(), 1.0);
        s.start();
        EXPECT_GE(s.t(), 10.0);
        EXPECT_EQ(s.button()->pos(), QPoint(475, 452));
        EXPECT_EQ(s.button_effect()->opacity(), 1.0);
    }
    Splash s({}, with(true));
    EXPECT_EQ(s.t(), -1.0);
    EXPECT_EQ(s.button_effect()->opacity(), 0.0);
    s.start();
    EXPECT_EQ(s.t(), 0.0);
    // At t = 2.1 the button is still invisible and 8 px below its resting place of 452. At t = 2.4
    // its opacity is 0.9375, the value _ease gives at 0.5, which fits a rise of 0.6 s begun at
    // 2.1. By then less than a pixel of the shift is left.
    clock.set(12.1);
    s.tick();
    EXPECT_EQ(s.button()->pos(), QPoint(475, 460));
    EXPECT_NEAR(s.button_effect()->opacity(), 0.0, 1e-9);
    clock.set(12.4);
    s.tick();
    EXPECT_EQ(s.button()->pos(), QPoint(475, 452));
    EXPECT_NEAR(s.button_effect()->opacity(), 0.9375, 1e-9);
}

TEST_F(SplashTest, StarsStepWithACappedDtAndRespawnFarAway) {
    ScopedFakeClock clock;
    Splash s({}, with(true));
    // With dt capped at 0.05 s each star loses 0.0025 of depth. The first goes from 0.5 to 0.4975;
    // the second drops from 0.0425 to 0.04, which is near enough to the viewer to be respawned at
    // depth 1 with a new x between -1 and 1. Uncapped, a stall would throw many stars past the
    // viewer at once.
    s.stars() = {{0.5, 0.5, 0.5}, {0.1, 0.2, 0.0425}};
    clock.advance(1.0);  // a one-second stall moves them as far as 0.05 s
    s.tick();
    EXPECT_NEAR(s.stars()[0].z, 0.5 - 0.0025, 1e-12);
    EXPECT_EQ(s.stars()[1].z, 1.0);
    EXPECT_GE(s.stars()[1].x, -1.0);
    EXPECT_LE(s.stars()[1].x, 1.0);

    // With a light the stars stand still and the light gets the tick.
    Splash lit({}, with(true, true));
    const auto before = lit.stars();
    clock.advance(0.016);
    lit.tick();
    EXPECT_EQ(lit.stars(), before);
    auto* light = static_cast<FakeLight*>(lit.light());
    ASSERT_EQ(light->ticks.size(), 1u);
    EXPECT_EQ(light->ticks[0], clock.now());
    EXPECT_EQ(light->level, 0.0);
    // With motion the light is told to play its own 1.8 s intro. Without motion it isn't played at
    // all but set straight to level 1.0.
    lit.start();
    EXPECT_EQ(light->played, 1.8);
    Splash still({}, with(false, true));
    still.start();
    EXPECT_EQ(static_cast<FakeLight*>(still.light())->level, 1.0);
}

TEST_F(SplashTest, EnteringWritesTheFlagOnceAndOnlyOnce) {
    ScopedFakeClock clock;
    Splash s({}, with(false));
    int entered = 0;
    QObject::connect(&s, &Splash::entered, [&] { ++entered; });
    s.show();
    s.skip_box()->setChecked(true);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&s, &key);
    EXPECT_EQ(entered, 1);
    EXPECT_TRUE(QSettings().value(SKIP_KEY).toBool());
    // Overwriting the flag with a text the splash would never store makes a second write visible.
    // Had the click on the button stored the flag again, "marker" would be gone.
    QSettings().setValue(SKIP_KEY, "marker");
    s.button()->click();
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(QSettings().value(SKIP_KEY).toString(), "marker");

    // Unticked writes false, also over a true flag; the box opens ticked from the flag.
    QSettings().setValue(SKIP_KEY, true);
    Splash again({}, with(false));
    EXPECT_TRUE(again.skip_box()->isChecked());
    again.skip_box()->setChecked(false);
    again.enter();
    EXPECT_TRUE(QSettings().contains(SKIP_KEY));
    EXPECT_FALSE(QSettings().value(SKIP_KEY).toBool());
}

TEST_F(SplashTest, OnlyTheFourKeysEnter) {
    const std::pair<int, bool> cases[] = {
        {Qt::Key_Return, true}, {Qt::Key_Enter, true}, {Qt::Key_Escape, true}, {Qt::Key_Space, true},
        {Qt::Key_A, false},     {Qt::Key_Tab, false},  {Qt::Key_F1, false}};
    for (const auto& [k, enters] : cases) {
        // Each key gets a new Splash because entering works once per window; a shared one would
        // ignore later keys whatever they were. The event is sent straight to the window, so
        // keyboard focus plays no part.
        Splash s({}, with(true));
        bool got = false;
        QObject::connect(&s, &Splash::entered, [&] { got = true; });
        QKeyEvent key(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&s, &key);
        EXPECT_EQ(got, enters) << k;
    }
}

TEST_F(SplashTest, FadesOutAfterEnterThenCloses) {
    ScopedFakeClock clock;
    Splash s({}, with(true));
    s.show();
    s.start();
    s.timer().start();  // the timers' switch keeps it off in tests; it must be stopped at the end
    // The -1 shows whether the slot ran at all. The signal has to come while the window is still
    // fully opaque, so that the main window can appear beneath it before the fade begins.
    double opacity_at_signal = -1;
    QObject::connect(&s, &Splash::entered, [&] { opacity_at_signal = s.opacity(); });
    s.enter();
    EXPECT_EQ(opacity_at_signal, 1.0);
    // The fade is linear over 0.3 s from enter(). After 0.15 s the opacity is 0.5, after 0.29 s it
    // is about 0.03 and the window is still up, and after 0.31 s it has reached 0 and the tick
    // closes the window and stops the timer.
    clock.advance(0.15);
    s.tick();
    EXPECT_NEAR(s.opacity(), 0.5, 1e-9);
    EXPECT_TRUE(s.isVisible());
    clock.advance(0.14);
    s.tick();
    EXPECT_GT(s.opacity(), 0.0);
    EXPECT_TRUE(s.isVisible());
    clock.advance(0.02);
    s.tick();
    EXPECT_LE(s.opacity(), 0.0);
    EXPECT_FALSE(s.isVisible());
    EXPECT_FALSE(s.timer().isActive());

    // Without motion: closed at once, and the timer never ran.
    Splash still({}, with(false));
    still.show();
    EXPECT_FALSE(still.timer().isActive());
    still.enter();
    EXPECT_FALSE(still.isVisible());
    EXPECT_FALSE(still.timer().isActive());
}

TEST_F(SplashTest, ForegroundAtChosenTimes) {
    ScopedFakeClock clock;
    // A column well to the left of the crown mark and the button, so that in the rows checked here
    // any ink belongs to the bars.
    const int bar_x = 100;
    {
        Splash s({}, with(true));
        QImage img = front_at(s);  // before start: both bars and the border
        EXPECT_TRUE(pixel_near(img, {bar_x, 40}, QColor(0, 0, 0)));
        EXPECT_EQ(alpha(img, bar_x, 40), 255);
        EXPECT_EQ(alpha(img, bar_x, 83), 255);
        EXPECT_EQ(alpha(img, bar_x, 86), 0);
        EXPECT_EQ(alpha(img, bar_x, Splash::H - 83), 255);
        EXPECT_EQ(alpha(img, 550, 300), 0);
        s.start();  // t = 0: no bar
        img = front_at(s);
        EXPECT_EQ(alpha(img, bar_x, 40), 0);
        // No tick comes between the advance and the painting, so paint_front must take its time
        // from the clock itself. At t = 1.0 _bars gives 1, so the bars have their full height
        // again: row 83 is covered and row 85 is free.
        clock.advance(1.0);  // bars in, crown mark fading in
        img = front_at(s);
        EXPECT_EQ(alpha(img, bar_x, 83), 255);
        EXPECT_EQ(alpha(img, bar_x, 85), 0);
        EXPECT_GT(alpha(img, 550, 218), 0);
    }
    {
        Splash s("v1.3.15", with(false));
        QImage img = front_at(s);  // before start without motion: only the border
        EXPECT_EQ(alpha(img, bar_x, 40), 0);
        EXPECT_GT(alpha(img, 0, 320), 0);
        EXPECT_LT(alpha(img, 0, 320), 30);
        s.start();  // end state: crown mark fully white, version painted
        img = front_at(s);
        EXPECT_TRUE(pixel_near(img, {550, 218}, QColor("#FFFFFF")));
        EXPECT_EQ(alpha(img, 550, 218), 255);
        // Counts inked pixels in the strip that holds the version instead of comparing glyphs,
        // which differ between fonts. The same strip must be wholly empty further down, where the
        // version is an empty string.
        int version_ink = 0;
        for (int y = 600; y < 620; ++y)
            for (int x = 28; x < 348; ++x) version_ink += alpha(img, x, y) > 0;
        EXPECT_GT(version_ink, 20);
        // The corners outside the rounded shape stay clear of everything but the border.
        EXPECT_EQ(alpha(img, 1, 1), 0);
    }
    {
        Splash s("", with(false));
        s.start();
        QImage img = front_at(s);
        for (int y = 600; y < 620; ++y)
            for (int x = 28; x < 348; ++x) ASSERT_EQ(alpha(img, x, y), 0) << x << "," << y;
    }
    EXPECT_EQ(drawn_version("v1.3.15"), "V1.3.15");
}

TEST_F(SplashTest, WithALightNoCrownMarkAndNoOwnBackground) {
    ScopedFakeClock clock;
    Splash s({}, with(false, true));
    ASSERT_TRUE(s.has_light());
    EXPECT_EQ(s._clip().boundingRect(), QRectF(0, 0, Splash::W, Splash::H));
    s.start();
    const QImage img = front_at(s);
    EXPECT_EQ(alpha(img, 550, 218), 0);
    // The window's own paint event paints nothing (children left out).
    QImage own(Splash::W, Splash::H, QImage::Format_ARGB32_Premultiplied);
    own.fill(Qt::transparent);
    // Empty render flags leave out both the child widgets and the window background that render()
    // draws by default, so what remains is the window's own paint event. Every seventh pixel in
    // both directions is enough to notice a painted background without reading them all.
    s.render(&own, QPoint(), QRegion(), QWidget::RenderFlags());
    for (int y = 0; y < own.height(); y += 7)
        for (int x = 0; x < own.width(); x += 7) ASSERT_EQ(alpha(own, x, y), 0) << x << "," << y;
}

TEST_F(SplashTest, PaintedBackgroundHaloAndCorners) {
    ScopedFakeClock clock;
    Splash s({}, with(true));
    // The random stars are removed so that none can fall on a sampled pixel and pass for the halo.
    s.stars().clear();
    const QPoint ring(550 + 350, 282);  // between the halo's inner and outer edge
    QImage img = background_at(s);
    EXPECT_EQ(alpha(img, 1, 1), 0);
    EXPECT_EQ(alpha(img, Splash::W - 2, Splash::H - 2), 0);
    EXPECT_TRUE(pixel_near(img, ring, QColor("#040308"), 1));  // no halo before start
    s.start();
    clock.advance(1.6);
    img = background_at(s);
    const QColor lit = over_black(img, ring.x(), ring.y());
    EXPECT_GT(lit.red(), 20);
    EXPECT_TRUE(pixel_near(img, {550, 282}, QColor("#040308"), 1));  // clear inside

    // A star at depth 0.5 and x 1 sits at x 770 with alpha 80.
    s.stars() = {{1.0, 0.0, 0.5}};
    img = background_at(s);
    const QColor star = over_black(img, 770, 282);
    // Five pixels further along the same row the halo is almost equally bright, so the difference
    // between the two pixels comes from the star. Its offset of 220 px from the centre at 550 is
    // 110 px divided by the depth of 0.5.
    const QColor beside = over_black(img, 775, 282);
    EXPECT_GT(star.red(), beside.red() + 20);
}

TEST_F(SplashTest, DraggingMovesOnlyBetweenPressAndRelease) {
    Splash s({}, with(false));
    s.show();
    const QPoint start = s.pos();
    // The local position stays at (10, 10) whatever the global one is, so the window can only
    // follow the global position. Pressing at start + (10, 10) and moving to start + (40, 25) must
    // shift it by (30, 15). Once released, a move that reports the left button as held still does
    // nothing, because a drag needs its own press.
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(10, 10), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&s, &e);
    };
    // A move without an earlier press does nothing.
    send(QEvent::MouseMove, start + QPoint(50, 50), Qt::LeftButton);
    EXPECT_EQ(s.pos(), start);
    send(QEvent::MouseButtonPress, start + QPoint(10, 10), Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(40, 25), Qt::LeftButton);
    EXPECT_EQ(s.pos(), start + QPoint(30, 15));
    send(QEvent::MouseMove, start + QPoint(60, 25), Qt::NoButton);  // no button held
    EXPECT_EQ(s.pos(), start + QPoint(30, 15));
    send(QEvent::MouseButtonRelease, start + QPoint(40, 25), Qt::NoButton);
    send(QEvent::MouseMove, start + QPoint(90, 90), Qt::LeftButton);
    EXPECT_EQ(s.pos(), start + QPoint(30, 15));
}

}  // namespace
}  // namespace ostrel::qtui::splash
