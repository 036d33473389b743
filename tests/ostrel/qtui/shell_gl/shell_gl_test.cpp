// The main window over the real Viruz Eder root: the light of the running mode, the crown at its
// intro place until the first show, then home; the Library tab sends it up.

#include <gtest/gtest.h>

#include <QApplication>
#include <nlohmann/json.hpp>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/qtui/kit/motion/aura_root.hpp"
#include "ostrel/qtui/kit/motion/backdrop.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/launcher/sidebar.hpp"
#include "ostrel/qtui/shell/main_window.hpp"
#include "ostrel/util/leak_check.hpp"
#include "ostrel/util/paths.hpp"
#include "temp_root.hpp"

namespace ostrel::qtui {
namespace {

class ShellGlTest : public testing::KitTest {};

TEST_F(ShellGlTest, TheWindowDrivesTheAuraRoot) {
    if (!backdrop::gl_possible() || !backdrop::aura_available()) GTEST_SKIP() << "no OpenGL display";
    install_theme_once();
    motion::ScopedFakeClock fake;
    testing::TempDir root;
    set_root_for_tests(root.path());
    BackendOptions bo;
    bo.start_server = false;
    bo.mode = "parkour";
    auto* b = kept_for_life(
        new Backend(load_config(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"), bo));
    testing::FakeScheduler sched;
    MainWindow::Options o;
    o.watchdog = false;
    o.poll_timer = false;
    o.scheduler = &sched;
    MainWindow w(*b, std::move(o));
    auto* aura = dynamic_cast<AuraRoot*>(w.root());
    ASSERT_NE(aura, nullptr);
    EXPECT_EQ(aura->state().k_tgt, backdrop::CROWN_INTRO);
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(w.crown_up());
    sched.fire_all();
    EXPECT_EQ(aura->state().k_tgt, backdrop::CROWN_HOME);
    w.show_tab(static_cast<int>(w.pages.size()) - 1);
    EXPECT_EQ(aura->state().k_tgt, MainWindow::CROWN_LIBRARY);
    EXPECT_EQ(w.sidebar->selected(), "library");
}

}  // namespace
}  // namespace ostrel::qtui
