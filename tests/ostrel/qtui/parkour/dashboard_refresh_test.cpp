// The Parkour dashboard's preparation (the real setup: a Dropper world that needs nothing
// downloaded, a parkour map whose download service refuses) and its refresh from JSON snapshots,
// with the readiness check answered from the script on a fake clock.

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <thread>

#include "dashboard_fixture.hpp"
#include "ostrel/dropper/world.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/pages/status_helpers.hpp"
#include "ostrel/server/server_setup.hpp"
#include "sweep.hpp"

namespace ostrel::qtui::parkour {
namespace {

namespace fs = std::filesystem;
namespace pk = ostrel::parkour;

// Waits (handling no events) until the page's preparation is done; then one poll ends it.
bool wait_done(ParkourDashboard& d, double bound_s = 60.0) {
    // Measured in real time, because the preparation runs on its own thread and does not follow a
    // test's fake clock.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(bound_s);
    while (std::chrono::steady_clock::now() < end) {
        {
            // The inner block ends the lock before the sleep, so the state is not kept from the
            // worker during the 5 ms.
            std::lock_guard lock(d._prep->mu);
            if (d._prep->done) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The time ran out. Callers wrap this in ASSERT_TRUE, so they stop here instead of polling an
    // unfinished state.
    return false;
}

// A loopback port nothing listens on.
int refusing_port() {
    boost::asio::io_context io;
    // Port 0 lets the system pick a free port.
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    // Read before close(), since a closed acceptor has no local endpoint to ask. Closing it then
    // leaves the port without a listener, so a connection to it is refused right away and no
    // network is needed.
    const int port = a.local_endpoint().port();
    a.close();
    return port;
}

// A healthy session: connected, Steve in the map at level 37 of 100 and no reset running. The
// extra text is a JSON patch, so a test writes just what differs.
Json live_snapshot(const std::string& extra = "{}") {
    Json s = Json::parse(R"({"ready": true, "paused": false,
        "tiktok": {"state": "CONNECTED", "detail": "", "username": "streamer"},
        "mc": {"online": true, "player": "Steve", "server_running": true},
        "parkour": {"level": 37, "levels": 100, "completed": false, "reset": null, "celebrating": false}})");
    // merge_patch goes into nested objects, so {"mc": {"online": false}} keeps the player. A null
    // in the patch removes the key: {"parkour": {"levels": null}} leaves a snapshot with no levels
    // at all, not one with a null.
    s.merge_patch(Json::parse(extra));
    return s;
}

// Stays on the real clock, unlike RefreshTest below.
class PrepareTest : public DashboardTest {};

TEST_F(PrepareTest, BothBoxesMustBeTicked) {
    configure("parkour", "pp2");
    auto d = make();
    const auto& mi = pk::map_info("pp2");
    // The three pairs that lack at least one tick. Each click must be refused with its own
    // message, hence the three entries counted below.
    for (auto [eula, terms] : {std::pair{false, false}, {true, false}, {false, true}}) {
        d->eula_box->setChecked(eula);
        d->terms_box->setChecked(terms);
        d->on_prepare();
    }
    ASSERT_EQ(s.shown.size(), 3u);
    EXPECT_EQ(s.shown[0],
              "info|Prepare Parkour|Tick both boxes first: the Minecraft EULA (needed for any Minecraft "
              "server) and the terms for " +
                  mi.name + (mi.creator.empty() ? "" : " by " + mi.creator) + ".");
    // A refused click leaves no trace: no state, the button still enabled and the poll timer at
    // rest.
    EXPECT_EQ(d->_prep, nullptr);
    EXPECT_TRUE(d->prep_btn->isEnabled());
    EXPECT_FALSE(d->_prep_timer->isActive());

    // A second click while one runs starts nothing and says nothing.
    d->_prep = std::make_shared<PrepState>();
    // Both boxes get ticked next, so nothing but the state set by hand can stop this click.
    // Comparing the pointers shows that it was not replaced.
    auto running = d->_prep;
    d->eula_box->setChecked(true);
    d->terms_box->setChecked(true);
    d->on_prepare();
    EXPECT_EQ(d->_prep, running);
    EXPECT_EQ(s.shown.size(), 3u);
}

TEST_F(PrepareTest, ProgressLines) {
    auto d = make();
    // No worker runs in this test, so the state can be filled in and polled directly, without its
    // mutex.
    d->_prep = std::make_shared<PrepState>();
    struct Case {
        const char* step;
        std::int64_t n, t;
        const char* want;
    };
    // Bytes become megabytes with one decimal. A total of 0 means the size is unknown, so the "of"
    // part is left out. A step without a known name shows an ellipsis in its place, and the map
    // step shows the configured map's name.
    const Case cases[] = {
        {"", 0, 0, "Starting\u2026"},
        {"java", 1'500'000, 52'300'000, "Downloading Java 25\u2026 1.5 of 52.3 MB"},
        {"paper", 100'000, 0, "Downloading Paper 26.2\u2026 0.1 MB"},
        {"xyz", 0, 0, "Downloading \u2026\u2026 0.0 MB"},
        {"map", 2'250'000, 4'000'000, "Downloading Parkour Paradise 3\u2026 2.2 of 4.0 MB"},
    };
    for (const auto& c : cases) {
        d->_prep->step = c.step;
        d->_prep->n = c.n;
        d->_prep->t = c.t;
        d->_prep_poll();
        EXPECT_EQ(d->prep_msg->text().toStdString(), c.want);
    }
    // 0.25 is exact in binary, so this is a true tie and goes to the even digit 2.
    EXPECT_EQ(megabytes(250'000), "0.2");  // half to even on the exact value
    // No tie here: the double nearest to 0.35 lies just below it, so it rounds down to 0.3.
    EXPECT_EQ(megabytes(350'000), "0.3");
}

TEST_F(PrepareTest, TheDropperIsPreparedWithoutDownloadsAndTheServerStarts) {
    // Everything the preparation looks for is put in place first, so it finds each piece there and
    // downloads nothing.
    java25();
    testing::write_file(sd() / "paper.jar", "jar");
    testing::write_file(pk::PLUGIN(), "plugin jar");
    // The key comes from design_key and not from a literal, so the table keeps matching when the
    // design changes.
    Json table = {{"version", 1}, {"key", dropper::world::design_key("dropper")}, {"levels", Json::array()}};
    for (int i = 0; i < 100; ++i)
        table["levels"].push_back({{"start", {0, 100, 0}}, {"region", {0, 0, 0, 1, 1, 1}}});
    testing::write_file(sd() / pk::map_info("dropper").world / "dropper_levels.json", table.dump());

    // Done before make(), which builds a configuration of its own just when none is set yet.
    configure("dropper", "dropper");
    auto d = make("dropper");
    // Ticking this one box is enough to start in Dropper mode; the parkour maps need the second
    // box too, as the first test shows.
    d->eula_box->setChecked(true);
    d->on_prepare();
    EXPECT_FALSE(d->prep_btn->isEnabled());
    EXPECT_TRUE(d->_prep_timer->isActive());
    EXPECT_EQ(d->_prep_timer->interval(), 250);
    // wait_done handles no events, so the 250 ms timer cannot fire in the meantime and the poll
    // below is the one that sees the end.
    ASSERT_TRUE(wait_done(*d));
    d->_prep_poll();
    EXPECT_FALSE(d->_prep_timer->isActive());
    EXPECT_TRUE(d->prep_btn->isEnabled());
    EXPECT_EQ(d->prep_msg->text(), "Ready. Starting the Dropper server\u2026");
    EXPECT_EQ(testing::read_file(sd() / "eula.txt"), "eula=true\n");
    // The whole list is compared, so the order counts and any further line from the "gui" logger
    // would fail the test.
    const std::vector<std::string> want{
        "INFO|Prepare Dropper: Java 25 is there.", "INFO|Prepare Dropper: Paper is there.",
        "INFO|Prepare Dropper: Dropper: 100 levels designed; the server builds them on its first start "
        "(about a "
        "minute).",
        "INFO|Prepare Dropper: Server settings and the VelmoraParkour plugin are ready."};
    EXPECT_EQ(records->lines, want);
    // The poll that sees the end of the work also asks for the server's start, and does it once.
    EXPECT_EQ(calls, std::vector<std::string>{"on_start_server"});
    // Zero puts the last check far in the past, so the next refresh finds one due whatever the
    // clock says.
    EXPECT_EQ(d->_ready_at, 0.0);

    // The next refresh checks readiness at once; its answer shows the Play card.
    s.answer<bool>("parkour.setup_ready", true);
    s.called.clear();  // the first status
    // This refresh just sends the question. The answer arrives with the event loop, and the cards
    // swap at the refresh after it, which is why there are two refreshes with processEvents
    // between them.
    d->refresh(live_snapshot());
    EXPECT_EQ(s.called, std::vector<std::string>{"parkour.setup_ready"});
    QCoreApplication::processEvents();  // the answer's relay
    d->refresh(live_snapshot());
    EXPECT_FALSE(d->play->isHidden());
    EXPECT_TRUE(d->prep->isHidden());
}

TEST_F(PrepareTest, AFailureShowsItsTextAndOffersTryAgain) {
    java25();
    configure("parkour", "pp3");
    auto d = make();
    // Every service address points at the refusing port, so the real download code fails at once
    // and the test stays off the network.
    const std::string base = "https://127.0.0.1:" + std::to_string(refusing_port());
    server_setup::Endpoints ep;
    ep.paper_service = base;
    ep.vendor_api = base;
    ep.vendor_code_host = base;
    // Replaces just the entry point: the real prepare still runs, with the test's addresses and
    // Java places. ep is captured by value, so the function holds its own copy for as long as the
    // page keeps it.
    d->prepare_fn = [this, ep](const ParkourDashboard::Progress& p, const fs::path& dir,
                               const std::string& id) { return pk::prepare(p, {}, dir, id, ep, places); };
    d->eula_box->setChecked(true);
    d->terms_box->setChecked(true);
    d->on_prepare();
    ASSERT_TRUE(wait_done(*d));
    d->_prep_poll();
    std::string err;
    {
        // err belongs to the state shared with the worker, so it is copied out under the state's
        // mutex.
        std::lock_guard lock(d->_prep->mu);
        err = d->_prep->err;
    }
    ASSERT_FALSE(err.empty());
    // The label and the log must carry the same text, and the button offers another go.
    EXPECT_EQ(d->prep_msg->text().toStdString(), err);
    EXPECT_EQ(d->prep_btn->text(), "Try again");
    EXPECT_TRUE(records->has("ERROR|Prepare Parkour: " + err));
    // The accepted EULA is on disk although the preparation failed, so it is written before the
    // step that fails.
    EXPECT_EQ(testing::read_file(sd() / "eula.txt"), "eula=true\n");
    // A failed preparation must not start the server.
    EXPECT_TRUE(calls.empty());
    s.answer<bool>("parkour.setup_ready", false);
    d->refresh(live_snapshot());
    EXPECT_TRUE(d->sub()->text().endsWith("Try again once to start.")) << d->sub()->text().toStdString();

    // A new click starts over with a fresh state.
    auto old = d->_prep;
    // This exception has an empty what(). A finished state with an empty err means success, so the
    // failure needs a text of its own or the page would go on to start the server.
    d->prepare_fn = [](const ParkourDashboard::Progress&, const fs::path&,
                       const std::string&) -> std::vector<std::string> { throw std::runtime_error(""); };
    d->on_prepare();
    // old still holds the first state, so its memory cannot be reused and the two pointers cannot
    // be equal by accident.
    EXPECT_NE(d->_prep, old);
    ASSERT_TRUE(wait_done(*d));
    d->_prep_poll();
    // An error without a text is a failure all the same.
    EXPECT_EQ(d->prep_msg->text(), "Preparation failed without a message.");
    EXPECT_TRUE(calls.empty());

    // A name from a downloaded archive is shown as written, never read as markup.
    d->prepare_fn = [](const ParkourDashboard::Progress&, const fs::path&,
                       const std::string&) -> std::vector<std::string> {
        throw std::runtime_error("The archive holds <b>../evil</b><img src=x>");
    };
    d->on_prepare();
    ASSERT_TRUE(wait_done(*d));
    d->_prep_poll();
    EXPECT_EQ(d->prep_msg->text(), "The archive holds <b>../evil</b><img src=x>");
    // A QLabel's default format guesses from the text whether it is rich text, and tags like these
    // would then be rendered, the image included. The plain format shows each character.
    EXPECT_EQ(d->prep_msg->textFormat(), Qt::PlainText);
}

// The message above the buttons goes from the check to the download's progress to its end or an
// error of any length, and the button becomes Try again: neither it nor any other control moves,
// in either mode, at the window's narrowest and at full width.
TEST_F(PrepareTest, NoMessageMovesTheButtons) {
    // Builds a long message out of words with spaces between them, so the label may wrap it; n
    // sets its rough length.
    const auto error = [](int n) {
        std::string e = "Can't reach papermc.io (";
        while (int(e.size()) < n - 40) e += "Could not resolve host ";
        return e + "). Check the internet connection";
    };
    struct Step {
        const char* what;
        // Writes the state as the worker would leave it. No thread runs, so each step is exact and
        // needs no waiting.
        std::function<void(PrepState&)> set;
    };
    const std::vector<Step> steps{
        {"starting", [](PrepState&) {}},
        {"downloading",
         [](PrepState& p) {
             p.step = "paper";
             p.n = 12'300'000;
             p.t = 45'600'000;
         }},
        {"a short error",
         [](PrepState& p) {
             p.done = true;
             p.err = "Preparation failed without a message.";
         }},
        {"an error of 120 characters",
         [&](PrepState& p) {
             p.done = true;
             p.err = error(120);
         }},
        {"an error of 400 characters",
         [&](PrepState& p) {
             p.done = true;
             p.err = error(400);
         }},
        {"ready", [](PrepState& p) { p.done = true; }},
    };
    int compared = 0, cut = 0;
    for (const char* mode : {"parkour", "dropper"}) {
        for (const int w : {860, 1680}) {
            configure(mode);
            auto d = make(mode);
            d->resize(w, 1000);
            // The widgets get their real places when the window is shown and laid out, so this
            // comes before anything is measured.
            d->show();
            d->refresh(live_snapshot(R"({"tiktok": {"state": "DISCONNECTED"}})"));
            testing::settle_layouts();
            ASSERT_FALSE(d->prep->isHidden());
            // Every step is compared with this one measurement and not with the step before it, so
            // small shifts cannot add up unnoticed.
            const auto first = testing::screen_places(d.get());
            for (const Step& st : steps) {
                SCOPED_TRACE(std::string(mode) + ", width " + std::to_string(w) + ", " + st.what);
                // A new state for each step, so that done and err of the step before do not carry
                // over.
                d->_prep = std::make_shared<PrepState>();
                st.set(*d->_prep);
                d->_prep_poll();
                testing::settle_layouts();
                EXPECT_EQ(testing::moves(first, testing::screen_places(d.get())), std::vector<std::string>{});
                if (!d->_prep->err.empty()) {
                    EXPECT_EQ(d->prep_btn->text(), "Try again");
                    EXPECT_EQ(d->prep_msg->text().toStdString(), d->_prep->err);
                }
                // The label's text() stays whole even when the display is cut, so a tooltip equal
                // to the text is what marks a cut message.
                if (d->prep_msg->toolTip() == d->prep_msg->text()) ++cut;
                // An unreachable site's error (a line or two) shows whole.
                if (d->_prep->err.size() <= 120) {
                    EXPECT_TRUE(d->prep_msg->toolTip().isEmpty());
                }
                ++compared;
            }
        }
    }
    // 2 modes, 2 widths and 6 steps make 24. The count proves that no loop was left early or ran
    // empty.
    EXPECT_EQ(compared, 24);
    EXPECT_GT(cut, 0);  // the longest error is cut, whole in its tooltip
}

TEST_F(PrepareTest, TheConnectButtonFollowsTheSnapshot) {
    auto d = make();
    // The text reaches the host with its spaces and its @ sign, as typed; the page does no
    // trimming of its own.
    d->user->setText(" @anna x");
    d->on_connect_btn();
    for (const char* state : {"CONNECTING", "RECONNECTING", "CONNECTED"}) {
        // The click looks at the services' snapshot of that moment: no refresh runs here, and each
        // of the three states still turns the click into a disconnect.
        s.snap = std::make_shared<const Json>(Json{{"tiktok", {{"state", state}}}});
        d->connect_btn->click();
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"on_connect| @anna x", "on_disconnect", "on_disconnect",
                                               "on_disconnect"}));
}

class RefreshTest : public DashboardTest {
protected:
    // The fake clock comes after the base set-up and goes before the base tear-down, so it is in
    // place for as long as a test's dashboard lives.
    void SetUp() override {
        DashboardTest::SetUp();
        clock = std::make_unique<motion::ScopedFakeClock>(1000.0);
    }
    void TearDown() override {
        clock.reset();
        DashboardTest::TearDown();
    }
    std::unique_ptr<motion::ScopedFakeClock> clock;
};

TEST_F(RefreshTest, ReadinessIsCheckedAtMostEveryFiveSeconds) {
    auto d = make();  // the constructor's status: not prepared, asked at 1000.0
    s.called.clear();
    // The request stays open until complete() below, which makes a slow check.
    s.hold("parkour.setup_ready");
    const Json snap = live_snapshot();
    d->refresh(snap);
    EXPECT_TRUE(s.called.empty());
    // Exactly 5.0 s after the last check is still too early; 5.1 s is enough. The limit itself
    // does not count as due.
    clock->set(1005.0);
    d->refresh(snap);
    EXPECT_TRUE(s.called.empty());
    clock->set(1005.1);
    d->refresh(snap);
    EXPECT_EQ(s.called.size(), 1u);
    // Nearly 15 s have passed since the question, but while one is open no second one is sent.
    clock->set(1020.0);
    d->refresh(snap);  // one still runs
    EXPECT_EQ(s.called.size(), 1u);
    s.complete<bool>("parkour.setup_ready", true);
    QCoreApplication::processEvents();  // the answer's relay
    EXPECT_FALSE(d->prep->isHidden());  // the cards change at the next refresh
    // The clock goes back to 2.9 s after the question at 1005.1, so no new check is due and the
    // count stays at 1 while the refresh uses the answer it has.
    clock->set(1008.0);
    d->refresh(snap);
    EXPECT_TRUE(d->prep->isHidden());
    EXPECT_FALSE(d->play->isHidden());
    EXPECT_EQ(s.called.size(), 1u);
    // A finished preparation: the next refresh checks at once.
    d->_ready_at = 0.0;
    s.answer<bool>("parkour.setup_ready", true);
    d->refresh(snap);
    EXPECT_EQ(s.called.size(), 2u);
}

TEST_F(RefreshTest, TheFirstStatusIsAskedOffTheGuiThreadAndTheCardSaysCheckingUntilItAnswers) {
    configure("parkour", "pp3");
    // Set before build(), because the constructor itself sends this request.
    s.hold("parkour.setup_status");
    auto d = build();
    EXPECT_EQ(s.called, std::vector<std::string>{"parkour.setup_status"});
    EXPECT_EQ(d->prep_msg->text(), "Checking ...");
    // Ten seconds on, a check would be due by time; the status request that is still open holds it
    // back.
    clock->set(1010.0);
    d->refresh(live_snapshot(R"({"mc": {"online": false, "server_running": false}})"));
    EXPECT_EQ(s.called.size(), 1u) << "no check of the refresh's own while it runs";
    EXPECT_EQ(d->sub()->text(), "100-Dedur Uzuvode. You're live as @streamer. Checking ...");
    EXPECT_EQ(d->r_mc->detail->text(), "Checking ...");
    EXPECT_FALSE(d->eula_box->isChecked());
    EXPECT_FALSE(d->terms_box->isChecked());

    // One answer with every piece present ticks both boxes and clears the message. The cards wait
    // for the next refresh.
    s.complete<Json>("parkour.setup_status", Json{{"java", true},
                                                  {"paper", true},
                                                  {"map", true},
                                                  {"plugin", true},
                                                  {"props", true},
                                                  {"eula", true}});
    QCoreApplication::processEvents();  // the answer's relay
    EXPECT_TRUE(d->eula_box->isChecked());
    EXPECT_TRUE(d->terms_box->isChecked());
    EXPECT_EQ(d->prep_msg->text(), "");
    d->refresh(live_snapshot(R"({"mc": {"online": false, "server_running": false}})"));
    EXPECT_TRUE(d->prep->isHidden());
    EXPECT_FALSE(d->play->isHidden());
    EXPECT_EQ(d->r_mc->detail->text(), "Offline");

    // No answer in time: not prepared, and the next refresh checks again.
    s.hold("parkour.setup_status");
    auto late = build();
    // Runs the waiting timers now, so the 30 s limit is reached without a real wait.
    s.scheduler_fake().fire_all();
    // The fake clock has not moved since this dashboard was built, so the check seen below is due
    // because the first status got no answer, not because time went by.
    s.answer<bool>("parkour.setup_ready", false);
    late->refresh(live_snapshot(R"({"mc": {"online": false, "server_running": false}})"));
    EXPECT_EQ(late->prep_msg->text(), "");
    EXPECT_TRUE(late->sub()->text().endsWith("Prepare Parkour once to start."))
        << late->sub()->text().toStdString();
    EXPECT_EQ(late->r_mc->detail->text(), "Not prepared yet");
    EXPECT_EQ(s.called.back(), "parkour.setup_ready");
    EXPECT_TRUE(records->has("WARNING|Parkour readiness check failed: no answer within 30 s"));
}

TEST_F(RefreshTest, CardsAndEarlyEnds) {
    auto d = make();
    // Before the engine reports (no Prepare yet): the rows say what stands, the folder's answer once
    // it came (never a "Checking ..." that stays), the simulated LIVE's state as after Prepare.
    for (const Json& snap : {Json::object(), Json{{"ready", false}, {"waiting", "Preparing the Parkour server"}}}) {
        // A new dashboard for each snapshot, because an early end leaves some rows as they are and
        // a shared page could show the text of the round before.
        auto fresh = make();
        fresh->refresh(snap);
        EXPECT_EQ(fresh->r_tt->detail->text(), "Disconnected") << snap.dump();
        EXPECT_EQ(fresh->r_mc->detail->text(),
                  QString::fromUtf8("Not prepared yet \u00b7 Prepare Parkour once to start"))
            << snap.dump();
    }
    {
        auto fresh = make();
        fresh->refresh(Json{{"ready", false}, {"simulate", true}, {"tiktok", {{"state", "DISCONNECTED"}}}});
        EXPECT_TRUE(fresh->r_tt->detail->text().startsWith(
            QString::fromUtf8("Disconnected \u00b7 Simulated LIVE is off")))
            << fresh->r_tt->detail->text().toStdString();
        s.hold("parkour.setup_status");
        // Its status request is still held, so "Checking ..." is right here. The dashboards above
        // had their answer and must not show it.
        auto pending = build();
        pending->refresh(Json{{"ready", false}});
        EXPECT_EQ(pending->r_mc->detail->text(), "Checking ...");
    }
    d->_ready = false;
    // Equal to the fake clock's time, so no check falls due and the _ready set by hand stays in
    // force during the refresh.
    d->_ready_at = 1000.0;
    d->refresh(live_snapshot());
    EXPECT_FALSE(d->prep->isHidden());
    EXPECT_TRUE(d->play->isHidden());
    EXPECT_TRUE(d->server_btn->isHidden());
    d->_ready = true;
    d->refresh(live_snapshot());
    EXPECT_TRUE(d->prep->isHidden());
    EXPECT_FALSE(d->play->isHidden());
    // A preparation in progress brings its card back even when everything is ready, so both cards
    // show at once.
    d->_prep = std::make_shared<PrepState>();
    d->refresh(live_snapshot());
    EXPECT_FALSE(d->prep->isHidden());
    EXPECT_FALSE(d->play->isHidden());

    // The early ends: the title, cards and map line still update; rows and buttons keep their state.
    const QString row = d->r_tt->detail->text();
    const bool newrun = d->newrun_btn->isEnabled();
    // The cards must visibly change during the early end, so the state is set back to unprepared
    // first. The prepare card's return then shows that the cards are updated before the refresh
    // stops.
    d->_prep = nullptr;
    d->_ready = false;
    // The error counts although ready is true.
    d->refresh(Json{{"error", "port in use"}, {"ready", true}});
    EXPECT_EQ(d->sub()->text(), "The app could not start: port in use");
    EXPECT_EQ(d->h1()->text(), "100-Dedur Uzuvode");
    EXPECT_FALSE(d->prep->isHidden());
    EXPECT_FALSE(d->map_info->text().isEmpty());
    EXPECT_EQ(d->r_tt->detail->text(), row);
    EXPECT_EQ(d->newrun_btn->isEnabled(), newrun);
    for (const Json& snap : {Json::object(), Json{{"ready", false}}}) {
        d->refresh(snap);
        EXPECT_EQ(d->sub()->text(), "Starting\u2026");
    }
}

TEST_F(RefreshTest, TheSubtitle) {
    struct Case {
        const char* what;
        const char* mode;
        bool prepared;
        const char* patch;
        const char* want;
    };
    // The subtitle is put together from sentences, and each case changes one or two of them.
    // Missing levels fall back to 100, and level 0 drops the level sentence. at_once wins over
    // start_failure. Exit status 137 is 128 plus signal 9, a kill from outside, so it gets other
    // words than exit status 1.
    const Case cases[] = {
        {"dropper, not prepared", "dropper", false,
         R"({"tiktok": {"state": "DISCONNECTED", "username": ""}})",
         "Dropper. TikTok is not connected. Prepare Dropper once to start."},
        {"live, level 37", "parkour", true, "{}",
         "100-Dedur Uzuvode. You're live as @streamer. Steve is in the map. Level 37 of 100."},
        {"no levels", "parkour", true, R"({"parkour": {"levels": null}})",
         "100-Dedur Uzuvode. You're live as @streamer. Steve is in the map. Level 37 of 100."},
        {"completed", "parkour", true, R"({"parkour": {"completed": true}})",
         "100-Dedur Uzuvode. You're live as @streamer. Steve is in the map. All levels completed!"},
        {"no player", "parkour", true, R"({"mc": {"player": null}, "parkour": {"level": 0}})",
         "100-Dedur Uzuvode. You're live as @streamer. Join localhost in Minecraft 26.2."},
        {"starting", "parkour", true, R"({"mc": {"online": false}})",
         "100-Dedur Uzuvode. You're live as @streamer. The Parkour server is starting."},
        {"offline, paused", "dropper", true,
         R"({"mc": {"online": false, "server_running": false}, "paused": true})",
         "Dropper. You're live as @streamer. The Dropper server is offline. Gifts are paused."},
        {"dropper starting", "dropper", true, R"({"mc": {"online": false}})",
         "Dropper. You're live as @streamer. The Dropper server is starting."},
        {"stopped during start", "parkour", true,
         R"({"mc": {"online": false, "server_running": false, "start_failure": "Address already in use"}})",
         "100-Dedur Uzuvode. You're live as @streamer. Stopped during start: Address already in use"},
        {"ended at once", "parkour", true,
         R"({"mc": {"online": false, "server_running": false, "start_failure": "This is a mod loader installer.",
                    "at_once": "parkour_server/paper.jar ended at once and may not be a Paper server."}})",
         "100-Dedur Uzuvode. You're live as @streamer. parkour_server/paper.jar ended at once and may not be "
         "a "
         "Paper server."},
        {"ended unexpectedly", "dropper", true,
         R"({"mc": {"online": false, "server_running": false, "ended": "exit status 1"}})",
         "Dropper. You're live as @streamer. The Dropper server ended unexpectedly (error code 1). Click "
         "Start server to start it again."},
        {"killed", "dropper", true,
         R"({"mc": {"online": false, "server_running": false, "ended": "exit status 137"}})",
         "Dropper. You're live as @streamer. The Dropper server was killed from outside this window (often "
         "too little memory). Click Start server to start it again."},
        {"reconnecting", "parkour", true, R"({"tiktok": {"state": "RECONNECTING"}, "parkour": {"level": 0}})",
         "100-Dedur Uzuvode. Reconnecting to TikTok\u2026 Steve is in the map."},
        {"connecting", "parkour", true, R"({"tiktok": {"state": "CONNECTING"}, "parkour": {"level": 0}})",
         "100-Dedur Uzuvode. Connecting to TikTok\u2026 Steve is in the map."},
    };
    for (const auto& c : cases) {
        configure(c.mode);
        auto d = make(c.mode);
        // Readiness is set by hand and marked as just checked, so the table's value is what the
        // refresh works with.
        d->_ready = c.prepared;
        d->_ready_at = 1000.0;
        d->refresh(live_snapshot(c.patch));
        EXPECT_EQ(d->sub()->text().toStdString(), c.want) << c.what;
        EXPECT_EQ(d->pause_btn->text(),
                  live_snapshot(c.patch)["paused"] == true ? "Resume gifts" : "Pause gifts");
    }
}

// The links are what the overlay server serves now, as the snapshot carries it, whatever the
// configuration's web_port says (a text of digits serves, 70000 turns the pages off); shown in every
// state of the engine, its start-up failure included.
TEST_F(RefreshTest, TheBrowserSourceLinksNameWhatTheOverlayServes) {
    const auto links = [](const char* port) {
        return "Browser Source links: <b>http://127.0.0.1:" + std::string(port) +
               "/saveme</b> \u00b7 <b>/notify</b>";
    };
    const std::string refused =
        "The overlay pages are off: 'parkour.web_port' must be a whole number from 1 to 65535 (it is 70000).";
    const std::string taken =
        "The overlay pages are off: they could not start on port 8778 (Address already in use).";
    // The shape the snapshot has when the pages are off: a null port and the reason as text.
    const auto off = [](const std::string& why) { return Json{{"port", nullptr}, {"off", why}}; };
    struct Row {
        const char* mode;
        Json web_port;
        Json overlay;  // null: the snapshot carries none
        std::string shown;
    };
    // The configured port and the served one are separate columns on purpose: the label must
    // follow the second. The last row has no overlay entry at all, and then the label is empty and
    // hidden.
    const Row rows[] = {
        {"parkour", 8779, {{"port", 8779}, {"off", nullptr}}, links("8779")},
        {"dropper", "9000", {{"port", 9000}, {"off", nullptr}}, links("9000")},
        {"dropper", 70000, off(refused), refused},
        {"parkour", 8778, off(taken), taken},
        {"parkour", 8778, nullptr, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.overlay.dump());
        configure(r.mode, "", [&r](Json& c) { c["parkour"]["web_port"] = r.web_port; });
        auto d = make(r.mode);
        d->_ready = true;
        d->_ready_at = 1000.0;
        Json live = live_snapshot();
        // The last two are the early ends of a refresh, which must still update the links.
        Json failed{{"error", "port in use"}, {"ready", true}}, starting{{"ready", false}};
        for (Json* snap : {&live, &failed, &starting})
            if (!r.overlay.is_null()) (*snap)["overlay"] = r.overlay;
        for (const Json& snap : {live, failed, starting}) {
            d->refresh(snap);
            EXPECT_EQ(d->urls->text().toStdString(), r.shown);
            EXPECT_EQ(d->urls->isHidden(), r.shown.empty());
        }
    }
}

TEST_F(RefreshTest, RowsAndButtons) {
    // One dashboard serves the whole test. Its last check is set to the clock's time, so no
    // refresh below asks again and _ready changes just where the test sets it.
    auto d = make();
    d->_ready_at = 1000.0;
    auto row = [&] { return d->r_tt->detail->text().toStdString(); };
    d->_ready = true;
    d->refresh(live_snapshot(R"({"tiktok": {"state": "RECONNECTING", "detail": "<b>x</b> lost"}})"));
    EXPECT_EQ(row(), "Reconnecting\u2026 \u00b7 <b>x</b> lost");
    // The detail comes from outside the page, so the row must show tags as characters.
    EXPECT_EQ(d->r_tt->detail->textFormat(), Qt::PlainText);
    EXPECT_EQ(d->connect_btn->text(), "Disconnect");
    EXPECT_EQ(d->connect_btn->property("kind").toString(), "secondary");
    // The name is locked from the first attempt to connect and free again after a disconnect.
    EXPECT_FALSE(d->user->isEnabled());
    d->refresh(live_snapshot());
    EXPECT_EQ(row(), "Connected \u00b7 @streamer");
    d->refresh(live_snapshot(R"({"tiktok": {"state": "DISCONNECTED"}})"));
    EXPECT_EQ(d->connect_btn->text(), "Connect");
    EXPECT_EQ(d->connect_btn->property("kind").toString(), "primary");
    EXPECT_TRUE(d->user->isEnabled());
    // Simulated and off air: this mode has no Go LIVE (a simulated LIVE ends at a mode switch),
    // so the row says so and how to try gifts, after the last Connect's answer.
    d->refresh(live_snapshot(
        R"({"simulate": true, "sim_live": false, "tiktok": {"state": "DISCONNECTED", "detail": "@streamer is not LIVE"}})"));
    // Three parts joined by middle dots, in this order: the state, the detail of the last attempt,
    // and the hint about the simulation.
    EXPECT_EQ(
        row(),
        "Disconnected \u00b7 @streamer is not LIVE \u00b7 "
        "Simulated LIVE is off, and this mode has no Go LIVE (a simulated LIVE ends at a mode switch). Give "
        "a gift an action on the Gifts page, then try it with its Test button");

    struct Case {
        bool prepared;
        const char* patch;
        const char* server_row;
        bool server_btn, newrun, cancel;
    };
    // The server button shows just for a prepared server that is neither online nor running. A new
    // run needs a player in the map. Cancelling needs a reset with content: an empty reset object
    // counts as none, and the base snapshot's null does too.
    const Case cases[] = {
        {true, "{}", "Ready \u00b7 Steve is playing", false, true, false},
        {true, R"({"mc": {"player": ""}})", "Ready \u00b7 join localhost in Minecraft 26.2", false, false,
         false},
        {true, R"({"mc": {"online": false}})", "Starting\u2026 please wait", false, false, false},
        {true, R"({"mc": {"online": false, "server_running": false}})", "Offline", true, false, false},
        {false, R"({"mc": {"online": false, "server_running": false}})", "Not prepared yet", false, false,
         false},
        {true, R"({"parkour": {"reset": {"remaining": 40.0, "total": 60.0, "hold": "paused"}}})",
         "Ready \u00b7 Steve is playing", false, true, true},
        {true, R"({"parkour": {"reset": {}}})", "Ready \u00b7 Steve is playing", false, true, false},
    };
    for (const auto& c : cases) {
        d->_ready = c.prepared;
        d->refresh(live_snapshot(c.patch));
        EXPECT_EQ(d->r_mc->detail->text().toStdString(), c.server_row) << c.patch;
        EXPECT_EQ(!d->server_btn->isHidden(), c.server_btn) << c.patch;
        EXPECT_EQ(d->newrun_btn->isEnabled(), c.newrun) << c.patch;
        EXPECT_EQ(d->cancel_reset_btn->isEnabled(), c.cancel) << c.patch;
    }
    EXPECT_FALSE(d->gifts_empty->isHidden());
    // The host hands out the fixture's list on each call, so the next refresh sees the entry. An
    // empty entry is enough to hide the note.
    gifts.push_back(GiftEntry{});
    d->refresh(live_snapshot());
    EXPECT_TRUE(d->gifts_empty->isHidden());
}

TEST_F(RefreshTest, TheSameSnapshotTwiceChangesNothing) {
    auto d = make();
    d->_ready = true;
    d->_ready_at = 1000.0;
    const Json snap = live_snapshot(R"({"tiktok": {"state": "RECONNECTING", "detail": "lost"}})");
    d->refresh(snap);
    std::vector<QString> before;
    // Takes the text and state of each label and button. The widget tree does not change between
    // the two calls, so the lists can be compared entry by entry.
    auto texts = [&] {
        std::vector<QString> out;
        for (auto* l : d->findChildren<QLabel*>())
            out.push_back(l->text() + "|" + (l->isHidden() ? "h" : "v"));
        for (auto* b : d->findChildren<QPushButton*>())
            out.push_back(b->text() + "|" + b->property("kind").toString() + (b->isEnabled() ? "e" : "d"));
        return out;
    };
    before = texts();
    int repaints = 0;
    struct Counter : QObject {
        int* n;
        explicit Counter(int* c) : n(c) {}
        // Counts and returns false, so the event still reaches its widget and the page behaves as
        // it would without the filter.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::StyleChange || e->type() == QEvent::LayoutRequest) ++*n;
            return false;
        }
    } counter(&repaints);
    // Installed after the first refresh, so the changes that one made are not counted.
    for (auto* w : d->findChildren<QWidget*>()) w->installEventFilter(&counter);
    d->refresh(snap);
    EXPECT_EQ(texts(), before);
    EXPECT_EQ(repaints, 0);
}

}  // namespace
}  // namespace ostrel::qtui::parkour
