// The sweep of the Tk control window: in every state the window can be in, every control of it
// (found by walking the widget tree) is pressed, and each press must show something a streamer
// sees, while no control of the window moves.
//
// What counts as an answer: a message box; a new line in the window's Activity pane; a changed
// status line (any label of the window; the pressed control's own caption does not count); a new
// window (a dialog is read and closed through its own close, a window like Gift Settings closed
// after the press). A disabled control needs none: it reads as disabled (see the contrast test) and
// pressing it does nothing. A typing field or the Activity pane is no press and is only checked for
// moves. A move: any control of the window (the pressed one included) at another place on the
// screen (winfo rootx/rooty), or the window at another size, once the press was answered.

#include <iostream>
#include <sstream>
#include <nlohmann/json.hpp>

#include "ostrel/sim/mock_server.hpp"
#include "tk_fixture.hpp"

namespace ostrel::testing {
namespace {

class TkSweep : public TkWindowTest {
protected:
    struct Seen {
        std::size_t boxes = 0;
        std::string log;
        std::vector<std::string> labels, windows;
    };
    std::vector<std::string> labels_of(const std::string& top) {
        std::vector<std::string> out;
        for (const std::string& c : tk->call_list({"winfo", "children", top})) {
            if (tk->call({"winfo", "class", c}) == "TLabel" || tk->call({"winfo", "class", c}) == "Label")
                out.push_back(c + "=" + tk->full_text(c));
            for (std::string& d : labels_of(c)) out.push_back(std::move(d));
        }
        return out;
    }
    std::vector<std::string> windows() {
        std::vector<std::string> out;
        for (const std::string& c : tk->call_list({"winfo", "children", "."}))
            if (tk->call({"winfo", "class", c}) == "Toplevel" && c != ".ostrel_tip") out.push_back(c);
        return out;
    }
    Seen seen(tk::MainWindow& w) {
        return {boxes.size(), tk->call({w.log, "get", "1.0", "end"}), labels_of("."), windows()};
    }
    // What the press showed since `before` (empty: nothing).
    std::string answer(tk::MainWindow& w, const Seen& before, const std::vector<std::string>& dialogs) {
        if (boxes.size() > before.boxes)
            return "box \"" + boxes.back().title + "\": " + boxes.back().message.substr(0, 70);
        if (!dialogs.empty()) return "window \"" + dialogs.front() + "\"";
        const Seen now = seen(w);
        for (const std::string& top : now.windows)
            if (std::find(before.windows.begin(), before.windows.end(), top) == before.windows.end())
                return "window \"" + tk->call({"wm", "title", top}) + "\"";
        // The new lines of the Activity pane, but for the heartbeat's STATUS line.
        std::istringstream added(now.log.substr(std::min(before.log.size() - 1, now.log.size())));
        for (std::string line; std::getline(added, line);)
            if (!line.empty() && line.find("  STATUS ") == std::string::npos) return "log \"" + line.substr(0, 70) + "\"";
        for (std::size_t i = 0; i < now.labels.size() && i < before.labels.size(); ++i)
            if (now.labels[i] != before.labels[i])
                return "line \"" + now.labels[i].substr(now.labels[i].find('=') + 1, 60) + "\"";
        return {};
    }

    std::size_t count(tk::MainWindow& w, const std::string& word) {
        w._drain_log();
        const std::string log = tk->call({w.log, "get", "1.0", "end"});
        std::size_t n = 0;
        for (std::size_t at = log.find(word); at != std::string::npos; at = log.find(word, at + 1)) ++n;
        return n;
    }

    // Presses every control of `w` and checks each answer and that nothing moved.
    void sweep(tk::MainWindow& w, const std::string& state) {
        for (int i = 0; i < 3; ++i) tk->update();
        table.push_back(state + " | (shows) | " + tk->full_text(w.tt_label) + " / " + tk->full_text(w.mc_label));
        // Controls that change the state come last, so the others meet the state as it was made.
        const auto by_caption = [&](const char* text) {
            for (const std::string& c : controls("."))
                if (tk->call({"winfo", "class", c}) == "TButton" && cget(c, "-text") == text) return c;
            return std::string();
        };
        const std::vector<std::string> last{by_caption("End LIVE"), by_caption("Drop connection"),
                                            w.disconnect_btn, w.connect_btn, w.sim_live_btn};
        std::vector<std::string> order;
        for (const std::string& c : controls("."))
            if (std::find(last.begin(), last.end(), c) == last.end()) order.push_back(c);
        for (const std::string& c : last)
            if (!c.empty()) order.push_back(c);
        for (const std::string& c : order) {
            const std::string kind = tk->call({"winfo", "class", c});
            const std::string caption =
                kind == "TButton" || kind == "TCheckbutton" ? cget(c, "-text") : kind;
            SCOPED_TRACE(state + " / " + caption);
            const auto before_places = places();
            std::string got;
            if (kind != "TButton" && kind != "TCheckbutton") {
                got = "(no press: a field)";
            } else if (cget(c, "-state") == "disabled") {
                tk->call({c, "invoke"});
                got = "(disabled)";
            } else {
                const Seen before = seen(w);
                std::vector<std::string> dialogs;
                // A modal dialog waits inside the press: read it and close it through its own close.
                const std::string watch = tk->after(100, [&] {
                    for (const std::string& top : windows())
                        if (std::find(before.windows.begin(), before.windows.end(), top) == before.windows.end() &&
                            tk->call({"grab", "current"}) == top) {
                            dialogs.push_back(tk->call({"wm", "title", top}));
                            tk->call({"eval", tk->call({"wm", "protocol", top, "WM_DELETE_WINDOW"})});
                        }
                });
                tk->call({c, "invoke"});
                pump_until([&] { return !answer(w, before, dialogs).empty(); }, 10.0);
                got = answer(w, before, dialogs);
                try {
                    tk->after_cancel(watch);
                } catch (const tk::TclError&) {
                }
                EXPECT_FALSE(got.empty()) << "the press showed nothing";
                // A window it opened is closed as the streamer would.
                for (const std::string& top : windows())
                    if (std::find(before.windows.begin(), before.windows.end(), top) == before.windows.end())
                        tk->call({"eval", tk->call({"wm", "protocol", top, "WM_DELETE_WINDOW"})});
                if (c == w.pause_btn && got.rfind("log", 0) == 0) {
                    // Back to the state the sweep is in, its log line shown before the next press.
                    const std::string undo = caption.rfind("Pause", 0) == 0 ? "RESUMED" : "PAUSED";
                    const std::size_t lines = count(w, undo);
                    tk->call({c, "invoke"});
                    pump_until([&] { return count(w, undo) > lines; }, 10.0);
                }
                // The lines the press logs on the Tk thread show now, not as the next press's answer.
                w._drain_log();
            }
            EXPECT_EQ(places(), before_places) << "a control moved";
            table.push_back(state + " | " + caption + " | " + got);
        }
    }
    // The snapshot shows on the window, once the start-up ended.
    void settle(tk::MainWindow& w, const std::function<bool()>& shown) {
        ASSERT_TRUE(pump_until(shown, 30.0)) << cget(w.mc_label, "-text") << " | " << cget(w.tt_label, "-text");
    }
    void TearDown() override {
        for (const std::string& row : table) std::cout << "[sweep] " << row << "\n";
        TkWindowTest::TearDown();
    }
    std::vector<std::string> table;
    // The one player on the server, by a name from outside.
    void player(const std::string& name) {
        server.world().add_player(name);
        server.world().remove_player("Streamer");
    }
    // The window over a started bridge, its Minecraft line past "checking..." (and `shown`).
    tk::MainWindow& started(const std::function<bool(const std::string& mc_line)>& shown = {}) {
        tk::MainWindow& w = open(true, true);
        settle(w, [&] {
            const std::string line = cget(w.mc_label, "-text");
            return line != "Minecraft: checking..." && (!shown || shown(line));
        });
        return w;
    }
    // Everything of the last window gone, for the next one in the same test.
    void fresh() {
        win.reset();
        engine_tear_down();
        bridge = nullptr;
        tk = std::make_unique<tk::Session>();
    }
    static bool ready(const std::string& line) { return line.rfind("Minecraft: Ready", 0) == 0; }
};

TEST_F(TkSweep, StartUpRunning) {
    tk::MainWindow& w = open(true);
    sweep(w, "start-up running");
}

TEST_F(TkSweep, FailedStart) {
    cfg["minecraft"]["rcon_password"] = "";
    tk::MainWindow& w = started([](const std::string& line) { return line.rfind("Error: ", 0) == 0; });
    sweep(w, "failed start");
}

// Minecraft names have 3 to 16 characters: a longer one is no player the game shows.
TEST_F(TkSweep, ReadyNotConnected) {
    for (const std::string& name : {std::string("Streamer10"), std::string(45, 'n'), std::string(120, 'q')}) {
        player(name);
        sweep(started(ready), "ready, TikTok not connected (player of " + std::to_string(name.size()) + ")");
        server.world().remove_player(name);
        fresh();
        server.world().add_player("Streamer");
    }
}

TEST_F(TkSweep, Connected) {
    cfg["tiktok"]["username"] = "";  // the simulated streamer is then "teststreamer"
    player("Streamer_16chars");
    tk::MainWindow& w = started(ready);
    tk->call({w.sim_live_btn, "invoke"});
    tk->set_var(w.username, "teststreamer");
    w.on_connect();
    settle(w, [&] { return cget(w.tt_label, "-text").rfind("TikTok: Connected", 0) == 0; });
    sweep(w, "connected (player of 16)");
}

TEST_F(TkSweep, Paused) {
    player("Streamer10");
    tk::MainWindow& w = started(ready);
    w.on_pause();
    settle(w, [&] { return cget(w.pause_btn, "-text") == "Resume spawning and gifts"; });
    sweep(w, "paused (player of 10)");
}

// The line names the server's folder: folders 10 to 120 characters deeper than the test's own.
TEST_F(TkSweep, AForeignServerOnThePorts) {
    server.as_other_program();
    start_server = true;
    for (const std::size_t n : {10u, 60u, 120u}) {
        std::filesystem::path deep = dir();
        for (std::size_t left = n; left > 0; left -= std::min<std::size_t>(left, 30))
            deep /= std::string(std::min<std::size_t>(left, 30) - 1, 'f') + "d";
        own_folder(deep);  // the folder's ports, which another program's server holds
        sweep(started(), "a foreign server on the ports (folder +" + std::to_string(n) + ")");
        fresh();
    }
}

TEST_F(TkSweep, NoServerAndNoneAnswering) {
    tk::MainWindow& w = open(true, true);
    server.stop();
    settle(w, [&] {
        const std::string line = cget(w.mc_label, "-text");
        return line.find("Ready") == std::string::npos && line != "Minecraft: checking...";
    });
    sweep(w, "--no-server, no server answering");
}

}  // namespace
}  // namespace ostrel::testing
