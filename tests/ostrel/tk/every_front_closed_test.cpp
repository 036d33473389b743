// Every front a streamer starts, each from its own entry as a process (the Qt window offscreen, the
// Tk window under the virtual display, the console's "run", restore-world), closed by a TERM while
// its settle waits: for another program that holds the folder's change lock, or for the folder's
// own server that ignores its stop while a cut restore waits to be finished. Each says what it
// stopped waiting for and that nothing was changed, ends long before the wait's two minutes, and
// nothing of the worlds moved.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lock_holder.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/world/world_change.hpp"
#include "place_program.hpp"
#include "plugin_jar.hpp"
#include "program.hpp"
#include "server_fixture.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

enum class Holds { ChangeLock, ServerIgnoringStop };

struct Front {
    std::string what;
    std::string program;            // the built binary
    std::vector<std::string> args;  // its entry
    int code;                       // its exit after the TERM
    std::string ignoring_marker;    // its line once the stop was asked of the server that ignores it
};

// A restore cut after the old world moved out, the backup's copies whole beside it.
void cut_restore(const fs::path& dir) {
    const std::string keep = "world_2026-12-18_10-00-00_before_restore";
    for (const char* s : {"", "_nether", "_the_end"}) {
        const std::string n = std::string("world") + s;
        fs::create_directories(dir / keep);
        fs::rename(dir / n, dir / keep / n);
        write_file(dir / (n + ".part") / "level.dat", "backup" + std::string(s));
    }
    write_file(dir / world::CHANGE_RECORD,
               R"({"backup": "/b", "keep": ")" + keep +
                   R"(", "out": ["world", "world_nether", "world_the_end"], "in": ["world", "world_nether", "world_the_end"]})");
}

TEST(EveryFront, ClosedWhileItsSettleWaitsSaysItStoppedWaitingAndMovesNothing) {
    if (const char* display = std::getenv("DISPLAY"); !display || !*display) GTEST_SKIP() << "no X display";
    ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    ScopedEnv no_intro("VELMORA_NO_INTRO", "1");
    ScopedEnv boxes("VELMORA_TK_PRINT_BOXES", "1");
    const std::string asked = "Asked the server in server/ to stop (it saves the world first)";
    const std::vector<Front> fronts{
        {"the Qt window", "OSTREL", {"--simulate"}, 0, asked},
        {"the Tk window", "ostrel-cli", {"gui", "--simulate"}, 0, asked},
        {"the console", "OSTREL", {"run"}, 0, asked},
        {"restore-world", "OSTREL", {"restore-world", "--backup", "world_2026-01-02_03-04-05"}, 1,
         "saving the world and stopping the Minecraft server (process "},
    };
    for (const Front& front : fronts) {
        for (const Holds holds : {Holds::ChangeLock, Holds::ServerIgnoringStop}) {
            SCOPED_TRACE(front.what + (holds == Holds::ChangeLock ? ", another program holds the change lock"
                                                                   : ", the folder's server ignores its stop"));
            Program p(unanswered_rcon_config(), fs::path(OSTREL_BINARY_DIR) / front.program);
            const fs::path dir = p.root() / "server";
            const int rcon_port = free_port();
            const std::string password = "pw" + std::to_string(free_port());
            place_program(fake_java_binary(), p.root() / "runtime" / "java21" / "bin" / "java");
            server_jar(dir / "paper.jar");
            write_file(dir / "eula.txt", "eula=true\n");
            write_file(dir / "server.properties", "server-port=" + std::to_string(free_port()) +
                                                      "\nenable-rcon=true\nrcon.port=" + std::to_string(rcon_port) +
                                                      "\nrcon.password=" + password + "\nlevel-name=world\n");
            for (const char* s : {"", "_nether", "_the_end"})
                write_file(dir / (std::string("world") + s) / "level.dat", std::string("in place") + s);
            write_file(p.root() / "backups" / "server" / "world_2026-01-02_03-04-05" / "world" / "level.dat", "backup");

            std::optional<LockHolder> other;
            std::optional<server_proc::PaperServer> running;
            std::string marker, words;
            if (holds == Holds::ChangeLock) {
                other.emplace(dir / world::CHANGE_LOCK);
                const std::string held = "in another program (process " + std::to_string(other->pid()) + ")";
                marker = "Waiting for the world change of " + dir.string() + " " + held + " to end";
                words = "Stopped waiting for the world change of " + dir.string() + " " + held +
                        ": the program is closing. Nothing was changed.";
            } else {
                write_file(dir / "fake_java_next.json", R"({"ignore_stop": true})");
                Json cfg = Json::object();
                cfg["minecraft"] = Json::object({{"server_dir", dir.string()}});
                running.emplace(cfg);
                running->java_search = [] { return std::optional<std::string>(fake_java_binary().string()); };
                running->start();
                ASSERT_TRUE(running->proc());
                ASSERT_TRUE(wait_until([&] { return server_proc::port_open(rcon_port); }, START_S));
                const std::string pid = std::to_string(running->proc()->pid());
                cut_restore(dir);
                marker = front.ignoring_marker;
                words = "Stopped waiting for the folder's own server (process " + pid + ") in " + dir.string() +
                        " to stop: the program is closing. Nothing was changed";
            }
            const auto worlds = files_under(dir, TreeEntries::all);
            const auto said = [&] { return p.out() + p.err() + p.log("app.log") + p.log("restore-world.log"); };
            const auto unchanged = [&] {
                auto now = files_under(dir, TreeEntries::all);
                // The servers' own files: their logs and the fake's record of what it was sent.
                std::erase_if(now, [](const auto& e) { return !e.first.starts_with("world") && e.first != world::CHANGE_RECORD; });
                auto then = worlds;
                std::erase_if(then, [](const auto& e) { return !e.first.starts_with("world") && e.first != world::CHANGE_RECORD; });
                return now == then;
            };

            p.start(front.args);
            ASSERT_TRUE(wait_until([&] { return said().find(marker) != std::string::npos; }, START_S)) << said();
            const auto signalled = std::chrono::steady_clock::now();
            p.signal(SIGTERM);
            const std::optional<int> code = p.wait_exit();
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
            EXPECT_EQ(code, std::optional<int>(front.code)) << said();
            EXPECT_LT(took, 10.0);  // against the wait's two minutes: the close ended it
            EXPECT_NE(said().find(words), std::string::npos) << said();
            EXPECT_TRUE(unchanged());
            if (running) {
                EXPECT_TRUE(running->running());
                running->kill();
            }
            kill_servers_under(p.root());
        }
    }
}

}  // namespace
}  // namespace ostrel::testing
