#pragma once

// A MobManager on a real gateway against the simulated Paper server, with a manual clock.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/server/minecraft.hpp"
#include "ostrel/mobs/mobmanager.hpp"
#include "ostrel/sim/mock_mobs.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

// 22:15:00 UTC on 14 November 2023; the tests run with TZ=UTC.
inline constexpr double WALL_START = 1'700'000'100.0;

inline Json base_config() {
    return Json::parse(R"({
      "mobs": {"chat_allowed": ["zombie", "pig"], "max_active": 3, "lifetime_s": 60, "cleanup_mode": "void",
               "spawn_radius_min": 4, "spawn_radius_max": 8},
      "bosses": {"max_total": 3, "max_per_type": {"wither": 2}, "lifetime_s": 300, "min_interval_s": 2.0},
      "performance": {"enabled": true, "check_interval_s": 2, "pause_mspt": 50, "pause_tps": 15,
                      "resume_mspt": 40, "resume_tps": 18, "resume_after_s": 10}
    })");
}

// Each test has its own ROOT: the manager's texts look for the program's plugin file there.
class ManagerTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        server.start();
        server.world().add_player("Streamer");
        sync_plugin_clock();
        rcon = std::make_shared<RconClient>("127.0.0.1", server.port(), server.password());
        mc = std::make_unique<Minecraft>(rcon, clock);
        mobs = std::make_unique<MobManager>(*mc, cfg, clock);
        // As the controller does once connected: the birth-time objective exists from here on.
        run(mc->setup());
        server.clear_commands();
        cap.clear();
    }

    template <class T>
    T run(Awaitable<T> task) {
        return run_sync(ctx, std::move(task), 30.0);
    }

    // Both clocks move; the plugin's clock follows the wall clock.
    void advance(double seconds) {
        clock.advance(seconds);
        sync_plugin_clock();
    }
    void sync_plugin_clock() {
        const double now = clock.wall();
        server.world().with([&](MockWorldState& w) { w.mob_records.now = now; });
    }

    std::optional<MockEntity> entity(const std::string& tag) {
        for (auto& e : server.world().entities())
            if (e.tags.contains(tag)) return e;
        return std::nullopt;
    }
    std::size_t entities_tagged(const std::string& tag) {
        std::size_t n = 0;
        for (auto& e : server.world().entities()) n += e.tags.contains(tag);
        return n;
    }
    // Commands received since the last call.
    std::vector<std::string> take_commands() {
        auto out = server.commands();
        server.clear_commands();
        return out;
    }
    std::vector<std::string> messages(log::Level level) { return cap.messages(level); }

    std::string sid() const { return mobs->sid(); }
    std::string uid(int n) const { return "ttlive_" + mobs->sid() + "_" + std::to_string(n); }

    log::Capture cap;
    Json cfg = base_config();
    MockPaperServer server;
    boost::asio::io_context ctx;
    ManualClock clock{1000.0, WALL_START};
    std::shared_ptr<RconClient> rcon;
    std::unique_ptr<Minecraft> mc;
    std::unique_ptr<MobManager> mobs;
};

}  // namespace ostrel::testing
