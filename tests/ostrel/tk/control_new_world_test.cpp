// New World from the Tk control window against the real bridge on the MockPaperServer, the reset
// itself replaced by the test's own (the "new-world" thread, the pause and the wrap-up are real).

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "log_lines.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/ops/engine.hpp"
#include "ostrel/ops/worlds.hpp"
#include "tk_fixture.hpp"

namespace ostrel::testing {
namespace {

// Runs the New World flow from on_new_world to the closing box, with the question answered by a
// callback and the reset played by a function that reports two progress texts and then blocks
// until the test lets it end. The callback returns two flags, go ahead and back up first. The
// reset waits on cv for go_on, which let_reset_end sets, and fail makes it throw instead of
// returning a result. The tests pump Tk events until resetting is false again, then compare the
// boxes, the log lines and the engine's paused flag.
class TkNewWorld : public TkWindowTest {
protected:
    // Fills in the scripted reset unless the test brought its own, so a test can change the wait
    // times alone and keep the rest.
    tk::MainWindow& started(tk::MainWindowOptions o = {}) {
        o.finish_every_ms = 20;
        if (!o.run_reset)
            o.run_reset = [this](bool backup, const std::function<void(const std::string&)>& progress) {
                progress("saving the world and stopping the Minecraft server...");
                progress("generating the new world...");
                // Taken after both progress calls, so progress never runs with mu held. The
                // predicate makes the order free: if go_on is already true the wait returns at
                // once, so let_reset_end may run before the reset gets here.
                std::unique_lock lock(mu);
                cv.wait(lock, [this] { return go_on; });
                if (fail)
                    throw std::runtime_error(
                        "The Minecraft server did not stop within 2 minutes; nothing was changed.");
                return world::NewWorldResult{
                    "12345", std::string("1"),
                    backup ? std::optional<std::string>("/backups/world-1") : std::nullopt};
            };
        tk::MainWindow& w = open(true, true, std::move(o));
        return w;
    }
    // Leaves go_on true, so a later reset in the same test runs straight through unless the test
    // sets it back to false.
    void let_reset_end() {
        {
            std::lock_guard lock(mu);
            go_on = true;
        }
        cv.notify_all();
    }
    // Asks the engine itself through the bridge instead of reading the window's last snapshot. It
    // needs a running loop, so a held LoopGate must be released first. A snapshot without the key
    // counts as not paused.
    bool paused() { return bridge->call(ops::engine::snapshot()).wait_for(10.0)->value("paused", false); }
    std::mutex mu;
    std::condition_variable cv;
    bool go_on = false;
    bool fail = false;
    LogLines gui{"gui", true};
};

TEST_F(TkNewWorld, RefusalsShowTheCheckText) {
    server.world().remove_player("Streamer");
    server.world().add_player("anna");
    server.world().add_player("bert");
    tk::MainWindow& w = started();
    // The callback agrees to everything, so if the check let this through, a reset would start and
    // resetting would be true.
    w.on_new_world([](int) { return std::pair{true, true}; });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "New World");
    EXPECT_EQ(boxes[0].message,
              "These players are still on the server: anna, bert. Leave the server (disconnect in Minecraft) "
              "first.");
    EXPECT_FALSE(w.resetting);

    // anna and bert are still on the server, yet the next box speaks of TikTok alone: the
    // connection is checked before the players.
    bridge->sim()->set_live(true);
    tk->set_var(w.username, "teststreamer");
    w.on_connect();
    ASSERT_TRUE(pump_until([&] { return SnapView(w.snap()).text("tiktok/state") != "DISCONNECTED"; }));
    boxes.clear();
    w.on_new_world([](int) { return std::pair{true, true}; });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message,
              "TikTok is connected. Click Disconnect first (no viewer interactions during a reset).");
}

// Beside a server that is not the folder's own, New World refuses before its question.
TEST_F(TkNewWorld, AnotherProgramsServerIsRefusedBeforeTheQuestion) {
    tk::MainWindow& w = started();
    struct Case {
        Json server;
        std::string message;
    };
    const std::string other = "Port 25575 is held by another program's server (java, pid 4242)";
    const std::vector<Case> cases{
        {{{"state", "other"}, {"text", other}, {"port", 25575}},
         other + "\n\nNew World changes only the world of this folder's own server."},
    };
    for (const Case& c : cases) {
        boxes.clear();
        // The made-up snapshot holds just the server's state and text; the expected box is that
        // text, an empty line and the sentence about the folder's own server.
        w.set_snap_for_tests(
            std::make_shared<const Json>(Json{{"ready", true}, {"mc", {{"server", c.server}}}}));
        bool asked = false;
        // Declining here keeps a wrongly asked question from also starting a reset.
        w.on_new_world([&asked](int) {
            asked = true;
            return std::pair{false, false};
        });
        EXPECT_FALSE(asked);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].message, c.message);
        EXPECT_FALSE(w.resetting);
    }
}

TEST_F(TkNewWorld, ACheckWithoutAnAnswer) {
    tk::MainWindowOptions o;
    // The short wait keeps the test quick, and its value comes back in the message as "0.2 s".
    o.check_wait_s = 0.2;
    tk::MainWindow& w = started(std::move(o));
    LoopGate gate;
    gate.hold(*bridge);
    w.on_new_world([](int) { return std::pair{true, true}; });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "Could not check the server: no answer within 0.2 s");
}

TEST_F(TkNewWorld, TheQuestionDialog) {
    tk::MainWindow& w = started();
    struct Seen {
        std::string text, pending, pending_color, check, backup;
        bool pending_shown = false;
    } seen;
    // ask_new_world returns only once the dialog is answered, so the reading and the click are put
    // on a timer beforehand and run while the dialog is open. Call this before each ask_new_world.
    auto read_and = [&](const char* button) {
        tk->after(50, [&, button] {
            const std::string f = w.new_world_dialog + ".f";
            seen.text = cget(f + ".text", "-text");
            // The line exists only when gifts are pending, and cget on a missing widget is a Tcl
            // error, so existence is tested first.
            seen.pending_shown = tk->exists(f + ".pending");
            if (seen.pending_shown) {
                seen.pending = cget(f + ".pending", "-text");
                seen.pending_color = cget(f + ".pending", "-foreground");
            }
            seen.check = cget(f + ".backup", "-text");
            seen.backup = tk->get_var(cget(f + ".backup", "-variable"));
            // Fetches the script bound to the window manager's close request and evaluates it,
            // which is what closing the dialog by its title bar would run.
            if (std::string(button) == "close")
                tk->call({"eval", tk->call({"wm", "protocol", w.new_world_dialog, "WM_DELETE_WINDOW"})});
            else
                tk->call({f + ".row." + button, "invoke"});
        });
    };
    read_and("create");
    EXPECT_EQ(w.ask_new_world(3), (std::pair{true, true}));
    // rfind with position 0 is a starts-with test: the wording after "starts fresh: " is left
    // open.
    EXPECT_EQ(seen.text.rfind(
                  "This REPLACES your current streaming world ('world', overworld, Nether and End) with a "
                  "brand-new world with a new random seed.\n\nEverything in it starts fresh: ",
                  0),
              0u)
        << seen.text;
    EXPECT_TRUE(seen.pending_shown);
    EXPECT_EQ(seen.pending,
              "\n3 paid gift action(s) are still waiting to be delivered. They are KEPT and delivered in the "
              "new world "
              "as soon as you join it.");
    EXPECT_EQ(seen.pending_color, "#a86b00");
    EXPECT_EQ(seen.check, "Back up the current world first (recommended)");
    EXPECT_EQ(seen.backup, "1");

    read_and("close");
    EXPECT_FALSE(w.ask_new_world(0).first);
    EXPECT_FALSE(seen.pending_shown);
    read_and("cancel");
    EXPECT_FALSE(w.ask_new_world(0).first);
}

TEST_F(TkNewWorld, AFullNewWorldAndAFailedOne) {
    server.world().remove_player("Streamer");
    tk::MainWindow& w = started();
    // Starts at -1 so that the expected 0 proves the question was asked with no gifts pending.
    int asked = -1;
    w.on_new_world([&](int pending) {
        asked = pending;
        return std::pair{true, true};
    });
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(w.resetting);
    EXPECT_TRUE(paused());
    ASSERT_TRUE(pump_until([&] {
        return cget(w.mc_label, "-text") == "Minecraft: creating a new world... generating the new world...";
    })) << cget(w.mc_label, "-text");
    // Meanwhile a second click does nothing and the close is refused.
    w.on_new_world([](int) -> std::pair<bool, bool> {
        ADD_FAILURE() << "asked again";
        return {false, false};
    });
    // The single box below belongs to this refused close, which also shows that the second click
    // opened none.
    w.on_close(false);
    EXPECT_FALSE(w.closing);
    ASSERT_EQ(boxes.size(), 1u);
    boxes.clear();

    let_reset_end();
    ASSERT_TRUE(pump_until([&] { return !w.resetting; }));
    EXPECT_TRUE(gui.has("INFO New world ready (seed 12345). Join localhost in Minecraft as usual."));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message,
              "Your new world is ready (seed 12345).\n\nOld world backed up in:\n/backups/world-1\n\nJoin "
              "localhost in "
              "Minecraft as usual.");
    EXPECT_FALSE(paused());  // resumed: it was not paused before

    // A failing reset while the streamer had paused: the box, the log line, still paused.
    bridge->call(ops::worlds::set_paused(true)).wait_for(10.0);
    // Shuts the wait again before the second reset starts; left true, it would not hold that reset
    // at all.
    go_on = false;
    fail = true;
    boxes.clear();
    w.on_new_world([](int) { return std::pair{true, false}; });
    let_reset_end();
    ASSERT_TRUE(pump_until([&] { return !w.resetting; }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "The Minecraft server did not stop within 2 minutes; nothing was changed.");
    EXPECT_TRUE(gui.has(
        "ERROR New World failed: The Minecraft server did not stop within 2 minutes; nothing was changed."));
    EXPECT_TRUE(paused());
}

TEST_F(TkNewWorld, AStalledPauseOrWrapUpFreesTheWindow) {
    server.world().remove_player("Streamer");
    tk::MainWindowOptions o;
    o.pause_wait_s = 0.2;
    o.after_wait_s = 0.2;
    tk::MainWindow& w = started(std::move(o));
    {
        // The check answers, then the loop stalls before the pause.
        LoopGate gate;
        // The gate closes inside the question: by then the check has had its answer from the loop,
        // and the pause is the next thing to need one.
        w.on_new_world([&](int) {
            gate.hold(*bridge);
            return std::pair{true, true};
        });
        EXPECT_FALSE(w.resetting);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].message, "Could not pause the app: no answer within 0.2 s");
    }
    EXPECT_TRUE(pump_until([&] { return !paused(); }));  // the late pause was taken back

    boxes.clear();
    // Opened in advance, so the reset passes its wait without help and the stall falls on the
    // wrap-up.
    let_reset_end();
    LoopGate gate;
    w.on_new_world([](int) { return std::pair{true, true}; });
    ASSERT_TRUE(w.resetting);
    gate.hold(*bridge);  // the wrap-up will not be answered in time
    ASSERT_TRUE(pump_until([&] { return !w.resetting; }));
    EXPECT_TRUE(gui.has("ERROR New World: no answer within 0.2 s")) << ::testing::PrintToString(gui.lines());
    // paused() needs an answer from the loop, so the gate has to open before the last check can
    // see the late resume.
    gate.release();
    EXPECT_TRUE(pump_until([&] { return !paused(); }));
}

}  // namespace
}  // namespace ostrel::testing
