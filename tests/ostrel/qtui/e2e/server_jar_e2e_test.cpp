// A paper.jar that passes the jar check and is no server (an installer: one line, then an end at
// once), as the real main window shows it: the Dashboard's line, the Minecraft row and the World
// pool row say in words that the jar ended at once, quoting its first line, never its raw output.

#include <gtest/gtest.h>

#include "ostrel/qtui/pages/dashboard.hpp"
#include "ostrel/qtui/pages/status_helpers.hpp"
#include "plugin_jar.hpp"
#include "server_window_fixture.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

class ServerJarTest : public ostrel::testing::ServerWindowTest {};

TEST_F(ServerJarTest, AJarThatIsNoServerIsToldInWordsOnEveryRow) {
    const QString words = QString::fromUtf8(
        "server/paper.jar ended at once and may not be a Paper server (it wrote \u201cThis is a mod loader "
        "installer. Run it with --help to see its options.\u201d). Put a Paper server's jar there.");
    ostrel::testing::server_jar(server_dir / "paper.jar");
    ostrel::testing::write_file(server_dir / "fake_java.json", R"({"installer": true})");
    // The generator's folder is made from the streaming server's; its stand-in behaves alike.
    ostrel::testing::write_file(root_.path() / "genserver" / "fake_java.json", R"({"installer": true})");
    cfg["world_pool"]["enabled"] = true;
    comes_up = false;
    MainWindow& w = start_with_server();
    auto* dash = dynamic_cast<pages::Dashboard*>(w.dashboard);
    ASSERT_NE(dash, nullptr);
    w.show_tab(0);
    const auto shown = [&] {
        w.poll();
        return dash->sub()->text().contains(words) && dash->r_mc->detail->text() == words &&
               dash->r_pool->detail->text().startsWith(words);
    };
    ASSERT_TRUE(pump_until(shown, 30.0)) << dash->sub()->text().toStdString() << "\n"
                                         << dash->r_mc->detail->text().toStdString() << "\n"
                                         << dash->r_pool->detail->text().toStdString() << "\n"
                                         << w.snap()->dump();
    EXPECT_EQ(dash->r_pool->detail->text(),
              words + " The background world generator waits until the jar changes.");
    EXPECT_FALSE(dash->sub()->text().contains("Stopped during start"));
}

}  // namespace
