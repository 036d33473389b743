// The close with a game server the program started (the fake `java`): "Stop everything" stops
// it, "Keep server running" leaves it, and a server that ignores "stop" is ended after the
// (shortened) limit.

#include <gtest/gtest.h>

#include <QLabel>

#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/util/log.hpp"
#include "server_window_fixture.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

class CloseServerTest : public ostrel::testing::ServerWindowTest {
protected:
    void TearDown() override {
        dialogs::clear_auto_answer();
        ServerWindowTest::TearDown();
    }
    void answer(const char* key) {
        dialogs::set_auto_answer([key](const QString&, const QString&, const QStringList&) {
            return dialogs::Answer{key, false};
        });
    }
};

TEST_F(CloseServerTest, StopEverythingStopsTheServer) {
    MainWindow& w = start_with_server();
    ASSERT_TRUE(server_process_alive());
    answer("yes");
    w.on_close();
    forget_engine();
    EXPECT_TRUE(w.closing());
    EXPECT_EQ(w.dashboard->sub()->text(),
              QString::fromUtf8("Closing\u2026 Stopping the server (saving the world)\u2026"));
    // The close waited for the stop: nothing answers and no process is left.
    EXPECT_FALSE(answers());
    EXPECT_TRUE(ostrel::testing::wait_until([this] { return !server_process_alive(); }, 10.0));
}

TEST_F(CloseServerTest, KeepServerRunningLeavesTheServerUp) {
    MainWindow& w = start_with_server();
    answer("no");
    w.on_close();
    forget_engine();
    EXPECT_TRUE(w.closing());
    EXPECT_EQ(w.dashboard->sub()->text(), QString::fromUtf8("Closing\u2026"));
    EXPECT_TRUE(answers());
    EXPECT_TRUE(server_process_alive());
}

TEST_F(CloseServerTest, AServerThatIgnoresStopIsEndedAfterTheLimit) {
    ostrel::testing::write_file(server_dir / "fake_java.json", R"({"ignore_stop": true})");
    tune = [](MainWindow::Options& o) { o.stop_wait_s = 2.0; };
    MainWindow& w = start_with_server();
    log::Capture cap;
    w.on_close(true);
    forget_engine();
    EXPECT_TRUE(cap.contains(log::Level::ERROR, "The server did not stop in 150 s: ending it (ended)"))
        << ::testing::PrintToString(cap.messages(log::Level::ERROR));
    EXPECT_TRUE(ostrel::testing::wait_until([this] { return !server_process_alive(); }, 10.0));
}

}  // namespace
