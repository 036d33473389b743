#pragma once

// A world pool on a real gateway to a simulated streaming server, with a second simulated server
// standing for the generator (its server.properties in ROOT/genserver point at it), in a fresh
// ROOT, on a ManualClock. The pool's controller is a recording double.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "free_port.hpp"
#include "gateway_fixture.hpp"
#include "ostrel/sim/mock_pool.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/world/worldpool.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

class FakePoolHost : public worldpool::PoolHost {
public:
    FakePoolHost(Minecraft& mc, Clock& clock, Executor ex) : mc_(mc), clock_(clock), tasks(std::move(ex), clock) {}
    Minecraft& pool_gateway() override { return mc_; }
    Clock& pool_clock() override { return clock_; }
    TaskHandle pool_spawn(Awaitable<void> task, std::string name) override {
        ++spawned;
        return tasks.spawn(std::move(task), std::move(name));
    }
    bool pool_nuke_running() override { return nuke_running; }
    void pool_clear_end_destroyed() override { end_destroyed = false; }
    bool pool_switching() override { return switching; }
    void pool_set_switching(bool on) override { switching = on; }
    AsyncLock& pool_world_lock() override { return world_lock; }
    void pool_wake_jobs() override { ++wakes; }
    void pool_discard_votes() override {
        ++discards;
        if (on_step) on_step();
    }
    Awaitable<int> pool_remove_mobs() override {
        ++removals;
        if (on_step) on_step();
        co_return 0;
    }
    std::function<void()> on_step;  // called at the vote discard and the mob removal

    bool nuke_running = false;
    bool end_destroyed = false;
    bool switching = false;
    int spawned = 0;
    int wakes = 0;
    int discards = 0;
    int removals = 0;
    AsyncLock world_lock;

private:
    Minecraft& mc_;
    Clock& clock_;

public:
    TaskGroup tasks;
};

class PoolTest : public GatewayTest {
protected:
    void SetUp() override {
        set_root_for_tests(root_.path());
        GatewayTest::SetUp();
        main_dir = root() / "server";
        std::filesystem::create_directories(main_dir);
        gen_dir = root() / "genserver";
        plugin = mock_pool::install_pool_handlers(server);
        gen_plugin = mock_pool::install_pool_handlers(generator, gen_dir);
        generator.start();
        // Ports of the test's own everywhere: a default one may be held by anything on the machine
        // (a streamer's open window of this program holds the generator's).
        write_file(gen_dir / "server.properties",
                   "server-port=" + std::to_string(free_port()) + "\nrcon.port=" + std::to_string(generator.port()) +
                       "\nrcon.password=" + generator.password() + "\n");
        cfg = parse_json(R"({"minecraft": {"server_dir": "server"}, "world_pool": {"enabled": true}})");
        cfg["minecraft"]["rcon_port"] = free_port();
        cfg["world_pool"]["gen_port"] = free_port();
        cfg["world_pool"]["gen_rcon_port"] = free_port();
        host = std::make_unique<FakePoolHost>(*mc, clock, ctx.get_executor());
    }

    void TearDown() override {
        host->tasks.cancel();
        run_sync(ctx, host->tasks.join());
        pool.reset();
        host.reset();
    }

    worldpool::WorldPool& make_pool() {
        pool = std::make_unique<worldpool::WorldPool>(cfg, *host, root() / "state");
        return *pool;
    }

    // Runs the tasks the pool handed to its controller until all have ended.
    void settle() { drive(host->tasks.join()); }

    std::vector<std::string> gen_sent() {
        auto out = generator.commands();
        generator.clear_commands();
        return out;
    }

    const std::filesystem::path& root() const { return root_.path(); }

    TempDir root_;
    MockPaperServer generator;
    std::filesystem::path main_dir;
    std::filesystem::path gen_dir;
    Json cfg;
    std::unique_ptr<FakePoolHost> host;
    std::unique_ptr<worldpool::WorldPool> pool;
    std::shared_ptr<mock_pool::PoolPlugin> plugin;
    std::shared_ptr<mock_pool::PoolPlugin> gen_plugin;
};

// The keys of a JSON object, in its order.
inline std::vector<std::string> keys(const Json& j) {
    std::vector<std::string> out;
    for (const auto& [k, v] : j.items()) out.push_back(k);
    return out;
}

}  // namespace ostrel::testing
