// The close sequence against the real bridge on the MockPaperServer: refused while a New World
// runs, the question's three answers, the bounded shut-down wait.

#include <condition_variable>
#include <mutex>

#include "launching_server.hpp"
#include "log_lines.hpp"
#include "ostrel/ops/connection.hpp"
#include "tk_fixture.hpp"

namespace ostrel::testing {
namespace {

class TkClose : public TkWindowTest {
protected:
    // The window of one close case: its servers launched (or failed) as the case says.
    tk::MainWindow& open_case(const CloseCase& c, LaunchingServer*& own) {
        boxes.clear();
        own = nullptr;
        ModeRegistry* registry = launching_registry(&own, c.fail_start);
        tune_backend = [registry](BackendOptions& bo) { bo.modes = registry; };
        start_server = c.starts_server;
        tk::MainWindow& w = open(false, true);
        if (own == nullptr) {
            ADD_FAILURE() << "no server object";
            return w;
        }
        EXPECT_EQ(bool(bridge->error()), c.fail_start);
        if (c.earlier_run) own->earlier_run();
        if (c.start_button) bridge->call(ops::connection::start_server()).wait_for(30.0);
        w._refresh();
        return w;
    }
    tk::MainWindow& started(tk::MainWindowOptions o = {}) {
        o.server_wait_s = 2.0;  // the simulated server does not end on "stop": a short wait
        start_server = true;    // the simulated server stands for the folder's own
        own_folder(dir());
        tk::MainWindow& w = open(false, true, std::move(o));
        // The close reads what the engine last said of the folder's server.
        EXPECT_TRUE(pump_until([&] {
            w._refresh();
            return w.snap() && w.snap()->contains("mc");
        }));
        return w;
    }
    LogLines gui{"gui", true};
};

TEST_F(TkClose, RefusedWhileANewWorldRunsAndCancelChangesNothing) {
    tk::MainWindow& w = started();
    w.resetting = true;
    w.on_close();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Close");
    EXPECT_EQ(boxes[0].message, "A new world is being created. Please wait until it is finished.");
    EXPECT_FALSE(w.closing);
    EXPECT_EQ(tk->after_ids(), std::vector<std::string>{w._poll_id});

    w.resetting = false;
    answers = {"cancel"};
    w.on_close();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].message,
              "Also stop the Minecraft server?\n\nYes = stop everything (the world is saved)\nNo = close "
              "this window, "
              "keep the server running\nCancel = keep everything open");
    EXPECT_EQ(boxes[1].type, "yesnocancel");
    EXPECT_FALSE(w.closing);
    EXPECT_TRUE(tk->exists("."));
    EXPECT_EQ(tk->after_ids(), std::vector<std::string>{w._poll_id});
}

// Under --no-server, or with another program's server on the folder's ports, the program has no
// server of its own to stop: the close asks nothing and stops nothing.
TEST_F(TkClose, NoQuestionWithoutAServerOfItsOwn) {
    for (const bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "another program's server" : "--no-server");
        boxes.clear();
        if (foreign) server.as_other_program();
        start_server = foreign;
        tk->after(0, [] {});
        tk::MainWindow& w = open(false, true);
        w._refresh();
        w.on_close();
        EXPECT_TRUE(boxes.empty()) << boxes.front().message;
        EXPECT_TRUE(w.closing);
        EXPECT_EQ(server.count("stop"), 0u);
        bridge = nullptr;
        win.reset();
        tk = std::make_unique<tk::Session>();
    }
}

// A server this run started is this run's to ask about, however it came up (the start-up's own
// start, Start server under --no-server or after a failed start-up); an earlier run's server that a
// --no-server run only plays on is not.
TEST_F(TkClose, TheCloseAsksAboutEveryServerThisRunStarted) {
    for (const CloseCase& c : CLOSE_CASES) {
        SCOPED_TRACE(c.name);
        answers = {"cancel"};
        LaunchingServer* own = nullptr;
        tk::MainWindow& w = open_case(c, own);
        ASSERT_NE(own, nullptr);
        w.on_close();
        int questions = 0;
        for (const tk::Box& box : boxes)
            questions += box.message.rfind("Also stop the Minecraft server?", 0) == 0;
        EXPECT_EQ(questions, c.asks ? 1 : 0);
        EXPECT_EQ(w.closing, !c.asks);
        EXPECT_EQ(own->stops.load(), 0);
        if (w.closing) bridge = nullptr;  // already shut down
        engine_tear_down();
        bridge = nullptr;
        win.reset();
        tk = std::make_unique<tk::Session>();
    }
}

// A close signal (a logout, a shut-down, SIGTERM) asks nothing: it stops exactly the servers the
// question is asked about, and leaves every other one running.
TEST_F(TkClose, ACloseRequestStopsEveryServerThisRunStartedAndNoOther) {
    for (const CloseCase& c : CLOSE_CASES) {
        SCOPED_TRACE(c.name);
        LaunchingServer* own = nullptr;
        tk::MainWindow& w = open_case(c, own);
        ASSERT_NE(own, nullptr);
        w.on_close_request();
        EXPECT_TRUE(boxes.empty()) << boxes.front().message;
        EXPECT_TRUE(w.closing);
        EXPECT_EQ(own->stops.load() > 0, c.asks);
        EXPECT_EQ(own->up.load(), !c.asks && (c.earlier_run || c.start_button));
        bridge = nullptr;  // the close shut it down
        engine_tear_down();
        win.reset();
        tk = std::make_unique<tk::Session>();
    }
}

TEST_F(TkClose, NoShutsTheEngineDownAndLeavesTheServer) {
    tk::MainWindow& w = started();
    answers = {"no"};
    w.on_close();
    EXPECT_TRUE(w.closing);
    EXPECT_FALSE(tk->exists("."));
    EXPECT_EQ(server.count("stop"), 0u);
    EXPECT_TRUE(tk->after_ids().empty());
    bridge = nullptr;  // already shut down
}

TEST_F(TkClose, YesAsksTheServerToStop) {
    tk::MainWindow& w = started();
    answers = {"yes"};
    w.on_close();
    EXPECT_TRUE(w.closing);
    EXPECT_FALSE(tk->exists("."));
    // The engine's close asks once; the simulated server keeps running, so the wait for the
    // folder's own server asks once more.
    EXPECT_EQ(server.count("stop"), 2u);
    bridge = nullptr;
}

TEST_F(TkClose, AShutDownHeldPastItsBoundIsLoggedAndTheCloseGoesOn) {
    tk::MainWindowOptions o;
    o.shutdown_wait_s = 0.3;
    tk::MainWindow& w = started(std::move(o));
    LoopGate gate;  // holds the loop
    gate.hold(*bridge);
    w.on_close(false);
    EXPECT_FALSE(tk->exists("."));
    EXPECT_TRUE(gui.has("ERROR Error while closing: Error: no answer within 0.3 s"))
        << ::testing::PrintToString(gui.lines());
    gate.release();
}

}  // namespace
}  // namespace ostrel::testing
