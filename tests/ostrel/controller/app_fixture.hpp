#pragma once

// The controller against the simulated game server (LoopTest: a real gateway over RCON to
// MockPaperServer, a loop on a manual clock) with one player online and the shipped configuration
// in a temporary ROOT.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "free_port.hpp"
#include "loop_fixture.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/gifts/gifts.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::testing {

inline constexpr const char* PLAYER = "Streamer";

class AppTest : public LoopTest {
public:
    void SetUp() override {
        LoopTest::SetUp();
        server.world().add_player(PLAYER);
        std::filesystem::copy_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json",
                                   root() / "config.json");
        cfg = load_config(root() / "config.json");
        // Ports of the test's own instead of the shipped defaults, which anything on the machine
        // may hold (a streamer's open window of this program among them).
        cfg["minecraft"]["rcon_port"] = free_port();
        cfg["world_pool"]["gen_port"] = free_port();
        cfg["world_pool"]["gen_rcon_port"] = free_port();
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
        retired_.clear();
        mc.reset();
    }

    // Makes `made` the test's controller. The one it replaces stays until the test ends: a task it
    // queued on the loop may still run there.
    template <class T>
    T& install_app(std::unique_ptr<T> made) {
        T& out = *made;
        if (app) retired_.push_back(std::move(app));
        app = std::move(made);
        return out;
    }

    App& make_app(bool live = false) {
        return install_app(
            std::make_unique<App>(ctx.get_executor(), cfg, *mc, root() / "state", live, false, clock));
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

    GiftInput gift(const std::string& name, std::int64_t id, const std::string& from = "anna",
                   std::int64_t count = 1) {
        static int msg = 0;
        std::string msg_id = "m";
        msg_id += std::to_string(++msg);
        std::string user_id = "u-";
        user_id += from;
        return GiftInput{msg_id, user_id, from, id, name, count, true, false, 0};
    }

    // Up to three passes of the give queue's job loop, the server back after a pass that left a
    // job queued (a restart's reconnect); a connection problem is the job loop's part. The queue
    // ends empty.
    void give_through_restarts(App& a) {
        for (int k = 0; k < 3 && !a.gifts().give_jobs.empty(); ++k) {
            try {
                run(a.run_give_jobs());
            } catch (const RconError&) {
                // Logged by the job loop; the gifts stay queued.
            }
            if (!a.gifts().give_jobs.empty()) {
                server.set_online(true);
                EXPECT_TRUE(run(mc->try_connect()));
            }
        }
        EXPECT_TRUE(a.gifts().give_jobs.empty());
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

    Json cfg;
    std::unique_ptr<App> app;
    bool started = false;

private:
    std::vector<std::unique_ptr<App>> retired_;
};

}  // namespace ostrel::testing
