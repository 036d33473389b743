#pragma once

// The Tk tests' fixtures. TkTest: one Tk session per test (skipped without a display), message
// boxes answered by a script and recorded, Tk's background error reports recorded, and a pump that
// runs Tk's events until a condition holds. TkWindowTest adds the engine (EngineHarness: the
// MockPaperServer and the shipped configuration in the test's own folder) and the control window.

#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_harness.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/tk/control_window.hpp"
#include "ostrel/tk/tk.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

// Holds the controller loop until released. The held job keeps the gate's state alive, so the
// gate may go before the loop has woken up.
struct LoopGate {
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        bool open = false;
    };
    void hold(Backend& b) {
        b.post([s = state] {
            std::unique_lock lock(s->mu);
            s->cv.wait(lock, [&] { return s->open; });
        });
    }
    void release() {
        {
            std::lock_guard lock(state->mu);
            state->open = true;
        }
        state->cv.notify_all();
    }
    ~LoopGate() { release(); }
    std::shared_ptr<State> state = std::make_shared<State>();
};

class TkTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no X display";
        tk::set_box_answerer([this](const tk::Box& box) {
            boxes.push_back(box);
            if (answers.empty()) return box.default_answer.empty() ? std::string("ok") : box.default_answer;
            std::string a = answers.front();
            answers.pop_front();
            return a;
        });
        tk = std::make_unique<tk::Session>();
        tk->call({"interp", "bgerror", "", tk->command([this](const std::vector<std::string>& args) {
                      bg_errors.push_back(args.empty() ? std::string() : args[0]);
                  })});
    }
    void TearDown() override {
        tk.reset();
        tk::set_box_answerer({});
    }

    // Runs Tk's events until `done` or `bound_s` real seconds; true when done.
    bool pump_until(const std::function<bool()>& done, double bound_s = 20.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(bound_s);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            while (Tcl_DoOneEvent(TCL_DONT_WAIT)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::string cget(const std::string& path, const char* option) { return tk->call({path, "cget", option}); }

    // Every control under `top` (buttons, entries, boxes, check buttons, the log pane), walked down
    // the widget tree in the window's order.
    std::vector<std::string> controls(const std::string& top = ".") {
        static const std::vector<std::string> kinds{"TButton", "TEntry",  "TCombobox",   "TCheckbutton",
                                                    "Button",  "Entry",   "Text",        "TSpinbox",
                                                    "TRadiobutton", "Treeview", "Listbox"};
        std::vector<std::string> out;
        for (const std::string& c : tk->call_list({"winfo", "children", top})) {
            if (tk->call({"winfo", "toplevel", c}) != tk->call({"winfo", "toplevel", top})) continue;
            const std::string kind = tk->call({"winfo", "class", c});
            if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) out.push_back(c);
            for (std::string& d : controls(c)) out.push_back(std::move(d));
        }
        return out;
    }
    // Where each control of `top` lies on the screen (and the window's own size), once the wraps
    // followed the labels' new widths.
    std::vector<std::string> places(const std::string& top = ".") {
        for (int i = 0; i < 3; ++i) tk->update();
        std::vector<std::string> out{"size " + tk->call({"winfo", "width", top}) + "x" +
                                     tk->call({"winfo", "height", top})};
        for (const std::string& c : controls(top))
            out.push_back(c + " " + tk->call({"winfo", "rootx", c}) + "," + tk->call({"winfo", "rooty", c}));
        return out;
    }

    std::unique_ptr<tk::Session> tk;
    std::vector<tk::Box> boxes;
    std::deque<std::string> answers;
    std::vector<std::string> bg_errors;
};

class TkWindowTest : public TkTest, protected EngineHarness {
protected:
    void SetUp() override {
        TkTest::SetUp();
        if (IsSkipped()) return;
        engine_set_up(dir_.path());
    }
    void TearDown() override {
        win.reset();
        engine_tear_down();
        TkTest::TearDown();
    }

    // The run starts game servers (no --no-server); the folder's server is the simulated one.
    bool start_server = false;
    // The bridge (not started unless `start`) and the window over it.
    tk::MainWindow& open(bool simulate = true, bool start = false, tk::MainWindowOptions o = {}) {
        BackendOptions bo;
        bo.simulate = simulate;
        bo.start_server = start_server;
        bo.state_dir = dir_.path() / "state";
        bo.catalog_dir = dir_.path() / "state";
        make_bridge(bo);
        win = std::make_unique<tk::MainWindow>(*tk, *bridge, std::move(o));
        if (start) {
            bridge->start();
            EXPECT_TRUE(bridge->wait_ready(60.0)) << "the start-up did not end";
        }
        return *win;
    }

    const std::filesystem::path& dir() const { return dir_.path(); }

    std::unique_ptr<tk::MainWindow> win;

private:
    TempDir dir_;
};

}  // namespace ostrel::testing
