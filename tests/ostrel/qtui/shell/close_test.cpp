// The main window's close: the question and its answers, the New World refusal, the hand-over of
// the shut-down, the dashboard's closing text and the ended start-up.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>
#include <any>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ostrel/bridge/server_view.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/overlay/overlay_server.hpp"
#include "ostrel/qtui/actions/tools_actions.hpp"
#include "ostrel/qtui/shell/stream_window.hpp"
#include "shell_fixture.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

class ShellCloseTest : public ostrel::testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        start_server = true;
        dialogs::clear_shown_for_tests();
        tune = [this](MainWindow::Options& o) {
            o.engine_ready = [this] { return ready; };
            o.close_wait_s = 0.05;
            o.stop_wait_s = 0.5;
            o.take_job = [this](const std::string& name, std::any& promise) {
                jobs.push_back(name);
                if (name == "engine.shutdown") std::any_cast<Promise<void>&>(promise).set_value();
                return name == "engine.shutdown";
            };
        };
    }
    void TearDown() override {
        dialogs::clear_auto_answer();
        ShellTest::TearDown();
    }
    void answer(const char* key) {
        dialogs::set_auto_answer([key](const QString&, const QString&, const QStringList&) {
            return dialogs::Answer{key, false};
        });
    }
    int questions() const {
        int n = 0;
        for (const auto& [title, text] : dialogs::shown())
            n += text.startsWith("Also stop the Minecraft server?");
        return n;
    }

    bool ready = true;
    std::vector<std::string> jobs;
};

TEST_F(ShellCloseTest, CancelAndNoButtonChangeNothing) {
    auto w = make("survival");
    for (const char* key : {"cancel", ""}) {
        answer(key);
        w->on_close();
        EXPECT_FALSE(w->closing()) << key;
    }
    EXPECT_EQ(questions(), 2);
    EXPECT_TRUE(jobs.empty());
    // The window's own close request asks again.
    w->close();
    EXPECT_EQ(questions(), 3);
    EXPECT_FALSE(w->closing());
}

// The close asks about the Minecraft server only where the program has one of its own to stop: not
// in the outside games, not for a --no-server run that started none, not for another program's
// server; while the start-up still runs it may be bringing one up.
TEST_F(ShellCloseTest, TheServerQuestionOnlyWhereTheProgramHasAServerToStop) {
    struct Case {
        const char* mode;
        bool starts_server;
        int questions;
    };
    const Case cases[] = {
        {"survival", true, 1}, {"blocks", true, 1},   {"parkour", true, 1},
        {"playrooms", true, 0}, {"horror", true, 0}, {"survival", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.starts_server ? "" : " --no-server"));
        dialogs::clear_shown_for_tests();
        jobs.clear();
        start_server = c.starts_server;
        answer("no");
        auto w = make(c.mode);
        w->on_close();
        EXPECT_EQ(questions(), c.questions);
        EXPECT_TRUE(w->closing());
    }
    // After the start-up, the engine's word on the folder's server decides, and whether this run
    // started a process that still runs: that one is asked about whatever holds the ports (another
    // program took its RCON port while it loaded).
    struct Rule {
        const char* mode;
        bool starts_server, started_up, ours, started_here, asks;
    };
    const Rule rules[] = {
        {"survival", true, true, true, false, true},   {"survival", true, true, false, false, false},
        {"replace", true, false, false, false, true},  {"playrooms", true, true, true, true, false},
        {"survival", false, true, true, false, false}, {"blocks", false, true, true, true, true},
        {"survival", false, false, true, true, true},  {"survival", false, true, false, true, true},
        {"survival", true, true, false, true, true},
    };
    for (const Rule& r : rules)
        EXPECT_EQ(close_asks_server_stop(r.mode, r.starts_server, r.started_up, r.ours, r.started_here),
                  r.asks)
            << r.mode << " " << r.starts_server << r.started_up << r.ours << r.started_here;
}

TEST_F(ShellCloseTest, ANewWorldRefusesEveryCaller) {
    auto w = make("survival");
    w->resetting = true;
    w->on_close(true);
    w->on_close();
    EXPECT_FALSE(w->closing());
    int infos = 0;
    for (const auto& [title, text] : dialogs::shown())
        infos +=
            title == "Close" && text == "A new world is being created. Please wait until it is finished.";
    EXPECT_EQ(infos, 2);
    EXPECT_EQ(questions(), 0);
}

TEST_F(ShellCloseTest, KeepServerRunningHandsTheShutDownAndReadsClosing) {
    auto w = make("survival");
    answer("no");
    w->on_close();
    EXPECT_TRUE(w->closing());
    EXPECT_EQ(jobs, (std::vector<std::string>{"engine.shutdown"}));
    EXPECT_EQ(w->dashboard->sub()->text(), QString::fromUtf8("Closing\u2026"));
    // Closed: a further close request is accepted, a further on_close returns at once.
    w->on_close(true);
    EXPECT_EQ(jobs.size(), 1u);
}

TEST_F(ShellCloseTest, StopEverythingAndRelaunchReadTheStopText) {
    {
        auto w = make("survival");
        answer("yes");
        w->on_close();
        EXPECT_EQ(questions(), 1);
        EXPECT_EQ(w->dashboard->sub()->text(),
                  QString::fromUtf8("Closing\u2026 Stopping the server (saving the world)\u2026"));
        EXPECT_EQ(jobs, (std::vector<std::string>{"engine.shutdown"}));
    }
    // A relaunch asks nothing.
    jobs.clear();
    auto w = make("survival");
    w->on_close(true);
    EXPECT_EQ(questions(), 1);
    EXPECT_TRUE(w->closing());
}

TEST_F(ShellCloseTest, ControllerNotReadyHandsNothingAndEndsTheStartUp) {
    ready = false;
    auto w = make("survival");
    w->on_close(true);
    EXPECT_TRUE(w->closing());
    EXPECT_TRUE(jobs.empty());
}

// A failure of the closing work is in the log before the close lets the program go on (and end):
// the record is held in its sink for a while, and still it is there when the close returns.
TEST_F(ShellCloseTest, AFailedClosingWorkIsLoggedBeforeTheCloseReturns) {
    struct SlowSink : log::Sink {
        std::atomic<bool> written{false};
        void emit(const log::Record& r) override {
            if (r.message().find("closing failed") == std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            written.store(true);
        }
    };
    auto sink = std::make_shared<SlowSink>();
    log::add_sink(sink);
    const std::thread::id gui = std::this_thread::get_id();
    tune = [gui, base = tune](MainWindow::Options& o) {
        base(o);
        o.engine_ready = [gui] {
            if (std::this_thread::get_id() != gui) throw std::runtime_error("the engine is gone");
            return true;
        };
    };
    auto w = make("survival");
    w->on_close(false);
    EXPECT_TRUE(sink->written.load());
    log::remove_sink(sink);
}

class Overlay : public shell::StreamWindow {
public:
    void update_state(const Json&) override {}
};

TEST_F(ShellCloseTest, ASecondCloseClickDuringTheWaitClosesAtOnceAndTheSequenceStillEnds) {
    // Written on the closing thread, read on the window's: one mutex between them.
    std::mutex held_mutex;
    std::optional<Promise<void>> held;
    tune = [&](MainWindow::Options& o) {
        o.engine_ready = [] { return true; };
        o.close_wait_s = 0.3;
        o.take_job = [&](const std::string& name, std::any& promise) {
            if (name != "engine.shutdown") return false;
            std::lock_guard lock(held_mutex);
            held = std::any_cast<Promise<void>&>(promise);
            return true;
        };
    };
    auto w = make("parkour");
    w->show();
    Overlay overlay;
    overlay.show();
    w->overlays = {{"saveme", &overlay}};
    ASSERT_EQ(hotkeys->active(), 1);
    bool hidden_during_wait = false;
    // During the wait: a second close click, then the shut-down's answer.
    QTimer::singleShot(0, w.get(), [&] {
        w->close();
        hidden_during_wait = !w->isVisible();
        QTimer::singleShot(0, w.get(), [&] {
            std::lock_guard lock(held_mutex);
            if (held) held->set_value();
        });
    });
    w->on_close(false);
    EXPECT_TRUE(hidden_during_wait);
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(hotkeys->active(), 0);
    w->overlays.clear();
}

}  // namespace

namespace {

// The overlay web server's double: notes what was already closed when it was stopped.
class RecordingWeb : public overlay::OverlayServer {
public:
    RecordingWeb(std::vector<std::string>& seen, QWidget& overlay,
                 std::shared_ptr<platform::FakeHotkeys> keys)
        : seen_(seen), overlay_(overlay), keys_(std::move(keys)) {}
    bool start() override { return true; }
    void stop() override {
        // A server stopped already ignores the call (the actions' destructor stops it again).
        if (stopped_) return;
        stopped_ = true;
        seen_.push_back(std::string("stop; overlay ") + (overlay_.isVisible() ? "open" : "closed") + "; " +
                        std::to_string(keys_->active()) + " shortcut(s)");
        if (fail) throw std::runtime_error("port already released");
    }
    bool fail = false;

private:
    std::vector<std::string>& seen_;
    QWidget& overlay_;
    std::shared_ptr<platform::FakeHotkeys> keys_;
    bool stopped_ = false;
};

TEST_F(ShellCloseTest, TheOverlayServerStopsAfterTheStreamWindowsAndBeforeTheShortcuts) {
    for (const bool fail : {false, true}) {
        auto w = make("parkour");
        Overlay overlay;
        overlay.show();
        w->overlays = {{"saveme", &overlay}};
        std::vector<std::string> seen;
        auto web = std::make_unique<RecordingWeb>(seen, overlay, hotkeys);
        web->fail = fail;
        w->tools->overlay_web = std::move(web);
        w->on_close(false);
        EXPECT_EQ(seen, (std::vector<std::string>{"stop; overlay closed; 1 shortcut(s)"})) << fail;
        // A stop that fails does not hold up the rest of the close.
        EXPECT_EQ(hotkeys->active(), 0) << fail;
        EXPECT_TRUE(w->closing());
        w->overlays.clear();
    }
}

}  // namespace
