#pragma once

// The Playrooms controller on a test loop with a manual clock, its own ROOT, state folder,
// LOCALAPPDATA, Steam folder and game folder (the program, BepInEx/config and the current plugin),
// and the mod played by FakeMod on real loopback. The loop runs on the test's thread inside
// until() and advance(); the mod has a thread of its own, so waits for it are bounded in real time.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "fake_mod.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/playrooms/app.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/settle.hpp"
#include "server_fixture.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

class PlayroomsAppTest : public RootTest {
public:
    void SetUp() override {
        RootTest::SetUp();
        local_.emplace("LOCALAPPDATA", (root() / "local").string());
        profile_.emplace("USERPROFILE", (root() / "profile").string());
        write_file(root() / "games/playrooms_mod/VelmoraPlayrooms.dll", "plugin v2");
        write_file(steam() / "steamapps" / "appmanifest_5037510.acf",
                   "\"AppState\"\n{\n\t\"installdir\"\t\t\"Playrooms\"\n\t\"buildid\"\t\t\"26547504\"\n}\n");
        write_file(game_dir() / "Playrooms.exe", "MZ");
        write_file(game_dir() / "winhttp.dll", "w");
        write_file(game_dir() / "BepInEx/core/BepInEx.Unity.IL2CPP.dll", "b");
        write_file(game_dir() / "BepInEx/plugins/VelmoraPlayrooms/VelmoraPlayrooms.dll", "plugin v2");
        std::filesystem::create_directories(game_dir() / "BepInEx/config");
        const Json survival =
            load_config(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
        cfg = playrooms::default_config(survival);
        cfg["playrooms"]["bridge_port"] = free_ports(2);  // the link takes the next when its own is held
        cfg["actions"]["pr_add_balls"]["n"] = 500;
        cfg["actions"]["pr_remove_balls"]["n"] = 500;
        cfg["gifts"] = Json{{"Rose", "pr_add_balls"},
                            {"Lion", "pr_remove_balls"},
                            {"Heart", "pr_reset"},
                            {"Galaxy", "pr_save"},
                            {"Comet", "pr_instant_reset"}};
    }
    void TearDown() override {
        if (app && started) {
            try {
                run(app->shutdown());
            } catch (const std::exception& e) {
                ADD_FAILURE() << "shutdown: " << e.what();
            }
        }
        mod.reset();
        app.reset();
    }

    std::filesystem::path steam() const { return root() / "Steam"; }
    std::filesystem::path game_dir() const { return steam() / "steamapps/common/Playrooms"; }
    std::filesystem::path state_dir() const { return root() / "state" / "playrooms"; }

    playrooms::SteamPlaces places() {
        playrooms::SteamPlaces p;
        p.steam = {steam()};
        p.processes = [] { return std::vector<platform::ProcessEntry>{}; };
        if (!opener.empty()) p.opener = opener;
        p.opener_wait_s = 0.5;
        return p;
    }

    playrooms::PlayroomsApp& make_app(bool live = true) {
        if (!game) game = std::make_unique<playrooms::PlayroomsGame>(cfg, places(), clock);
        app = std::make_unique<playrooms::PlayroomsApp>(ctx.get_executor(), cfg, state_dir(), live,
                                                        game.get(), nullptr, clock);
        // The tests move the manual clock by minutes while the mod answers in real time: no
        // keep-alive deadline may fall inside such a jump.
        app->bridge().ping_interval_s = 1e6;
        app->bridge().pong_timeout_s = 1e6;
        return *app;
    }
    playrooms::PlayroomsApp& started_app(bool live = true) {
        make_app(live);
        run(app->start());
        started = true;
        return *app;
    }
    // The mod connected, its welcome read and the controller told.
    FakeMod& connect(Json hello = Json{{"version", "1.2"}, {"pid", 4242}, {"build", "26547504"}}) {
        mod = std::make_unique<FakeMod>(app->bridge().port(), app->bridge().token(), std::move(hello));
        until([&] { return app->bridge().connected() && mod->welcomed(); });
        return *mod;
    }
    // The mod connected and reporting `phase` (the controller has seen it).
    FakeMod& playing(const std::string& phase = "playing") {
        if (!mod) connect();
        mod->state({{"phase", phase}, {"remaining", 12345}});
        until([&] { return app->bridge().state().value("phase", "") == phase; });
        return *mod;
    }
    void disconnect() {
        mod->stop();
        until([&] { return mod->ended() && !app->bridge().connected(); });
        mod.reset();
    }

    template <class T>
    T run(Awaitable<T> task) {
        return run_sync(ctx, std::move(task), 30.0);
    }
    // Runs the loop until `done` holds (at most `timeout_s` real seconds).
    bool until(const std::function<bool()>& done, double timeout_s = 20.0) {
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
    // Lets the loop run for a moment of real time (to show that something does NOT happen).
    void settle(double seconds = 0.2) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            ctx.restart();
            ctx.run_for(std::chrono::milliseconds(2));
        }
    }
    // The clock stands while a blocking job of the loop (a look at the game's process) is out.
    void advance(double seconds) { run_for_settled(ctx, clock, seconds); }

    GiftInput gift(const std::string& name, std::int64_t id, const std::string& from = "viewer42") {
        static int msg = 0;
        return GiftInput{"m" + std::to_string(++msg), "u-" + from, from, id, name, 1, true, false, 0};
    }
    // The mode's log lines ("playrooms"), optionally of one level.
    std::vector<std::string> lines(std::optional<log::Level> level = std::nullopt) const {
        std::vector<std::string> out;
        for (const auto& r : cap.records())
            if (r.name == "playrooms" && (!level || r.level == *level)) out.push_back(r.message());
        return out;
    }
    std::size_t count_line(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& l : lines()) n += l == text;
        return n;
    }
    bool logged(log::Level level, const std::string& text) const { return cap.contains(level, text); }

    boost::asio::io_context ctx;
    ManualClock clock;
    log::Capture cap;
    Json cfg;
    std::filesystem::path opener;  // the link opener program; empty: none
    std::unique_ptr<playrooms::PlayroomsGame> game;
    std::unique_ptr<playrooms::PlayroomsApp> app;
    std::unique_ptr<FakeMod> mod;
    bool started = false;

private:
    std::optional<ScopedEnv> local_;
    std::optional<ScopedEnv> profile_;
};

}  // namespace ostrel::testing
