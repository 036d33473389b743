// The pool with the fake `java` as its generator: started by the maintenance loop, a world
// generated there, moved into the streaming folder, and the generator stopped at the shut-down.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <memory>

#include "ostrel/sim/mock_pool.hpp"
#include "pool_fixture.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

class PoolProcessTest : public ServerTest {};

TEST_F(PoolProcessTest, TheFakeJavaGeneratesAWorld) {
    MockPaperServer main;
    mock_pool::install_pool_handlers(main);
    main.start().world().add_player("Streamer");
    auto mc = std::make_unique<Minecraft>(std::make_shared<RconClient>("127.0.0.1", main.port(), main.password()));
    boost::asio::io_context ctx;
    {
        FakePoolHost host(*mc, default_clock(), ctx.get_executor());
        cfg["world_pool"]["enabled"] = true;
        cfg["world_pool"]["ready_target"] = 1;
        worldpool::WorldPool pool(cfg, host, root() / "state");
        pool.gen.java_places = no_places();
        pool.gen.stop_interval_s = 0.05;
        pool.free_gb = [](const fs::path&) { return 100.0; };
        pool.pass_interval_s = 0.05;
        ASSERT_TRUE(run_sync(ctx, mc->try_connect()));
        host.pool_spawn(pool.run(), "world_pool");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pool.status != "1 world(s) ready" && std::chrono::steady_clock::now() < end) {
            ctx.restart();
            ctx.run_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(pool.status, "1 world(s) ready") << pool.error;
        ASSERT_TRUE(pool.gen.proc);
        track(pool.gen.proc);
        const std::string name = pool.ready().at(0);
        for (const auto& f : worldpool::WorldPool::_folders(server_dir, name)) {
            EXPECT_TRUE(fs::exists(f / "level.dat"));
            EXPECT_FALSE(fs::exists(f / "session.lock"));
        }
        EXPECT_TRUE(pool.error.empty()) << pool.error;

        run_sync(ctx, pool.shutdown(), 30.0);
        EXPECT_FALSE(pool.gen.running());
        host.tasks.cancel();
        run_sync(ctx, host.tasks.join());
    }
}

}  // namespace
}  // namespace ostrel::testing
