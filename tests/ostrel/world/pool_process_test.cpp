// The pool with the fake `java` as its generator: started by the maintenance loop, a world
// generated there, moved into the streaming folder, and the generator stopped at the shut-down;
// a generator whose jar ends at once, held until the jar changes.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "java_script.hpp"
#include "ostrel/sim/mock_pool.hpp"
#include "plugin_jar.hpp"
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

// How often `text` stands in `file`.
std::size_t count_in(const fs::path& file, const std::string& text) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return 0;
    const std::string all = read_file(file);
    std::size_t n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
    return n;
}

// A generator whose jar ends at once, before any line of a Paper server's start, is started once
// and then held, its words on the pool's line, until the jar changes; one that ends later in its
// start is a server and is started again on the backoff. The loop's passes run on the pool's own
// clock, 2 s apart over 800 s (the backoff would make 7 more starts there), each after the last
// start's process has ended.
TEST_F(PoolProcessTest, AJarThatEndsAtOnceIsStartedOnceUntilItChanges) {
    struct Case {
        const char* name;
        const char* control;     // the stand-in java's behaviour in the generator's folder
        const char* start_line;  // the line each of its starts writes
        bool held;
    };
    const std::vector<Case> cases = {
        {"an installer", R"({"installer": true})", "This is a mod loader installer", true},
        {"a server that fails while loading", R"({"exit_while_starting": true})", "Starting minecraft server",
         false},
    };
    const fs::path main_jar = server_dir / "paper.jar";
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_jar(main_jar);
        fs::last_write_time(main_jar, fs::file_time_type::clock::now() - std::chrono::hours(24));
        boost::asio::io_context ctx;
        ManualClock clock;
        auto mc =
            std::make_unique<Minecraft>(std::make_shared<RconClient>("127.0.0.1", free_port(), "unused"));
        FakePoolHost host(*mc, clock, ctx.get_executor());
        cfg["world_pool"]["enabled"] = true;
        cfg["world_pool"]["gen_dir"] = "gen_" + std::to_string(index++);
        worldpool::WorldPool pool(cfg, host, root() / "state");
        pool.gen.java_places = no_places();
        write_file(pool.gen.dir / "fake_java.json", c.control);
        const fs::path log = pool.gen.log_file();

        // As the loop's start: set up, started, its start counted.
        pool.gen.ensure_setup();
        pool.gen.start();
        pool._gen_backoff.started(clock.monotonic());
        const auto passes = [&](int n) {
            for (int i = 0; i < n; ++i) {
                ASSERT_TRUE(pool.gen.proc);
                track(pool.gen.proc);
                ASSERT_TRUE(wait_until([&] { return !pool.gen.proc->poll(); }));
                run_sync(ctx, pool._gen_online());
                clock.advance(pool.pass_interval_s);
            }
        };
        passes(400);
        const Json line = pool.summary();
        if (!c.held) {
            EXPECT_GE(count_in(log, c.start_line), 6u);
            EXPECT_FALSE(line["held"].get<bool>());
            EXPECT_EQ(line["error"].get<std::string>().find("ended at once"), std::string::npos)
                << line.dump();
            continue;
        }
        EXPECT_EQ(count_in(log, c.start_line), 1u);
        EXPECT_EQ(line["status"], "generator held until paper.jar changes");
        EXPECT_TRUE(line["held"].get<bool>());
        EXPECT_EQ(
            line["error"],
            "server/paper.jar ended at once and may not be a Paper server (it wrote \u201cThis is a mod "
            "loader installer. Run it with --help to see its options.\u201d). Put a Paper server's jar "
            "there. The background world generator waits until the jar changes.");

        // The streamer puts another jar in place: one start, with the generator's copy following it,
        // and the hold again after its end at once.
        make_jar(main_jar, {{"META-INF/MANIFEST.MF",
                             "Manifest-Version: 1.0\nMain-Class: io.papermc.paperclip.Main\n"}});
        passes(1);
        EXPECT_TRUE(wait_until([&] { return count_in(log, c.start_line) == 2; }));
        EXPECT_EQ(worldpool::stamp_of(pool.gen.dir / "paper.jar"), worldpool::stamp_of(main_jar));
        passes(100);
        EXPECT_EQ(count_in(log, c.start_line), 2u);
        EXPECT_TRUE(pool.summary()["held"].get<bool>());
        host.tasks.cancel();
        run_sync(ctx, host.tasks.join());
    }
}

}  // namespace
}  // namespace ostrel::testing
