/*
 * Drives an AuraRoot by hand, with a fake clock and explicit ticks, and counts its repaints to see
 * which calls and which ticks cost a frame. Cursor and window state come from replaceable hooks,
 * so no real window has to be active. Other tests cover how a weak machine is told from its
 * processor count and renderer name, how the root is found inside a main window, and how a busy
 * flag set on another thread halves the frame rate.
 */
#include "ostrel/qtui/kit/motion/aura_root.hpp"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <atomic>
#include <memory>
#include <thread>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"

namespace ostrel::qtui {
namespace {

// The root is made offscreen and never shown: no OpenGL context is needed for its wiring.
class AuraRootTest : public testing::KitTest {
protected:
    std::unique_ptr<AuraRoot> make_root() {
        auto root = std::make_unique<AuraRoot>();
        root->resize(1000, 600);
        root->cursor = [] { return QPointF(500, 300); };
        // Reads the fixture's flag at each call, so a test changes the window's focus by assigning
        // to active.
        root->window_active = [this] { return active; };
        root->window_minimised = [] { return false; };
        return root;
    }
    // As members, this setting and the fake clock are in place before a test body makes a root,
    // which takes its motion state and its start time of 1000 from them.
    testing::ScopedEnv motion_on{"VELMORA_REDUCE_MOTION", std::nullopt};
    motion::ScopedFakeClock fake;
    bool active = true;
};

TEST_F(AuraRootTest, WiringToTheClockAndTheRepaintCounter) {
    auto root = make_root();
    EXPECT_EQ(root->objectName(), "Root");
    EXPECT_TRUE(root->state().motion);
    EXPECT_EQ(root->state().t0, 1000.0);
    EXPECT_EQ(root->state().k, backdrop::CROWN_HOME);
    EXPECT_EQ(root->art_program(), ArtProgram::Undecided);
    EXPECT_TRUE(Ambient::get().wants_running());

    // This tick paints; the next comes only 10 ms later and does not.
    root->ambient_tick(1000.02);
    EXPECT_EQ(root->repaints(), 1);
    root->ambient_tick(1000.03);  // too early
    EXPECT_EQ(root->repaints(), 1);
    root->set_scroll(30);
    // The same offset again costs no frame, so the count rises by one for the pair.
    root->set_scroll(30);
    EXPECT_EQ(root->repaints(), 2);
    root->set_art(QImage(4, 4, QImage::Format_RGB32), QRectF(10, 10, 100, 60), QRectF(0, 0, 1000, 600));
    root->play_intro();
    EXPECT_EQ(root->repaints(), 2);
    // These two calls repaint at once, one frame each, which takes the count from 2 to 4. Setting
    // the art and starting the intro above added none.
    root->place_crown(backdrop::CROWN_INTRO, false);
    root->hide_art();
    EXPECT_EQ(root->repaints(), 4);
    EXPECT_EQ(root->state().intro, 0.0);

    // With the art on in an active window, a stale set_art lapses after 2 s of the clock.
    root->set_art(QImage(4, 4, QImage::Format_RGB32), QRectF(10, 10, 100, 60), QRectF(0, 0, 1000, 600));
    EXPECT_TRUE(root->art_on());
    fake.advance(2.5);
    EXPECT_FALSE(root->art_on());
    // The art is still 2.5 s old, yet it counts as on again: the lapse applies only while the
    // window is active.
    active = false;
    EXPECT_TRUE(root->art_on());

    EXPECT_TRUE(AuraRoot::weak_machine(0));
    EXPECT_TRUE(AuraRoot::weak_machine(4));
    EXPECT_FALSE(AuraRoot::weak_machine(8));
}

// A software rasteriser makes any machine weak; a real graphics card leaves it to the processors.
TEST_F(AuraRootTest, SoftwareRendererIsAWeakMachine) {
    struct Case {
        const char* renderer;
        bool software;
    };
    // Some names share words across the two groups: LLVM stands in both the llvmpipe and the
    // Radeon strings, and Mesa in both swrast and Intel, so neither word alone can decide. An
    // empty name counts as no software renderer.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa X11 swrast", true},
        {"SwiftShader Device (Subzero) (0x0000C0DE)", true},
        {"GDI Generic", true},
        {"Microsoft Basic Render Driver", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer);
        EXPECT_EQ(backdrop::software_renderer(c.renderer), c.software);
        // Eight processors are enough by themselves, so here the renderer decides; with four the
        // machine is weak whatever the renderer.
        EXPECT_EQ(AuraRoot::weak_machine(8, c.renderer), c.software);
        EXPECT_TRUE(AuraRoot::weak_machine(4, c.renderer));
    }
}

TEST_F(AuraRootTest, ClockRecognisesTheRootInAMainWindow) {
    auto* win = new QMainWindow;
    auto* root = new AuraRoot;
    win->setCentralWidget(root);
    auto* child = new QWidget(root);
    EXPECT_TRUE(Ambient::gl(child));
    // The cast starts from a plain QWidget pointer, so it succeeds only while AuraRoot derives
    // from CrownRoot.
    EXPECT_NE(dynamic_cast<CrownRoot*>(win->centralWidget()), nullptr);
}

TEST_F(AuraRootTest, BusyFromAnotherThreadIsReadAtTheNextStep) {
    auto root = make_root();
    // Fixed so that the rates below do not depend on the machine that runs the test.
    root->state().weak = false;
    root->set_art(QImage(4, 4, QImage::Format_RGB32), QRectF(10, 10, 100, 60), QRectF(0, 0, 1000, 600));
    // Takes ten steps of 16 ms and returns the frames painted. The clock is set before the art is
    // renewed, which keeps the art from lapsing and adds no repaint itself, so the difference
    // counts ticks alone.
    auto frames_in = [&](double from) {
        int before = root->repaints();
        for (int i = 1; i <= 10; ++i) {
            fake.set(from + 0.016 * i);
            root->set_art(root->state().art_img, QRectF(10, 10, 100, 60), QRectF(0, 0, 1000, 600));
            root->ambient_tick(from + 0.016 * i);
        }
        return root->repaints() - before;
    };
    EXPECT_EQ(frames_in(1000.0), 10);  // 60 a second
    std::thread writer([&] { root->set_busy(true); });
    // Joining first makes sure the write has happened before the flag is read.
    writer.join();
    EXPECT_TRUE(root->busy());
    // Every second step paints, so ten steps of 16 ms give five frames about 32 ms apart.
    EXPECT_EQ(frames_in(1001.0), 5);  // 30 a second while the game server runs
}

}  // namespace
}  // namespace ostrel::qtui
