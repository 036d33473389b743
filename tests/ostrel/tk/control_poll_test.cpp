// The poll of the Tk control window: ticks 300 ms after the previous one ended, one snapshot request
// in flight, a failing step reported while the ticks go on, no tick after the close began.

#include <nlohmann/json.hpp>

#include "ostrel/bridge/log_queue.hpp"
#include "ostrel/util/log.hpp"
#include "log_lines.hpp"
#include "tk_fixture.hpp"

namespace ostrel::testing {
namespace {

class TkPoll : public TkWindowTest {
protected:
    // A window whose engine counts as ready and whose snapshot requests the test answers.
    tk::MainWindow& open_scripted() {
        tk::MainWindowOptions o;
        o.engine_ready = [] { return true; };
        o.shutdown_wait_s = close_wait_s;
        o.request_snapshot = [this] {
            promises.emplace_back();
            return promises.back().future();
        };
        return open(true, false, std::move(o));
    }
    // Waits for the next tick to end (a new poll id).
    bool next_tick(tk::MainWindow& w) {
        const std::string id = w._poll_id;
        return pump_until([&] { return w._poll_id != id; }, 10.0);
    }
    std::deque<Promise<std::shared_ptr<const Json>>> promises;
    double close_wait_s = 30.0;
};

std::shared_ptr<const Json> ready_snap(const std::string& state) {
    return std::make_shared<const Json>(
        Json{{"t", 1.0},
             {"simulate", true},
             {"error", nullptr},
             {"ready", true},
             {"tiktok", {{"state", state}, {"detail", ""}, {"username", "anna"}}},
             {"mc", {{"online", false}, {"player", nullptr}, {"server_running", false}}},
             {"pool", nullptr}});
}

TEST_F(TkPoll, TicksFollow300MsAfterThePreviousEndedWithOneRequestInFlight) {
    {
        // Each tick asks whether the engine is ready first thing: its start, stamped in the tick.
        std::vector<std::chrono::steady_clock::time_point> starts;
        tk::MainWindowOptions o;
        o.engine_ready = [&] {
            starts.push_back(std::chrono::steady_clock::now());
            return false;
        };
        tk::MainWindow& w = open(true, false, std::move(o));
        ASSERT_TRUE(pump_until([&] { return starts.size() >= 4; }));
        EXPECT_EQ(tk->after_ids(), std::vector<std::string>{w._poll_id});
        for (std::size_t i = 1; i < starts.size(); ++i)
            EXPECT_GE(starts[i] - starts[i - 1], std::chrono::milliseconds(tk::MainWindow::POLL_MS));
        win.reset();
        tk = std::make_unique<tk::Session>();
    }
    tk::MainWindow& w = open_scripted();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(next_tick(w));
    // The first request is still open: no second one.
    EXPECT_EQ(w.snapshot_requests(), 1);
    promises.front().set_value(ready_snap("CONNECTED"));
    ASSERT_TRUE(next_tick(w));
    EXPECT_EQ(w.snapshot_requests(), 2);
    EXPECT_EQ(cget(w.tt_label, "-text"), "TikTok: Connected  @anna");
}

TEST_F(TkPoll, AFailingStepIsReportedAndTheNextTickStillComes) {
    tk::MainWindow& w = open_scripted();
    ASSERT_TRUE(next_tick(w));
    log::Logger("gui").info("a line waiting for the pane");
    promises.back().set_value(ready_snap("BOGUS"));
    ASSERT_TRUE(next_tick(w));  // the refresh fails: reported, the drain skipped, the next tick armed
    ASSERT_TRUE(pump_until([&] { return !bg_errors.empty(); }));
    EXPECT_EQ(bg_errors[0], "unknown TikTok state: BOGUS");
    EXPECT_EQ(tk->call({w.log, "get", "1.0", "end-1c"}), "");
    ASSERT_TRUE(next_tick(w));
    promises.back().set_value(ready_snap("DISCONNECTED"));
    ASSERT_TRUE(pump_until([&] {
        return tk->call({w.log, "get", "1.0", "end-1c"}).find("a line waiting") != std::string::npos;
    }));
}

TEST_F(TkPoll, AFailedSnapshotIsLoggedOnceAndNamedUntilOneArrives) {
    LogLines gui("gui", true);
    tk::MainWindow& w = open_scripted();
    ASSERT_TRUE(next_tick(w));
    promises.back().set_value(ready_snap("CONNECTED"));
    ASSERT_TRUE(next_tick(w));
    ASSERT_EQ(cget(w.tt_label, "-text"), "TikTok: Connected  @anna");
    const std::string shown = "The window cannot show the app's state: Error: no answer within 5 s";
    for (int i = 0; i < 3; ++i) {  // the same reason three times: one ERROR line
        ASSERT_TRUE(next_tick(w));
        promises.back().set_exception(std::make_exception_ptr(std::runtime_error("no answer within 5 s")));
        ASSERT_TRUE(pump_until([&] { return w.snapshot_requests() == 3 + i; }));
        EXPECT_EQ(cget(w.mc_label, "-text"), shown);
    }
    std::vector<std::string> errors;
    for (const std::string& line : gui.lines())
        if (line.starts_with("ERROR ")) errors.push_back(line);
    EXPECT_EQ(errors, std::vector<std::string>{"ERROR " + shown});
    // The next good snapshot takes the line back.
    promises.back().set_value(ready_snap("DISCONNECTED"));
    ASSERT_TRUE(pump_until([&] { return cget(w.mc_label, "-text") == "Minecraft: Server offline"; }));
}

TEST_F(TkPoll, AfterTheCloseBeganNoTickIsArmed) {
    close_wait_s = 0.5;  // the bridge was never started: nothing to wait for
    tk::MainWindow& w = open_scripted();
    ASSERT_TRUE(next_tick(w));
    w.on_close(false);
    EXPECT_TRUE(w.closing);
    EXPECT_FALSE(tk->exists("."));
    EXPECT_TRUE(tk->after_ids().empty());
    w.poll();  // a tick that still runs returns without re-arming
    EXPECT_TRUE(tk->after_ids().empty());
}

}  // namespace
}  // namespace ostrel::testing
