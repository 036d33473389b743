// The OpenGL backdrop on a real (virtual) display: Mesa's llvmpipe under Xvfb. Frames are made by
// setting the state with the fake clock and grabbing the framebuffer; no timer runs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/cardstyle.hpp"
#include "ostrel/qtui/kit/motion/aura_root.hpp"
#include "ostrel/qtui/kit/motion/backdrop.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/night_root.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::qtui {
namespace {

// What a test logged, less the one INFO line that names a software renderer (Xvfb's llvmpipe).
std::vector<log::Record> logged(const log::Capture& capture) {
    std::vector<log::Record> out;
    for (const auto& r : capture.records())
        if (r.fmt.rfind("Backdrop on software OpenGL", 0) != 0) out.push_back(r);
    return out;
}

constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;

class AuraGlTest : public testing::KitTest {
protected:
    AuraRoot* show_root(AuraSources sources = {}, CrownPlacement crown = backdrop::CROWN_HOME) {
        auto* root = new AuraRoot(crown, sources);
        root->resize(WIDTH, HEIGHT);
        root->cursor = [] { return QPointF(WIDTH / 2.0, HEIGHT / 2.0); };
        root->window_active = [] { return true; };
        root->window_minimised = [] { return false; };
        root->show();
        QApplication::processEvents();
        // The pictures below are checked at the full buffer, as a graphics card draws them.
        root->state().soft = false;
        return root;
    }
    static QImage frame(AuraRoot* root) {
        return root->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }
    static int channel_sum(const QImage& img, int x, int y) {
        QColor c = img.pixelColor(x, y);
        return c.red() + c.green() + c.blue();
    }

    motion::ScopedFakeClock fake;
};

TEST_F(AuraGlTest, TheRootIsTheOpenGLOneAndBothProgramsBuild) {
    std::unique_ptr<QWidget> made(backdrop::make_root());
    EXPECT_NE(dynamic_cast<AuraRoot*>(made.get()), nullptr);
    made.reset();
    {
        testing::ScopedEnv no_gl("VELMORA_NO_GL", "1");
        std::unique_ptr<QWidget> night(backdrop::make_root());
        EXPECT_NE(dynamic_cast<NightRoot*>(night.get()), nullptr);
    }
    log::Capture capture;
    AuraRoot* root = show_root();
    QImage img = frame(root);
    EXPECT_FALSE(root->failed());
    EXPECT_EQ(root->art_program(), ArtProgram::Available);
    EXPECT_TRUE(takes_art(*root));
    // On a software renderer (Xvfb's llvmpipe) the machine counts as weak, and one line says so.
    const std::string& renderer = root->renderer().renderer_name();
    EXPECT_FALSE(renderer.empty());
    if (backdrop::software_renderer(renderer)) {
        EXPECT_TRUE(root->state().weak);
        ASSERT_EQ(capture.records().size(), 1u);
        EXPECT_EQ(capture.records()[0].level, log::Level::INFO);
        EXPECT_EQ(capture.records()[0].message(),
                  "Backdrop on software OpenGL (" + renderer + "): drawn smaller and only when it changes");
    } else {
        EXPECT_TRUE(capture.records().empty());
    }
    // The glass cards' snapshot of the backdrop.
    EXPECT_FALSE(root->grab_backdrop().isNull());
}

TEST_F(AuraGlTest, FramesMoveWithTimeOnlyWithMotion) {
    AuraRoot* root = show_root();
    auto& s = root->state();
    s.motion = true;
    s.now = s.t0 + 10.0;
    QImage a = frame(root);
    s.now = s.t0 + 10.5;
    QImage b = frame(root);
    EXPECT_NE(a, b);
    s.motion = false;
    s.now = s.t0 + 3.0;
    QImage c = frame(root);
    s.now = s.t0 + 77.0;
    EXPECT_EQ(c, frame(root));
}

TEST_F(AuraGlTest, PixelsAgainstTheFormulas) {
    AuraRoot* root = show_root();
    auto& s = root->state();
    // Black intro: only the grain (within 0.02 of 0) is left.
    s.intro = 0.0;
    QImage black = frame(root);
    int worst = 0;
    for (int y = 0; y < black.height(); ++y) {
        for (int x = 0; x < black.width(); ++x) {
            QColor c = black.pixelColor(x, y);
            worst = std::max({worst, c.red(), c.green(), c.blue()});
        }
    }
    EXPECT_LE(worst, 6);

    // No crown, no art, the cursor light at the centre: the house colour A through the base,
    // the mouse light, the vignette (1 at the centre) and the tone curve.
    s.intro = 1.0;
    s.motion = true;
    s.crown_n = 0.0;
    s.mouse = {0.5, 0.5};
    QImage plain = frame(root);
    EXPECT_TRUE(testing::pixel_near(plain, QPoint(WIDTH / 2, HEIGHT / 2), QColor(16, 13, 30), 6));

    // Home: just above the crown's top point is much brighter than inside the crown.
    s.motion = false;  // T = 40: the crown's bob and breath are fixed
    s.crown_n = 1.0;
    QImage home = frame(root);
    const double t = 40.0;
    const auto k = backdrop::CROWN_HOME;
    const double bob = 0.012 * std::sin(0.5 * t) * k.size;
    const double breath = 1.0 + 0.02 * std::sin(0.4 * t);
    const double centre_y = k.y + bob;
    const double top_y = centre_y + k.size * breath * 0.27 / 1.05;
    auto to_px = [](double x, double y) {
        return QPoint(int(WIDTH / 2.0 + x * HEIGHT), int(HEIGHT / 2.0 - y * HEIGHT));
    };
    QPoint above = to_px(k.x, top_y + 0.012);
    QPoint centre = to_px(k.x, centre_y);
    EXPECT_GE(channel_sum(home, above.x(), above.y()), 3 * channel_sum(home, centre.x(), centre.y()))
        << "above " << channel_sum(home, above.x(), above.y()) << " centre "
        << channel_sum(home, centre.x(), centre.y());
}

TEST_F(AuraGlTest, ArtPassUploadsOnlyNewImagesAndKeepsItsBuffer) {
    AuraRoot* root = show_root();
    QImage red(64, 36, QImage::Format_RGB32);
    red.fill(QColor("#FF0000"));
    const QRectF rect(40, 40, 160, 90);
    const QRectF clip(0, 0, 120, HEIGHT);  // cuts the art at x = 120
    for (int i = 0; i < 10; ++i) {
        root->set_art(red, rect, clip);
        frame(root);
    }
    EXPECT_EQ(root->renderer().uploads(), 1);
    QImage img = frame(root);
    QColor mid = img.pixelColor(80, 85);
    EXPECT_GT(mid.red(), 2 * std::max(mid.green(), mid.blue())) << mid.name().toStdString();
    QColor cut = img.pixelColor(170, 85);  // inside the art's rectangle, outside the clip
    EXPECT_LT(cut.red(), 120) << cut.name().toStdString();
    EXPECT_LT(cut.red(), 2 * std::max(cut.green(), cut.blue()) + 10);
    // The glass cards' picture is the light alone: the art is not in it, and the frame after the
    // grab has it again.
    const QColor glass = root->grab_backdrop().convertToFormat(QImage::Format_RGB32).pixelColor(80, 85);
    EXPECT_LT(glass.red(), 2 * std::max(glass.green(), glass.blue()) + 10) << glass.name().toStdString();
    mid = frame(root).pixelColor(80, 85);
    EXPECT_GT(mid.red(), 2 * std::max(mid.green(), mid.blue())) << mid.name().toStdString();
    root->set_art(red.copy(), rect, clip);
    frame(root);
    EXPECT_EQ(root->renderer().uploads(), 2);

    // The offscreen buffer is made once and remade only when the device-pixel size changes (a
    // shown QOpenGLWidget repaints at once on a resize).
    // (Counted from here: on a software renderer the first frames switch to the smaller buffer.)
    const int made = root->renderer().buffers_made();
    root->resize(WIDTH, HEIGHT);
    frame(root);
    EXPECT_EQ(root->renderer().buffers_made(), made);
    root->resize(WIDTH + 10, HEIGHT);
    frame(root);
    EXPECT_EQ(root->renderer().buffers_made(), made + 1);
    frame(root);
    EXPECT_EQ(root->renderer().buffers_made(), made + 1);
}

TEST_F(AuraGlTest, ABrokenLightShaderLeavesAPlainBackground) {
    log::Capture capture;
    AuraSources broken;
    broken.frag = "void main() { this is not glsl; }";
    AuraRoot* root = show_root(broken);
    QImage img = frame(root);
    EXPECT_TRUE(root->failed());
    EXPECT_EQ(capture.messages(log::Level::WARNING),
              std::vector<std::string>{"Viruz Eder unavailable (OpenGL shader failed); plain background"});
    EXPECT_EQ(logged(capture).size(), 1u);
    EXPECT_EQ(logged(capture)[0].name, "gui");
    EXPECT_TRUE(testing::pixel_near(img, QPoint(WIDTH / 2, HEIGHT / 2), QColor("#07060E"), 1));
    root->state().motion = true;
    int before = root->repaints();
    root->ambient_tick(fake.now() + 1.0);
    EXPECT_EQ(root->repaints(), before);
    EXPECT_FALSE(takes_art(*root));
}

TEST_F(AuraGlTest, ABrokenArtShaderIsSilentAndRefusesTheArt) {
    log::Capture capture;
    AuraSources broken;
    broken.art_frag = "void main() { nope }";
    AuraRoot* root = show_root(broken);
    QImage img = frame(root);
    EXPECT_FALSE(root->failed());
    EXPECT_EQ(root->art_program(), ArtProgram::None);
    EXPECT_FALSE(takes_art(*root));
    EXPECT_TRUE(logged(capture).empty());
    EXPECT_FALSE(
        testing::pixel_near(img, QPoint(WIDTH / 2, 20), QColor("#07060E"), 1));  // the light is drawn
}

TEST_F(AuraGlTest, AFailingFrameIsLoggedOnceAndThePlainColourFollows) {
    log::Capture capture;
    AuraRoot* root = show_root();
    frame(root);
    root->renderer().paint_hook = [] { throw std::runtime_error("texture lost"); };
    frame(root);
    EXPECT_TRUE(root->failed());
    auto records = logged(capture);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::Level::ERROR);
    EXPECT_EQ(records[0].name, "gui");
    EXPECT_EQ(capture.messages(log::Level::ERROR),
              std::vector<std::string>{"Viruz Eder failed; plain background from now on"});
    EXPECT_EQ(records[0].exc_text, "texture lost");
    QImage next = frame(root);
    EXPECT_TRUE(testing::pixel_near(next, QPoint(WIDTH / 2, HEIGHT / 2), QColor("#07060E"), 1));
    EXPECT_EQ(logged(capture).size(), 1u);
}

TEST_F(AuraGlTest, NoFramesWhileTheWindowIsInTheBackground) {
    testing::ScopedEnv motion_on("VELMORA_REDUCE_MOTION", std::nullopt);
    AuraRoot* root = show_root();
    root->window_active = [root] { return root->isActiveWindow(); };
    ASSERT_TRUE(root->state().motion);
    // Activation goes through the display, whose answer comes as an event of its own: waited
    // for, so no late one undoes the switch below.
    auto* other = new QWidget;
    other->resize(100, 100);
    other->show();
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other, 10000));
    ASSERT_FALSE(root->isActiveWindow());
    const int before = root->renderer().frames();
    for (int i = 0; i < 600; ++i) {
        fake.advance(0.016);
        Ambient::get().tick();
        QApplication::processEvents();
    }
    EXPECT_EQ(root->renderer().frames(), before);
    EXPECT_EQ(Ambient::get().interval(), Ambient::IDLE);
    // Active again: frames follow the ticks. A frame is painted on an event of its own, which a
    // loaded machine may deliver only some ticks later.
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root, 10000));
    QElapsedTimer waited;
    waited.start();
    while (root->renderer().frames() == before && waited.elapsed() < 10000) {
        fake.advance(0.016);
        Ambient::get().tick();
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_GT(root->renderer().frames(), before);
}

// A main-window stand-in whose backdrop root is the OpenGL root.
class GlassWindow : public QWidget, public RootHolder {
public:
    QWidget* root() const override { return root_; }
    AuraRoot* root_ = nullptr;
};

class GlassCard : public QFrame {
public:
    explicit GlassCard(QWidget* parent) : QFrame(parent) { setObjectName("Card"); }

protected:
    void paintEvent(QPaintEvent*) override { cardstyle::paint(this); }
};

TEST_F(AuraGlTest, AGlassCardOverTheRootGetsItsSnapshot) {
    auto* win = new GlassWindow;
    win->resize(WIDTH, HEIGHT);
    win->root_ = new AuraRoot(backdrop::CROWN_HOME);
    win->root_->setParent(win);
    win->root_->setGeometry(0, 0, WIDTH, HEIGHT);
    auto* card = new GlassCard(win->root_);
    card->setGeometry(40, 40, 160, 100);
    win->show();
    QApplication::processEvents();
    frame(win->root_);  // the first frame
    cardstyle::invalidate(win);
    QImage img(card->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    card->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    // Glass alone is translucent; over the snapshot of the frame the inside is opaque.
    EXPECT_EQ(qAlpha(img.pixel(80, 50)), 255);
}

// Its own CTest entry, with MESA_GL_VERSION_OVERRIDE=2.1 (Mesa reads it once per process).
class AuraGl21 : public AuraGlTest {};

TEST_F(AuraGl21, BelowOpenGL3TheLightIsOffWithAWarning) {
    const char* override_version = std::getenv("MESA_GL_VERSION_OVERRIDE");
    if (!override_version || std::string(override_version) != "2.1")
        GTEST_SKIP() << "needs MESA_GL_VERSION_OVERRIDE=2.1";
    log::Capture capture;
    AuraRoot* root = show_root();
    QImage img = frame(root);
    EXPECT_TRUE(root->failed());
    EXPECT_TRUE(capture.contains(log::Level::WARNING,
                                 "Viruz Eder unavailable (OpenGL shader failed); plain background"));
    EXPECT_TRUE(testing::pixel_near(img, QPoint(WIDTH / 2, HEIGHT / 2), QColor("#07060E"), 1));
}

}  // namespace
}  // namespace ostrel::qtui
