#pragma once

// The Horror controller on a loop the test drives, with a manual clock, its own ROOT and
// LOCALAPPDATA, the mode's configuration made by the mode's own package, and the fake game
// (in process, on its own thread) linked over real loopback to the controller's own link.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_game.hpp"
#include "log_lines.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/horror.hpp"
#include "ostrel/horror/app.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/settle.hpp"
#include "place_program.hpp"
#include "server_fixture.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

// The fake game program as built, placed under `as` (its own folder).
inline std::filesystem::path place_fake_game(const std::filesystem::path& as) {
    return place_program(std::filesystem::path(OSTREL_BINARY_DIR) / "tests" / "fake_game" / "fake_game", as);
}

// The controller with its gift sounds recorded ("action:viewer", in order), besides played as usual.
class SoundsHeard : public horror::HorrorApp {
public:
    using HorrorApp::HorrorApp;
    std::vector<std::string> heard;

protected:
    void sound(Job& job) override {
        if (!job.sound_played) heard.push_back(job.action + ":" + job.viewer);
        HorrorApp::sound(job);
        job.sound_played = true;
    }
};

class HorrorTest : public RootTest {
public:
    void SetUp() override {
        RootTest::SetUp();
        appdata = root() / "appdata";
        std::filesystem::create_directories(appdata);
        env = std::make_unique<ScopedEnv>("LOCALAPPDATA", appdata.string());
        std::filesystem::copy_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json",
                                   root() / "config.json");
        cfg = horror::default_config(load_config(root() / "config.json"));
        cfg["horror"]["bridge_port"] = 0;  // a port the system chooses
    }

    void TearDown() override {
        if (app && started) {
            try {
                run(app->shutdown());
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
        game.reset();
        app.reset();
        for (pid_t g : groups) ::kill(-g, SIGKILL);
    }

    std::filesystem::path state_dir() const { return root() / "state" / "horror"; }

    horror::HorrorApp& make_app(horror::HorrorGame* g = nullptr,
                                std::unique_ptr<link::GameBridge> bridge = nullptr, bool live = false) {
        app = std::make_unique<SoundsHeard>(ctx.get_executor(), cfg, state_dir(), live, g, std::move(bridge),
                                            clock);
        return *app;
    }
    horror::HorrorApp& started_app(horror::HorrorGame* g = nullptr) {
        make_app(g);
        run(app->start());
        started = true;
        return *app;
    }

    // The in-process fake game, linked and welcomed.
    FakeGame& link_game(Json script = Json::object()) {
        game = std::make_unique<FakeGame>(std::move(script));
        game->connect(app->bridge().port(), app->bridge().token());
        EXPECT_TRUE(until([&] { return app->bridge().connected() && game->connected(); }));
        return *game;
    }
    // Sends a state and waits until the link has it.
    void play(Json state) {
        game->send_state(state);
        until([&] { return app->bridge().state().value("_seq", -1) == seq_; });
    }
    void phase(const std::string& p, Json more = Json::object()) {
        more["phase"] = p;
        more["_seq"] = ++seq_;
        play(more);
    }

    template <class T>
    T run(Awaitable<T> task) {
        return run_sync(ctx, std::move(task), 60.0);
    }

    // Runs the loop until `done` holds; fails the test after `timeout_s` real seconds.
    bool until(const std::function<bool()>& done, double timeout_s = 30.0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "condition not reached within " << timeout_s << " s";
                return false;
            }
            ctx.restart();
            ctx.run_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Moves the manual clock on in steps, giving the loop real time after each, until `done`.
    bool advance_until(const std::function<bool()>& done, double step = 0.05, double timeout_s = 30.0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "condition not reached within " << timeout_s << " s";
                return false;
            }
            advance(step);
            ctx.restart();
            ctx.run_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // The clock stands while a blocking job of the loop is out on another thread.
    void advance(double seconds) { run_for_settled(ctx, clock, seconds); }

    // The commands the fake game received, as they came.
    std::vector<Json> received() const {
        std::vector<Json> out;
        for (const Json& r : game->commands()) out.push_back(r["cmd"]);
        return out;
    }

    Json run_file_json() const { return parse_json(read_file(state_dir() / "horror_run.json")); }

    log::Capture cap;
    LogLines log{"horror", true};
    boost::asio::io_context ctx;
    ManualClock clock;
    std::filesystem::path appdata;
    std::unique_ptr<ScopedEnv> env;
    Json cfg;
    std::unique_ptr<SoundsHeard> app;
    std::unique_ptr<FakeGame> game;
    bool started = false;
    std::vector<pid_t> groups;
    int seq_ = 0;
};

}  // namespace ostrel::testing
