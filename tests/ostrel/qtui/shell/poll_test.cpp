// The main window's state poll: the ticks with a bridge double whose snapshot requests the test
// completes, the header, the stream windows, the server probe and a failing page refresh.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QStackedWidget>
#include <any>
#include <mutex>

#include "log_lines.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/launcher/account_row.hpp"
#include "ostrel/qtui/launcher/home_page.hpp"
#include "ostrel/qtui/launcher/sidebar.hpp"
#include "ostrel/qtui/launcher/status_pill.hpp"
#include "ostrel/qtui/pages/activity_page.hpp"
#include "ostrel/qtui/pages/refreshable.hpp"
#include "shell_fixture.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

using Snap = std::shared_ptr<const Json>;

// Fixture for the poll tests: the window's hooks are replaced by the fields below, so each tick is
// decided by plain values a test sets, and snapshot requests finish only when the test completes
// them. A test sets the fields, calls poll() and then reads the window and the captured log lines.
class ShellPollTest : public ostrel::testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The hooks read the fields each time they are called, so a test can change ready,
        // short_snap, server_up or clock between two ticks without building a new window.
        tune = [this](MainWindow::Options& o) {
            o.engine_ready = [this] { return ready; };
            o.short_snapshot = [this] { return short_snap; };
            o.server_running = [this] {
                if (check_throws) throw std::runtime_error("no check");
                return server_up;
            };
            o.clock = [this] { return clock; };
            o.close_wait_s = 0.05;
            // Returning true means the job was taken and its promise now waits in held; any other
            // job name gets false. The reference form of any_cast throws std::bad_any_cast when
            // the promise has another type, so a changed snapshot type cannot go unnoticed here.
            o.take_job = [this](const std::string& name, std::any& promise) {
                if (name != "engine.snapshot") return false;
                held.push_back(std::any_cast<Promise<Snap>&>(promise));
                return true;
            };
        };
        capture = std::make_shared<ostrel::testing::LogLines>("gui", true);
        log::set_level("gui", log::Level::DEBUG);
    }
    void TearDown() override {
        capture.reset();
        ShellTest::TearDown();
    }
    static Snap snap(const char* text) { return std::make_shared<const Json>(Json::parse(text)); }

    // While this is false a tick shows short_snap and posts no engine.snapshot request, so held
    // stays empty.
    bool ready = false;
    Json short_snap = Json::parse(R"({"t":1.0,"simulate":false,"error":null,"ready":false})");
    bool server_up = false;
    bool check_throws = false;
    // Seconds. Time stands still unless a test assigns a new value.
    double clock = 1000.0;
    // Requests in the order they were posted, so back() is the one still in flight.
    std::vector<Promise<Snap>> held;
    std::shared_ptr<ostrel::testing::LogLines> capture;
};

TEST_F(ShellPollTest, Ticks) {
    static const log::Logger chat("app");
    // A bridge ready on the first tick: the request is posted, the log drained, nothing refreshed.
    ready = true;
    auto w = make("survival");
    w->show_tab(0);
    // Taken after show_tab, so a refresh caused by switching tabs does not count; the checks below
    // compare against this base.
    const int r0 = w->page_refreshes();
    chat.info("one line");
    w->poll();
    EXPECT_EQ(held.size(), 1u);
    // Before the first request completes, the snapshot is an empty object and not a null pointer.
    EXPECT_TRUE(w->snap()->empty());
    EXPECT_EQ(w->activity->add_calls(), 1);
    EXPECT_EQ(w->page_refreshes(), r0);
    // The log view lays out its lines only while its tab is on show.
    EXPECT_FALSE(w->activity->live());
    EXPECT_TRUE(w->activity->view->toPlainText().isEmpty());
    w->show_tab(3);
    EXPECT_TRUE(w->activity->live());
    EXPECT_TRUE(w->activity->view->toPlainText().contains("one line"));
    w->show_tab(0);
    EXPECT_FALSE(w->activity->live());
    // Still in flight: no second request, the same (empty) snapshot.
    w->poll();
    EXPECT_EQ(held.size(), 1u);
    // Collected and the next one posted in the same tick; a tick without records adds no lines.
    held[0].set_value(snap(R"({"tiktok":{"state":"CONNECTED"},"mc":{"player":"Steve"}})"));
    w->poll();
    EXPECT_EQ(held.size(), 2u);
    EXPECT_EQ((*w->snap())["tiktok"]["state"], "CONNECTED");
    EXPECT_EQ(w->page_refreshes(), r0 + 1);
    EXPECT_EQ(w->activity->add_calls(), 1);
    EXPECT_EQ(w->live_pill->text().toStdString(), "\u25CF Live");
    // Failing requests keep the previous snapshot; the reason is logged once as an ERROR and shown
    // on the status line until a request succeeds again.
    const Snap before = w->snap();
    const int refreshes = w->page_refreshes();
    // Each round fails the request in flight, and the same poll posts the next one. held starts
    // with 2 entries, grows to 5 over the three rounds, and its last entry is the one completed
    // successfully after the loop.
    for (int n = 0; n < 3; ++n) {
        held.back().set_exception(std::make_exception_ptr(std::runtime_error("loop gone")));
        w->poll();
        EXPECT_EQ(w->dashboard->sub()->text().toStdString(), "The window cannot show the app's state: Error: loop gone");
    }
    // This compares the shared pointers, so the very same object must have been kept, not an equal
    // copy.
    EXPECT_EQ(w->snap(), before);
    EXPECT_EQ(w->page_refreshes(), refreshes);
    const auto lines = capture->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR The window cannot show the app's state: Error: loop gone"),
              1)
        << ::testing::PrintToString(lines);
    // The box holds the same object as the window, also after failed requests.
    EXPECT_EQ(w->snapshot_box()->get(), w->snap());
    held.back().set_value(snap(R"({"tiktok":{"state":"CONNECTED"},"mc":{"player":"Alex"}})"));
    w->poll();
    EXPECT_EQ((*w->snap())["mc"]["player"], "Alex");
    EXPECT_EQ(w->page_refreshes(), refreshes + 1);

    // With closing set a tick changes nothing and the records stay queued.
    ready = false;
    auto c = make("survival");
    chat.info("queued");
    c->poll();  // drains what is queued so far
    const int calls = c->activity->add_calls();
    chat.info("stays queued");
    // Ends at once: an unstarted bridge, limits near zero.
    c->resetting = false;
    c->on_close(false);
    // Fatal on failure, because the unchanged count below proves nothing unless the window is
    // really closing.
    ASSERT_TRUE(c->closing());
    c->poll();
    EXPECT_EQ(c->activity->add_calls(), calls);
}

TEST_F(ShellPollTest, AFailedStartUpShowsTheShortSnapshotOffline) {
    // The ready key in this JSON is true while the engine_ready hook still answers false. That
    // held stays empty shows that the hook, not the key, decides whether a request is posted.
    short_snap = Json::parse(R"({"t":1.0,"simulate":false,"error":"Error: no Java","ready":true})");
    auto w = make("survival");
    for (int n = 0; n < 3; ++n) {
        w->poll();
        EXPECT_EQ((*w->snap())["error"], "Error: no Java");
    }
    EXPECT_TRUE(held.empty());
    // The short snapshot has no tiktok entry, and a missing state is shown like a disconnected
    // one.
    EXPECT_EQ(w->live_pill->text().toStdString(), "\u25CF Offline");
    EXPECT_EQ(w->sidebar->status->text(), "Not LIVE");
    EXPECT_EQ(w->sidebar->status->tone(), "muted");
}

TEST_F(ShellPollTest, LogArrivesInSlicesOf400OldestFirst) {
    static const log::Logger chat("app");
    auto w = make("survival");
    for (int i = 0; i < 900; ++i) chat.info("line %d", i);
    std::vector<std::size_t> sizes;
    for (int n = 0; n < 4; ++n) {
        const std::size_t before = w->activity->lines().size();
        w->poll();
        sizes.push_back(w->activity->lines().size() - before);
    }
    // 900 records drain as 400 + 400 + 100. The fourth tick finds nothing and makes no add call,
    // hence 3 calls over 4 ticks.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{400, 400, 100, 0}));
    EXPECT_NE(w->activity->lines().front().text.find("line 0"), std::string::npos);
    EXPECT_NE(w->activity->lines().back().text.find("line 899"), std::string::npos);
    EXPECT_EQ(w->activity->add_calls(), 3);
}

TEST_F(ShellPollTest, HeaderTable) {
    struct Case {
        const char* state;
        const char* pill;
        const char* side;
        const char* tone;
    };
    // ODD stands for a state the window does not know: it must fall back to the same texts and
    // tone as DISCONNECTED.
    const std::vector<Case> cases{
        {"CONNECTED", "\u25CF Live", "LIVE", "ok"},
        {"RECONNECTING", "\u25CF Reconnecting", "Reconnecting", "warn"},
        {"CONNECTING", "\u25CF Connecting", "Connecting", "warn"},
        {"DISCONNECTED", "\u25CF Offline", "Not LIVE", "muted"},
        {"ODD", "\u25CF Offline", "Not LIVE", "muted"},
    };
    Json cfg = shipped_config();
    cfg["tiktok"]["username"] = "anna";
    auto w = make("survival", cfg);
    for (const Case& c : cases) {
        Json s = Json::object();
        s["tiktok"]["state"] = c.state;
        // The snapshot is set directly and the header refreshed by hand, so no poll or request
        // plays a part in the table.
        w->keep_snapshot(std::make_shared<const Json>(s));
        w->_refresh_header();
        EXPECT_EQ(w->live_pill->text().toStdString(), c.pill);
        EXPECT_EQ(w->live_pill->property("pill").toString(), c.tone);
        EXPECT_EQ(w->sidebar->status->text().toStdString(), c.side);
        EXPECT_EQ(w->sidebar->status->tone().toStdString(), c.tone);
    }
    EXPECT_EQ(w->sidebar->account->name(), "anna");
    EXPECT_TRUE(w->home->greet->text().contains("anna"));
    // A null snapshot is allowed and reads as offline.
    w->keep_snapshot(nullptr);
    w->_refresh_header();
    EXPECT_EQ(w->live_pill->text().toStdString(), "\u25CF Offline");
}

TEST_F(ShellPollTest, WhatTheTickRefreshesPerPage) {
    short_snap = Json::parse(
        R"({"t":1.0,"simulate":false,"error":null,"ready":false,"tiktok":{"state":"CONNECTED"}})");
    auto w = make("horror");
    // Home on show: its status line only.
    w->poll();
    EXPECT_EQ(w->_home_meta().toStdString(), "UNITY GAME   \u00B7   LIVE NOW");
    EXPECT_EQ(w->sidebar->status->text(), "LIVE");
    // The gift page: no page refresh, the header still refreshes.
    w->show_tab(1);
    // The hook returns a copy of short_snap, so this edit reaches the window only with the next
    // poll.
    short_snap["tiktok"]["state"] = "CONNECTING";
    w->poll();
    EXPECT_EQ(w->sidebar->status->text(), "Connecting");
}

// Keeps a copy of each state it is given, so the size of got also counts the updates.
class RecordingOverlay : public shell::StreamWindow {
public:
    void update_state(const Json& s) override { got.push_back(s); }
    std::vector<Json> got;
};

TEST_F(ShellPollTest, StreamWindowsGetTheModeSummaryWhileVisible) {
    short_snap = Json::parse(R"({"t":1.0,"ready":true,"error":null,"simulate":false,"parkour":{"level":7}})");
    auto w = make("parkour");
    RecordingOverlay a, b2, hidden;
    a.show();
    b2.show();
    w->overlays = {{"a", &a}, {"b", &b2}, {"c", &hidden}};
    w->poll();
    ASSERT_EQ(a.got.size(), 1u);
    // Only the object under parkour is passed on, not the whole snapshot.
    EXPECT_EQ(a.got[0], Json::parse(R"({"level":7})"));
    EXPECT_EQ(b2.got, a.got);
    EXPECT_TRUE(hidden.got.empty());
    short_snap = Json::parse(R"({"t":1.0,"ready":true,"error":null,"simulate":false})");
    w->poll();
    // Without a parkour entry a visible window still gets an update, with an empty object, so old
    // values do not linger.
    EXPECT_EQ(a.got.back(), Json::object());
    // overlays holds plain pointers to local objects that are destroyed before w, so they are
    // dropped here first.
    w->overlays.clear();
}

TEST_F(ShellPollTest, ServerProbeAtMostEveryFiveSecondsOnTheCrownRoot) {
    {
        auto w = make("survival");  // the painted root
        w->poll();
        EXPECT_EQ(w->probes().posted(), 0);
    }
    server_up = true;
    auto w = make("survival", shipped_config(), false, true);
    w->poll();  // clock 1000.0: the first probe
    EXPECT_EQ(w->probes().posted(), 1);
    w->probes().drain();
    EXPECT_TRUE(crown_->busy());
    // Exactly 5.0 seconds after the first probe is still too early; 5.001 seconds is enough, so
    // the limit is a strict comparison.
    clock = 1005.0;
    w->poll();
    EXPECT_EQ(w->probes().posted(), 1);
    clock = 1005.001;
    check_throws = true;
    // A check that throws counts as a server that is not running, and it must not add a log line.
    const std::size_t logged = capture->lines().size();
    w->poll();
    EXPECT_EQ(w->probes().posted(), 2);
    w->probes().drain();
    EXPECT_FALSE(crown_->busy());
    EXPECT_EQ(capture->lines().size(), logged);
}

class Failing : public pages::Refreshable {
public:
    void refresh(const Json&) override {
        if (failing) throw std::runtime_error("bad page");
    }
    bool failing = true;
};

class FailingOverlay : public shell::StreamWindow {
public:
    void update_state(const Json&) override { throw std::runtime_error("bad window"); }
};

TEST_F(ShellPollTest, AFailingPageOrStreamWindowIsLoggedOnceAndStarvesNothingElse) {
    short_snap = Json::parse(R"({"t":1.0,"ready":true,"error":null,"simulate":false,"parkour":{"level":7}})");
    auto w = make("survival");
    // Both bases are needed: the stack takes a widget, and refresh comes from Refreshable.
    struct FailingPage : widgets::Page, Failing {
        FailingPage() : widgets::Page("Broken") {}
    };
    auto* page = new FailingPage;
    w->stack->insertWidget(0, page);
    // Inserting at 0 moved the old page to index 1; taking it out puts the later tabs back on
    // their own indices. pages gets the same replacement, so list and stack agree on tab 0. The
    // stack becomes the new page's parent and deletes it.
    w->stack->removeWidget(w->pages[0]);
    w->pages[0] = page;
    w->show_tab(0);
    RecordingOverlay counting;
    FailingOverlay broken;
    counting.show();
    broken.show();
    w->overlays = {{"saveme", &broken}, {"countdown", &counting}};
    static const log::Logger chat("app");
    for (int n = 0; n < 3; ++n) {
        // One fresh record per round gives the log drain something to add, so the count rising by
        // 1 shows that it still runs beside the failing page and window.
        chat.info("tick %d", n);
        const int calls = w->activity->add_calls();
        w->poll();
        EXPECT_EQ(w->activity->add_calls(), calls + 1);
        ASSERT_EQ(counting.got.size(), std::size_t(n + 1));
        // The window was made for survival, yet the summary still comes from the parkour entry.
        EXPECT_EQ(counting.got.back(), Json::parse(R"({"level":7})"));
    }
    const auto count = [this](const std::string& start) {
        const auto lines = capture->lines();
        // rfind from position 0 matches only at the start of a line, so the exception text after
        // the prefix does not matter.
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(count("ERROR page refresh failed"), 1);
    EXPECT_EQ(count("ERROR stream window saveme refresh failed"), 1);
    // Each failure is caught at its own page or stream window and does not end the tick as a
    // whole.
    EXPECT_EQ(count("ERROR window refresh failed"), 0);
    // A page that works again, then fails again: logged anew.
    page->failing = false;
    // One good refresh re-arms the logging. Of the two failing ticks that follow only the first is
    // logged, which brings the total from 1 to 2.
    w->poll();
    page->failing = true;
    w->poll();
    w->poll();
    EXPECT_EQ(count("ERROR page refresh failed"), 2);
    w->overlays.clear();
}

}  // namespace
