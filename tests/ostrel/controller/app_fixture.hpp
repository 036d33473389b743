#pragma once

// The controller against the simulated game server: a real gateway over RCON to MockPaperServer
// with one player online, the shipped configuration in a temporary ROOT, and a loop driven by the
// test on a manual clock. RCON replies come back from the gateway's worker thread, so waits for
// them are bounded in real time (generous for a loaded machine); time inside the program moves
// only when the test advances the clock.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "ostrel/controller/app.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/gifts/gifts.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

inline constexpr const char* PLAYER = "Streamer";

class AppTest : public RootTest {
public:
    void SetUp() override {
        RootTest::SetUp();
        server.start();
        server.world().add_player(PLAYER);
        std::filesystem::copy_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json",
                                   root() / "config.json");
        cfg = load_config(root() / "config.json");
        rcon = std::make_shared<RconClient>("127.0.0.1", server.port(), server.password());
        mc = std::make_unique<Minecraft>(rcon, clock);
    }

    void TearDown() override {
        if (app && started) {
            try {
                run(app->shutdown(false));
            } catch (const std::exception& e) {
                ADD_FAILURE() << "shutdown: " << e.what();
            }
        }
        app.reset();
        mc.reset();
    }

    App& make_app(bool live = false) {
        app = std::make_unique<App>(ctx.get_executor(), cfg, *mc, root() / "state", live, false, clock);
        return *app;
    }

    // The app connected as start() would, without its loops: server set up, player resolved.
    App& connected_app(bool live = false) {
        App& a = make_app(live);
        EXPECT_TRUE(run(mc->try_connect()));
        run(mc->setup());
        run(mc->resolve_player(""));
        return a;
    }

    void start_app() {
        run(app->start());
        started = true;
    }

    template <class T>
    T run(Awaitable<T> task) {
        return run_sync(ctx, std::move(task), 30.0);
    }

    // Runs the loop until `done` holds; fails the test after `timeout_s` real seconds.
    bool until(const std::function<bool()>& done, double timeout_s = 20.0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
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

    // Moves the manual clock on in small steps, letting the loop catch up after each.
    void advance(double seconds) { clock.run_for(ctx, seconds); }

    // Moves the manual clock on step by step until `done` holds, giving the loop and its RCON
    // worker real time after each step: a wait that the loop registers only after an RCON reply
    // (late on a loaded machine) still comes due. Fails the test after `timeout_s` real seconds.
    bool advance_until(const std::function<bool()>& done, double step = 0.1, double timeout_s = 20.0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "condition not reached within " << timeout_s << " s";
                return false;
            }
            clock.run_for(ctx, step);
            ctx.restart();
            ctx.run_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    GiftInput gift(const std::string& name, std::int64_t id, const std::string& from = "anna",
                   std::int64_t count = 1) {
        static int msg = 0;
        std::string msg_id = "m";
        msg_id += std::to_string(++msg);
        std::string user_id = "u-";
        user_id += from;
        return GiftInput{msg_id, user_id, from, id, name, count, true, false, 0};
    }

    std::size_t count_prefix(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& c : server.commands()) {
            if (c.rfind(prefix, 0) == 0) ++n;
        }
        return n;
    }

    bool logged(log::Level level, const std::string& text) const { return cap.contains(level, text); }

    // The controller's own records (logger "app") of one level.
    std::vector<std::string> app_messages(log::Level level) const {
        std::vector<std::string> out;
        for (const auto& r : cap.records()) {
            if (r.name == "app" && r.level == level) out.push_back(r.message());
        }
        return out;
    }

    log::Capture cap;
    boost::asio::io_context ctx;
    ManualClock clock;
    MockPaperServer server;
    Json cfg;
    std::shared_ptr<RconClient> rcon;
    std::unique_ptr<Minecraft> mc;
    std::unique_ptr<App> app;
    bool started = false;
};

}  // namespace ostrel::testing
