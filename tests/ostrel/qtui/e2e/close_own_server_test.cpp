// The close asks about a server this run started, however it came up: the start-up's own start,
// Start server under --no-server, Start server after a failed start-up. A server of the folder that
// an earlier run started and a --no-server run only plays on is not this run's to stop.

#include <gtest/gtest.h>

#include "e2e_harness.hpp"
#include "launching_server.hpp"
#include "ostrel/ops/connection.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

class CloseOwnServerTest : public ostrel::testing::E2eTest {
protected:
    // The window of one close case: its servers launched (or failed) as the case says, the
    // engine's first poll read.
    MainWindow& open_case(const ostrel::testing::CloseCase& c, ostrel::testing::LaunchingServer*& server) {
        dialogs::clear_shown_for_tests();
        server = nullptr;
        ModeRegistry* registry = ostrel::testing::launching_registry(&server, c.fail_start);
        tune_backend = [registry, &c](BackendOptions& bo) {
            bo.modes = registry;
            bo.start_server = c.starts_server;
        };
        MainWindow& w = start("survival");
        if (server == nullptr) {
            ADD_FAILURE() << "no server object";
            return w;
        }
        EXPECT_EQ(bool(bridge->error()), c.fail_start);
        if (c.earlier_run) server->earlier_run();
        if (c.start_button) bridge->call(ops::connection::start_server()).wait_for(30.0);
        if (!c.fail_start) {
            EXPECT_TRUE(poll_sync());
        }
        return w;
    }
    void TearDown() override {
        dialogs::clear_auto_answer();
        E2eTest::TearDown();
    }
};

TEST_F(CloseOwnServerTest, TheCloseAsksAboutEveryServerThisRunStarted) {
    for (const ostrel::testing::CloseCase& c : ostrel::testing::CLOSE_CASES) {
        SCOPED_TRACE(c.name);
        ostrel::testing::LaunchingServer* server = nullptr;
        MainWindow& w = open_case(c, server);
        ASSERT_NE(server, nullptr);
        dialogs::set_auto_answer([](const QString&, const QString&, const QStringList&) {
            return dialogs::Answer{"cancel", false};
        });
        w.on_close();
        int questions = 0;
        for (const auto& [title, text] : dialogs::shown())
            questions += text.startsWith("Also stop the Minecraft server?");
        EXPECT_EQ(questions, c.asks ? 1 : 0);
        EXPECT_EQ(w.closing(), !c.asks);  // "Cancel" keeps the window; no question closes it
        EXPECT_EQ(server->stops.load(), 0);
        // A closed window has shut its engine down; an open one is shut down here.
        if (w.closing()) bridge = nullptr;
        engine_tear_down();
        win.reset();
        bridge = nullptr;
    }
}

// A close signal (a logout, a shut-down, SIGTERM) asks nothing: it stops exactly the servers the
// question is asked about, and leaves every other one running.
TEST_F(CloseOwnServerTest, ACloseRequestStopsEveryServerThisRunStartedAndNoOther) {
    for (const ostrel::testing::CloseCase& c : ostrel::testing::CLOSE_CASES) {
        SCOPED_TRACE(c.name);
        ostrel::testing::LaunchingServer* server = nullptr;
        MainWindow& w = open_case(c, server);
        ASSERT_NE(server, nullptr);
        w.on_close_request();
        EXPECT_TRUE(dialogs::shown().empty()) << dialogs::shown().front().second.toStdString();
        EXPECT_TRUE(w.closing());
        EXPECT_EQ(server->stops.load() > 0, c.asks);
        EXPECT_EQ(server->up.load(), !c.asks && (c.earlier_run || c.start_button));
        bridge = nullptr;  // the close shut it down
        engine_tear_down();
        win.reset();
    }
}

}  // namespace
