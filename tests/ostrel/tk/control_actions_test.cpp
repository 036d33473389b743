// The controls of the Tk control window against the real bridge on the MockPaperServer: Save,
// Connect, Next World, Remove viewer mobs and Start server.

#include <nlohmann/json.hpp>

#include "log_lines.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "tk_fixture.hpp"

namespace ostrel::testing {
namespace {

class TkControls : public TkWindowTest {
protected:
    std::string config_text() { return read_file(dir() / "config.json"); }
    // Shows the newest engine snapshot (one asked after this call).
    bool fresh_snapshot(tk::MainWindow& w) {
        const int asked = w.snapshot_requests();
        return pump_until([&] { return w.snapshot_requests() >= asked + 2; }, 20.0);
    }
    LogLines gui{"gui", true};
    // Every control that needs the controller says why it cannot act, in the start-up's words,
    // instead of doing nothing without a word; New World asks nothing and starts nothing.
    void expect_controls_say(tk::MainWindow& w, const std::string& why) {
        tk->set_var(w.username, "anna");
        w.on_save();  // saved first: Connect then goes straight to the engine
        boxes.clear();
        w.on_connect();
        w.on_disconnect();
        w.on_pause();
        w.on_clear();
        w.on_next_world();
        bool asked = false;
        w.on_new_world([&asked](int) {
            asked = true;
            return std::pair{false, false};
        });
        std::vector<std::string> shown;
        for (const tk::Box& b : boxes) shown.push_back(b.title + "|" + b.message);
        EXPECT_EQ(shown,
                  (std::vector<std::string>{"TikTok|" + why, "Disconnect|" + why, "Pause|" + why,
                                            "Remove viewer mobs|" + why, "Next World|" + why, "New World|" + why}));
        EXPECT_FALSE(asked);
        // No connection to end: Disconnect is not offered.
        EXPECT_EQ(cget(w.disconnect_btn, "-state"), "disabled");
    }
};

TEST_F(TkControls, SaveChecksTheNameAndWritesOnlyItsValue) {
    tk::MainWindow& w = open(false);
    const std::string before = config_text();
    struct Case {
        std::string typed;
        std::string box;  // empty: saved
    };
    const std::string bad = "Enter your TikTok username (letters, numbers, _ and . only).";
    for (const Case& c :
         std::vector<Case>{{"a", bad}, {std::string(25, 'a'), bad}, {"ab cd", bad}, {"ab-cd", bad}}) {
        SCOPED_TRACE(c.typed);
        boxes.clear();
        tk->set_var(w.username, c.typed);
        EXPECT_FALSE(w.on_save());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Username");
        EXPECT_EQ(boxes[0].message, c.box);
        EXPECT_EQ(config_text(), before);
    }
    boxes.clear();
    tk->set_var(w.username, "  @abc_1 ");
    EXPECT_TRUE(w.on_save());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(tk->get_var(w.username), "abc_1");
    EXPECT_TRUE(gui.has("INFO Saved TikTok username @abc_1"));
    const std::string after = config_text();
    const std::string old_value = "\"" + cfg["tiktok"]["username"].get<std::string>() + "\"";
    std::string expected = before;
    expected.replace(before.find(old_value, before.find("\"username\"")), old_value.size(), "\"abc_1\"");
    EXPECT_EQ(after, expected);

    // A file without a name value to replace.
    Json broken = Json::parse(after);
    broken["tiktok"]["username"] = nullptr;
    write_file(dir() / "config.json", broken.dump(2));
    boxes.clear();
    tk->set_var(w.username, "anna");
    EXPECT_FALSE(w.on_save());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "Could not save config.json: could not find tiktok.username in config.json");
}

TEST_F(TkControls, ConnectSavesFirstOnlyForANewName) {
    cfg["tiktok"]["username"] = "";
    tk::MainWindow& w = open(true, true);
    // Both empty: the TikTok box.
    tk->set_var(w.username, "");
    w.on_connect();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "TikTok");
    EXPECT_EQ(boxes[0].message, "Enter your TikTok username first.");

    // A new name is saved, then connected; with the simulated streamer LIVE (made for the
    // configured name, "teststreamer" when there is none) the line turns.
    ASSERT_NE(bridge->sim(), nullptr);
    bridge->sim()->set_live(true);
    tk->set_var(w.username, "@teststreamer");
    w.on_connect();
    EXPECT_TRUE(gui.has("INFO Saved TikTok username @teststreamer"));
    ASSERT_TRUE(
        pump_until([&] { return cget(w.tt_label, "-text") == "TikTok: Connected  @teststreamer"; }, 30.0))
        << cget(w.tt_label, "-text");

    // The same name again: no second save.
    w.on_disconnect();
    ASSERT_TRUE(pump_until([&] { return cget(w.tt_label, "-text") == "TikTok: Disconnected"; }, 30.0));
    gui.clear();
    w.on_connect();
    ASSERT_TRUE(
        pump_until([&] { return cget(w.tt_label, "-text") == "TikTok: Connected  @teststreamer"; }, 30.0));
    EXPECT_FALSE(gui.has("INFO Saved TikTok username @teststreamer"));

    // An empty entry while a name is saved: Save's box, no TikTok box.
    boxes.clear();
    tk->set_var(w.username, "");
    w.on_connect();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Username");
}

TEST_F(TkControls, NextWorldAsksAndPostsOnlyWhenAWorldIsReady) {
    tk::MainWindow& w = open(false);
    w.on_next_world();  // not ready: the pool's state is unknown, the start-up's reason
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "The app is still starting.");

    bridge->start();
    ASSERT_TRUE(bridge->wait_ready(60.0));
    ASSERT_TRUE(fresh_snapshot(w));
    boxes.clear();
    w.on_next_world();  // the pool is off in this configuration
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "The world pool is not running (see world_pool in config.json).");

    tk->after_cancel(w._poll_id);  // the test's snapshots stay
    Json snap = *w.snap();
    snap["pool"] = {{"ready", 0}, {"generating", 1}, {"switching", false}, {"confirm", true}};
    w.set_snap_for_tests(std::make_shared<const Json>(snap));
    boxes.clear();
    w.on_next_world();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message,
              "No fresh world is ready yet. A new one is being generated - try again in a few seconds.");

    snap["pool"]["ready"] = 1;
    snap["pool"]["switching"] = true;
    w.set_snap_for_tests(std::make_shared<const Json>(snap));
    boxes.clear();
    w.on_next_world();
    EXPECT_TRUE(boxes.empty());

    snap["pool"]["switching"] = false;
    w.set_snap_for_tests(std::make_shared<const Json>(snap));
    tk->call({w.next_btn, "configure", "-state", "normal"});
    answers = {"no"};
    w.on_next_world();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(
        boxes[0].message,
        "Move to a brand-new world now?\n\nYour inventory, ender chest, XP and effects are reset. The world "
        "you "
        "are in now is deleted afterwards (unless keep_backups is on in config.json; your original world is "
        "never deleted).\nTikTok stays connected; gifts sent meanwhile are kept.");
    EXPECT_EQ(boxes[0].default_answer, "yes");
    EXPECT_EQ(cget(w.next_btn, "-state"), "normal");

    snap["pool"]["confirm"] = false;
    w.set_snap_for_tests(std::make_shared<const Json>(snap));
    boxes.clear();
    w.on_next_world();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(cget(w.next_btn, "-state"), "disabled");
    // The switch op answered (this controller has no pool: it says so on the log).
    ASSERT_TRUE(pump_until([&] {
        for (const std::string& l : gui.lines())
            if (l.find("Next World: ") != std::string::npos) return true;
        return false;
    }));
}

TEST_F(TkControls, ControlsBeforeTheStartUpEndsSayWhy) {
    expect_controls_say(open(false), "The app is still starting.");
}

TEST_F(TkControls, ControlsAfterAFailedStartSayWhy) {
    cfg["minecraft"]["rcon_password"] = "";  // no password, no server.properties: the start-up fails
    tk::MainWindow& w = open(false, true);
    ASSERT_TRUE(bridge->error());
    expect_controls_say(w, "The app could not start: " + *bridge->error());
}

// This window has no setup guide: after a failed start its boxes, its Minecraft line and its log
// say what to do from here, and the pool line no longer says the pool is starting.
TEST_F(TkControls, AFailedStartNamesNoControlTheWindowLacks) {
    cfg["minecraft"]["rcon_password"] = "";
    tk::MainWindow& w = open(false, true);
    ASSERT_TRUE(bridge->error());
    boxes.clear();
    w.on_pause();
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_TRUE(pump_until([&] {
        return tk->call({w.log, "get", "1.0", "end"}).find("Controller failed to start") != std::string::npos;
    }));
    const std::vector<std::pair<const char*, std::string>> shown = {
        {"box", boxes[0].message},
        {"Minecraft line", cget(w.mc_label, "-text")},
        {"log", tk->call({w.log, "get", "1.0", "end"})},
    };
    for (const auto& [where, text] : shown) {
        SCOPED_TRACE(where);
        for (const char* word : {"setup guide (Account", "Account & updates", "Server step"})
            EXPECT_EQ(text.find(word), std::string::npos) << text;
        EXPECT_NE(text.find("start OSTREL once: its setup guide installs the server"), std::string::npos) << text;
    }
    EXPECT_EQ(cget(w.pool_label, "-text"), "World pool: off (the app did not start)");
}

TEST_F(TkControls, RemoveViewerMobsTakesEveryRunsMobs) {
    tk::MainWindow& w = open(false, true);  // the start-up sweeps what it finds: the mobs come after
    const std::string all(minecraft::TAG_ALL);
    server.world().with([&](MockWorldState& s) {
        s.add_entity("minecraft:zombie", {}, {all, all + "_this"});
        s.add_entity("minecraft:cow", {}, {all, all + "_this"});
        s.add_entity("minecraft:pig", {}, {all, all + "_earlier"});
        s.add_entity("minecraft:sheep");
    });
    w.on_clear();
    ASSERT_TRUE(pump_until([&] { return gui.has("INFO Removed 3 viewer-spawned mob(s)"); }))
        << ::testing::PrintToString(gui.lines());
    server.set_online(false);
    w.on_clear();
    ASSERT_TRUE(pump_until([&] {
        for (const std::string& l : gui.lines())
            if (l.rfind("ERROR Could not remove mobs: ", 0) == 0) return true;
        return false;
    }));
    server.set_online(true);
}

TEST_F(TkControls, StartServerKeepsTheWindowRespondingAndLogsTheText) {
    own_folder(dir(), free_port());  // a folder of the program's own, its server not running
    tk::MainWindow& w = open(false, true);
    w.on_start_server();
    int ticks = 0;
    std::function<void()> tick = [&] {
        ++ticks;
        tk->after(10, tick);
    };
    tk->after(10, tick);
    // The click returned at once; the start's text comes later while the timers go on. This
    // folder has no paper.jar: the start began nothing, and says why in a box where it was pressed.
    ASSERT_TRUE(pump_until([&] { return !boxes.empty() && ticks > 3; }, 60.0))
        << ::testing::PrintToString(gui.lines());
    EXPECT_EQ(boxes.back().title, "Start server");
    EXPECT_NE(boxes.back().message.find("paper.jar is missing: start OSTREL once"), std::string::npos)
        << boxes.back().message;
    EXPECT_EQ(gui.lines().back().rfind("WARNING ", 0), 0u) << gui.lines().back();
}

// A start under way (this one will fail: no paper.jar) is not offered again until it answered.
TEST_F(TkControls, StartServerIsNotOfferedWhileAStartIsUnderWay) {
    own_folder(dir(), free_port());
    tk::MainWindow& w = open(false, true);
    const auto offline = std::make_shared<const Json>(
        Json{{"ready", true}, {"mc", {{"online", false}, {"server", {{"state", "none"}}}}}});
    w.set_snap_for_tests(offline);
    w._refresh();
    EXPECT_EQ(cget(w.server_btn, "-state"), "normal");
    LoopGate gate;
    gate.hold(*bridge);
    w.on_start_server();
    w.set_snap_for_tests(offline);
    w._refresh();
    EXPECT_EQ(cget(w.server_btn, "-state"), "disabled");
    gate.release();
    ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }, 60.0)) << ::testing::PrintToString(gui.lines());
    w.set_snap_for_tests(offline);
    w._refresh();
    EXPECT_EQ(cget(w.server_btn, "-state"), "normal");
}

}  // namespace
}  // namespace ostrel::testing
