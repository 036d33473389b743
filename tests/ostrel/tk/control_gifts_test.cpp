// The control window's services to the gift windows (the gift list download, the save hook) and
// the simulated TikTok panel, against the real bridge on the MockPaperServer.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "fake_tiktok.hpp"
#include "log_lines.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/gifts/catalog.hpp"
#include "ostrel/ops/engine.hpp"
#include "ostrel/tiktok/net.hpp"
#include "ostrel/tk/gift_settings.hpp"
#include "tk_fixture.hpp"

namespace ostrel::testing {
namespace {

class TkGifts : public TkWindowTest {
protected:
    LogLines gui{"gui", true};
};

TEST_F(TkGifts, TheGiftListDownloadCallsBackOnce) {
    FakeTikTok fake;
    const tiktok::NetSettings saved = tiktok::network_settings();
    tk::MainWindow& w = open(true, true);
    tiktok::set_network_settings(fake.settings());  // after the start-up, which applies the configuration's

    struct Case {
        std::optional<FakeTikTok::Reply> reply;
        std::optional<std::string> contains;  // none: success
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt},
        {FakeTikTok::Reply{500, "oops", {}}, "HTTP 500"},
        {FakeTikTok::Reply{200, R"({"data": {"gifts": []}, "status_code": 0})", {}},
         "TikTok returned an empty gift list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contains.value_or("success"));
        fake.set_gift_reply(c.reply);
        gui.clear();
        int calls = 0;
        std::optional<std::string> got;
        std::size_t gifts_at_callback = 0;
        auto held = std::make_shared<int>(0);  // what the callback holds is let go once the wait ends
        w.refresh_gift_library([&, held](std::optional<std::string> error) {
            ++calls;
            got = error;
            gifts_at_callback = w.catalog->gifts().size();
        });
        ASSERT_TRUE(pump_until([&] { return calls > 0; }, 30.0));
        tk->update();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(held.use_count(), 1) << "the finished wait still holds its callback";
        EXPECT_EQ(gifts_at_callback, 1u);  // the new list, or the saved one kept
        if (!c.contains) {
            EXPECT_FALSE(got) << *got;
            EXPECT_TRUE(gui.has("INFO Gift library updated from TikTok: 1 gifts"));
            continue;
        }
        ASSERT_TRUE(got);
        EXPECT_NE(got->find(*c.contains), std::string::npos) << *got;
        EXPECT_NE(got->find(": "), std::string::npos);  // "<Type>: <text>"
        const auto lines = gui.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("ERROR Could not download the TikTok gift list: ", 0), 0u)
            << lines.back();
    }
    tiktok::set_network_settings(saved);
}

TEST_F(TkGifts, TheSaveHookMakesTheSectionsActiveAndCountsTheGifts) {
    tk::MainWindowOptions o;
    o.apply_wait_s = 0.3;
    tk::MainWindow& w = open(false, true, std::move(o));
    Json actions = cfg["actions"];
    const std::string action = actions.begin().key();
    w.saved(actions, Json{{"_names", Json::object()}, {"5655", {action}}});
    EXPECT_TRUE(gui.has("INFO Gift settings saved: 1 gift(s) assigned; active immediately"));
    EXPECT_EQ((*bridge->config())["gifts"]["5655"], Json::array({action}));
    w.saved(actions, Json{{"_names", Json::object()}});
    EXPECT_TRUE(gui.has("INFO Gift settings saved: 0 gift(s) assigned; active immediately"));

    // A stalled engine: the save hears of it, no line.
    LoopGate gate;  // holds the loop
    gate.hold(*bridge);
    gui.clear();
    try {
        w.saved(actions, Json{{"5655", {action}}});
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "no answer within 0.3 s");
    }
    EXPECT_TRUE(gui.lines().empty());
    gate.release();
}

TEST_F(TkGifts, TheSaveHookWorksWithoutAController) {
    cfg["minecraft"]["rcon_password"] = "";  // no password, no server.properties: the start-up fails
    tk::MainWindow& w = open(false, true);
    ASSERT_TRUE(bridge->error());
    w.saved(cfg["actions"], Json{{"Rose", Json::array()}});
    EXPECT_TRUE(gui.has("INFO Gift settings saved: 1 gift(s) assigned; active when the mode starts"));
    EXPECT_TRUE((*bridge->config())["gifts"].contains("Rose"));
    // Its test says why it cannot run, in the start-up's words.
    const std::string why = "The app could not start: " + *bridge->error();
    tk::GiftTestRunner tester(*bridge);
    EXPECT_EQ(tester.precheck(false), why);
    EXPECT_EQ(tester("Rose", {}), why);
}

// Gift Settings opened, used and closed again and again: nothing of a closed window answers later
// (a Tk error, a freed window's handler), and each window's pictures go with it.
TEST_F(TkGifts, GiftSettingsOpensAgainAndAgainAndLeavesNothingBehind) {
    const std::filesystem::path state = dir() / "state";
    std::filesystem::create_directories(state / "gift_icons");
    Json gifts = Json::array();
    int id = 5000;
    for (const char* name : {"Rose", "GG", "Finger Heart"}) {  // gifts of the shipped list
        gifts.push_back(Json{{"id", ++id}, {"name", name}});
        const std::string img = tk->call({"image", "create", "photo", "-width", 8, "-height", 8});
        tk->call({img, "put", "red", "-to", 0, 0, 8, 8});
        tk->call({img, "write", (state / "gift_icons" / (std::to_string(id) + ".png")).string(), "-format",
                  "png"});
        tk->call({"image", "delete", img});
    }
    write_file(state / "gift_catalog.json", Json{{"fetched_at", 1.0}, {"gifts", gifts}}.dump());
    tk::MainWindow& w = open();
    auto images = [&] { return tk->call_list({"image", "names"}).size(); };
    std::size_t after_first = 0;
    for (int n = 0; n < 21; ++n) {
        SCOPED_TRACE(n);
        auto g = w.on_gift_settings();
        ASSERT_TRUE(g->exists());
        ASSERT_TRUE(pump_until([&] { return g->icons->images.size() == 3; }));
        const std::string entry = g->win + ".f.form.gift";
        tk->call({entry, "insert", "end", "Ros"});
        EXPECT_EQ(cget(g->gift_info, "-text"), g->describe("Ros"));
        tk->call({g->inner + ".r0edit", "invoke"});
        tk->call({g->new_btn, "invoke"});
        tk->call({entry, "insert", "end", "GG"});
        tk->call({g->close_btn, "invoke"});
        tk->update();
        EXPECT_FALSE(g->exists());
        if (n == 0)
            after_first = images();
        else
            EXPECT_EQ(images(), after_first);
    }
    EXPECT_TRUE(bg_errors.empty()) << bg_errors.front();
    EXPECT_TRUE(boxes.empty()) << boxes.front().message;
}

// A gift test's check or send that gets no answer within the wait is not taken for an answer.
TEST_F(TkGifts, AGiftTestWithoutAnAnswerSaysSo) {
    open(false, true);
    tk::GiftTestRunner tester(*bridge, 0.2);
    LoopGate gate;  // holds the loop
    gate.hold(*bridge);
    EXPECT_EQ(tester.precheck(false), "No answer from the app within 0.2 s; the test was not sent.");
    EXPECT_EQ(tester("Rose", {}), "No answer from the app within 0.2 s; the test may still run.");
    gate.release();
}

class TkSim : public TkWindowTest {
protected:
    LogLines gui{"gui", true};
    std::shared_ptr<const Json> snap() { return bridge->call(ops::engine::snapshot()).wait_for(10.0); }
    // Without the running controller (it makes the simulated LIVE) every control of the panel hands
    // nothing over and none falls silent: a box named after the control says why, in the start-up's
    // words, and "[sim] <control> not done: <why>" is logged. The counter counts only what is sent.
    void expect_sim_controls_say(tk::MainWindow& w, const std::string& why) {
        boxes.clear();
        gui.clear();
        tk->call({w.sim_live_btn, "invoke"});
        w.sim_drop();
        w.sim_end_live();
        w.sim_send_comment();
        w.sim_flood();
        w.sim_send_gift();
        tk->update();
        EXPECT_TRUE(bg_errors.empty());
        std::vector<std::string> titles, lines;
        for (const char* control :
             {"Go LIVE", "Drop connection", "End LIVE", "Send comment", "100 comments", "Send gift"}) {
            titles.push_back(control);
            lines.push_back(std::string("INFO [sim] ") + control + " not done: " + why);
        }
        std::vector<std::string> shown;
        for (const tk::Box& b : boxes) {
            shown.push_back(b.title);
            EXPECT_EQ(b.message, why) << b.title;
        }
        EXPECT_EQ(shown, titles);
        std::vector<std::string> logged;
        for (const std::string& l : gui.lines())
            if (l.find("[sim]") != std::string::npos) logged.push_back(l);
        EXPECT_EQ(logged, lines);
        EXPECT_EQ(*w._sim_n, 0);
    }
};

TEST_F(TkSim, ThePanelPlaysTikToksPart) {
    cfg["tiktok"]["username"] = "";  // the simulated streamer is then "teststreamer"
    tk::MainWindow& w = open(true, true);
    EXPECT_EQ(cget(w.sim_live_btn, "-text"), "Go LIVE");
    tk->call({w.sim_live_btn, "invoke"});
    EXPECT_TRUE(gui.has("INFO [sim] streamer is LIVE"));
    ASSERT_TRUE(pump_until([&] { return cget(w.sim_live_btn, "-text") == "End sim LIVE (offline)"; }));
    tk->call({w.sim_live_btn, "invoke"});
    EXPECT_TRUE(gui.has("INFO [sim] streamer is offline"));
    ASSERT_TRUE(pump_until([&] { return cget(w.sim_live_btn, "-text") == "Go LIVE"; }));

    // LIVE and connected: a comment counts as a vote, a burst changes neither number, a gift arrives.
    tk->call({w.sim_live_btn, "invoke"});
    tk->set_var(w.username, "teststreamer");
    w.on_connect();
    ASSERT_TRUE(
        pump_until([&] { return cget(w.tt_label, "-text") == "TikTok: Connected  @teststreamer"; }, 30.0))
        << cget(w.tt_label, "-text");
    const auto votes = [&] { return SnapView(snap()).number("votes/stats/votes"); };
    const auto comments = [&] { return SnapView(snap()).number("votes/stats/comments"); };
    const double v0 = votes(), c0 = comments();
    tk->set_var(w.sim_comment, "zombie");
    w.sim_send_comment();
    ASSERT_TRUE(pump_until([&] { return votes() == v0 + 1; }, 20.0));
    w.sim_flood();
    ASSERT_TRUE(pump_until([&] { return comments() == c0 + 101; }, 20.0));
    EXPECT_EQ(*w._sim_n, 1);
    tk->set_var(w.sim_gift, "Rose");
    w.sim_send_gift();
    EXPECT_EQ(*w._sim_n, 2);
    ASSERT_TRUE(pump_until(
        [&] {
            const std::string pane = tk->call({w.log, "get", "1.0", "end"});
            return pane.find("GIFT Rose") != std::string::npos &&
                   pane.find("SimGifter2") != std::string::npos;
        },
        20.0))
        << tk->call({w.log, "get", "1.0", "end"});
    const auto ranges = tk->call_list({w.log, "tag", "ranges", "good"});
    EXPECT_FALSE(ranges.empty());

    // An empty comment is sent empty; it counts as a comment and votes for nothing.
    tk->set_var(w.sim_comment, "");
    const double c1 = comments();
    w.sim_send_comment();
    ASSERT_TRUE(pump_until([&] { return comments() == c1 + 1; }, 20.0));

    // Drop connection: the connection recovers; End LIVE: the status shows the LIVE's end.
    w.sim_drop();
    ASSERT_TRUE(
        pump_until([&] { return cget(w.tt_label, "-text").rfind("TikTok: Reconnecting...", 0) == 0; }, 30.0))
        << cget(w.tt_label, "-text");
    ASSERT_TRUE(
        pump_until([&] { return cget(w.tt_label, "-text") == "TikTok: Connected  @teststreamer"; }, 30.0));
    w.sim_end_live();
    // The connection sees the LIVE end and leaves "Connected" (it waits for the streamer to come back).
    ASSERT_TRUE(
        pump_until([&] { return cget(w.tt_label, "-text").rfind("TikTok: Connected", 0) != 0; }, 30.0))
        << cget(w.tt_label, "-text");
}

TEST_F(TkSim, ClicksBeforeTheSimulatedLiveSayWhyAndAConfigurationWithoutGiftsOffersRose) {
    cfg["gifts"] = Json{{"_disabled", Json::array()}};
    tk::MainWindow& w = open(true, false);  // the bridge never starts: no simulated LIVE
    EXPECT_EQ(tk->get_var(w.sim_gift), "Rose");
    const std::string box = tk->call_list({"grid", "slaves", tk->call({"winfo", "parent", w.sim_live_btn}),
                                           "-row", 1, "-column", 2})
                                .at(0);
    EXPECT_EQ(cget(box, "-values"), "");
    expect_sim_controls_say(w, "The app is still starting.");
}

// With the engine running but TikTok not connected, what the panel sends would reach nobody: each
// control says so in a box named "Simulated TikTok" and logs it; End LIVE says so only before Go LIVE.
TEST_F(TkSim, ClicksWhileTikTokIsNotConnectedSayWhy) {
    tk::MainWindow& w = open(true, true);
    ASSERT_TRUE(w.b.wait_ready(60.0));
    ASSERT_TRUE(pump_until([&] {
        w._refresh();
        return w.snap() && w.snap()->contains("tiktok");
    }));
    const std::string how = ": TikTok is not connected.\n\nClick Go LIVE here, then Connect.";
    struct Press {
        std::function<void()> press;
        std::string message;
        std::string log;
    };
    const std::vector<Press> presses{
        {[&] { w.sim_drop(); }, "There is no connection to drop" + how,
         "INFO [sim] Drop connection not done: TikTok is not connected"},
        {[&] { w.sim_send_comment(); }, "The comment was not sent" + how,
         "INFO [sim] Send comment not done: TikTok is not connected"},
        {[&] { w.sim_flood(); }, "The comments were not sent" + how,
         "INFO [sim] 100 comments not done: TikTok is not connected"},
        {[&] { w.sim_send_gift(); }, "The gift was not sent" + how,
         "INFO [sim] Send gift not done: TikTok is not connected"},
        {[&] { w.sim_end_live(); },
         "There is no LIVE to end: the simulated LIVE is not on.\n\nClick Go LIVE to start it.",
         "INFO [sim] End LIVE not done: the simulated LIVE is not on"},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.log);
        boxes.clear();
        gui.clear();
        p.press();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Simulated TikTok");
        EXPECT_EQ(boxes[0].message, p.message);
        EXPECT_TRUE(gui.has(p.log)) << p.log;
    }
    EXPECT_EQ(*w._sim_n, 0);  // nothing was sent
}

TEST_F(TkSim, ClicksAfterAFailedStartSayWhy) {
    cfg["minecraft"]["rcon_password"] = "";  // no password, no server.properties: the start-up fails
    tk::MainWindow& w = open(true, true);
    ASSERT_TRUE(bridge->error());
    expect_sim_controls_say(w, "The app could not start: " + *bridge->error());
}

// Connect and Resume against the running engine, with the simulated streamer LIVE, turn the
// counters' line from "inactive: <why>" (two lines) to "ACTIVE" (one): none of the panel's
// controls below it (Send gift included) moves under the pointer, nor at Pause and Disconnect.
TEST_F(TkSim, ConnectAndResumeMoveNoPanelControl) {
    cfg["tiktok"]["username"] = "";  // the simulated streamer is then "teststreamer"
    tk::MainWindow& w = open(true, true);
    tk->call({w.sim_live_btn, "invoke"});
    ASSERT_TRUE(pump_until([&] { return cget(w.sim_live_btn, "-text") == "End sim LIVE (offline)"; }));
    tk->set_var(w.username, "teststreamer");
    const std::string panel = tk->call({"winfo", "parent", w.sim_live_btn});
    const auto places = [&] {
        for (int i = 0; i < 3; ++i) tk->update();  // the wraps follow the labels' new widths
        std::vector<std::string> out;
        for (const std::string& c : tk->call_list({"winfo", "children", panel}))
            out.push_back(c + " " + tk->call({"winfo", "rootx", c}) + "," + tk->call({"winfo", "rooty", c}));
        return out;
    };
    const auto line = [&] { return cget(w.stats, "-text"); };
    ASSERT_TRUE(pump_until([&] {
        return line().rfind("Interactions inactive: TikTok disconnected", 0) == 0;
    })) << line();
    const auto before = places();
    ASSERT_EQ(before.size(), 8u);
    struct Press {
        const char* name;
        std::function<void()> press;
        const char* shows;  // the counters' line's start once the press took effect
    };
    const std::vector<Press> presses{
        {"Connect", [&] { w.on_connect(); }, "Interactions ACTIVE"},
        {"Pause", [&] { w.on_pause(); }, "Interactions inactive: paused"},
        {"Resume", [&] { w.on_pause(); }, "Interactions ACTIVE"},
        {"Disconnect", [&] { w.on_disconnect(); }, "Interactions inactive: TikTok disconnected"},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.name);
        p.press();
        ASSERT_TRUE(pump_until([&] { return line().rfind(p.shows, 0) == 0; }, 30.0)) << line();
        EXPECT_EQ(places(), before) << line();
    }
}

// The gift entry offers the gifts section as it is saved in Gift Settings, without a restart; what
// is typed there stays.
TEST_F(TkSim, TheGiftEntryFollowsEachSave) {
    tk::MainWindow& w = open(true, true);
    tk->set_var(w.sim_gift, "Galaxy");
    Json gifts{{"_names", Json::object()}, {"GG", "golden_apples"}, {"5655", "golden_apples"}};
    w.saved(cfg["actions"], gifts);
    EXPECT_EQ(tk->call_list({w.sim_gift_box, "cget", "-values"}), (std::vector<std::string>{"GG", "5655"}));
    EXPECT_EQ(tk->get_var(w.sim_gift), "Galaxy");
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

TEST_F(TkGifts, GiftSettingsOpensOnceAndAgainOnTheSameCatalogue) {
    tk::MainWindow& w = open(false, true);
    auto first = w.on_gift_settings();
    ASSERT_TRUE(first);
    EXPECT_EQ(tk->call({"wm", "title", first->win}), "Gift Settings");
    EXPECT_EQ(first->rows.size(), gift_settings::load_rows(cfg).size());
    EXPECT_EQ(w.on_gift_settings(), first);  // raised, not a second one
    const auto catalog = w.catalog;
    tk->call({"destroy", first->win});
    auto second = w.on_gift_settings();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->catalog, catalog);
    EXPECT_TRUE(tk->exists(second->win));
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

TEST_F(TkGifts, ATestFromTheGiftWindowReachesTheGame) {
    tk::MainWindow& w = open(false, false);
    tk::GiftTestRunner early(*bridge);
    EXPECT_EQ(early.precheck(false), std::optional<std::string>("The app is still starting."));
    EXPECT_EQ(early("Rose", {}), std::optional<std::string>("The app is still starting."));
    bridge->start();
    ASSERT_TRUE(bridge->wait_ready(60.0));
    auto g = w.on_gift_settings();
    g->rows = {gift_settings::GiftRow{"Rose", {"golden_apples"}, std::nullopt, ""}};
    g->refresh_list();
    tk->set_var(g->delay_var, "Immediately (0 s)");
    g->start_test(g->rows[0]);
    EXPECT_EQ(cget(g->test_status, "-text"), "Test sent: Rose -> " + gift_settings::label("golden_apples"))
        << ::testing::PrintToString(boxes.empty() ? std::string() : boxes[0].message);
    ASSERT_TRUE(pump_until(
        [&] {
            for (const std::string& c : server.commands())
                if (c.find("golden_apple") != std::string::npos) return true;
            return false;
        },
        30.0));
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

TEST_F(TkGifts, SavingInTheGiftWindowIsActiveAtOnceOrSaysWhyNot) {
    tk::MainWindowOptions o;
    o.apply_wait_s = 0.3;
    tk::MainWindow& w = open(false, true, std::move(o));
    auto g = w.on_gift_settings();
    g->rows = {gift_settings::GiftRow{"Rose", {"golden_apples"}, std::nullopt, ""}};
    ASSERT_TRUE(g->on_save());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Json::parse(read_file(dir() / "config.json"))["gifts"]["Rose"], Json("golden_apples"));
    EXPECT_EQ((*bridge->config())["gifts"]["Rose"], Json("golden_apples"));
    ASSERT_TRUE(pump_until([&] {
        return tk->call({w.log, "get", "1.0", "end"})
                   .find("Gift settings saved: 1 gift(s) assigned; active immediately") != std::string::npos;
    }));

    LoopGate gate;
    gate.hold(*bridge);
    ASSERT_TRUE(g->on_save());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "Saved to config.json, but not active yet: no answer within 0.3 s");
    EXPECT_FALSE(g->st.dirty);
}

}  // namespace
}  // namespace ostrel::testing
