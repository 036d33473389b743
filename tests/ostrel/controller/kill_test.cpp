// A delivery killed at many points: after a reply reached the program, in the middle of a journal
// line, around a rewrite of the queue file. The program is a child process (this test program
// started again on a hidden test) that delivers against the parent's simulated server; after each
// kill a restore and a finished delivery must have given every item once, except at most the one
// command that was on the wire at each kill.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "app_fixture.hpp"
#include "ostrel/gifts/queue_files.hpp"
#include "ostrel/util/paths.hpp"

extern char** environ;

namespace ostrel::testing {
namespace {

constexpr int JOBS = 50;
constexpr int ITEMS_PER_JOB = 4;  // items are stone of counts 1..200: the count names the item

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// ---- the child ----------------------------------------------------------------------------------

detail::QueueWriteStage kill_stage;
int kill_at = 0;      // the n-th time the stage comes, the child ends itself (0: never)
int fallback_at = 0;  // ends itself at this journal line in any case, so every child dies
int stage_seen = 0, lines_seen = 0;

void kill_hook(detail::QueueWriteStage stage) {
    if (stage == kill_stage && ++stage_seen == kill_at) ::raise(SIGKILL);
    if (stage == detail::QueueWriteStage::journal_line && ++lines_seen == fallback_at) ::raise(SIGKILL);
}

TEST(KillChild, DISABLED_DeliverUntilKilled) {
    const std::filesystem::path root = env("OSTREL_KILL_ROOT");
    if (root.empty()) GTEST_SKIP();
    set_root_for_tests(root);
    kill_stage = static_cast<detail::QueueWriteStage>(std::atoi(env("OSTREL_KILL_STAGE")));
    kill_at = std::atoi(env("OSTREL_KILL_AT"));
    fallback_at = std::atoi(env("OSTREL_KILL_FALLBACK"));
    detail::queue_write_hook = kill_hook;

    boost::asio::io_context ctx;
    ManualClock clock;
    Json cfg = load_config(root / "config.json");
    auto rcon = std::make_shared<RconClient>("127.0.0.1", std::atoi(env("OSTREL_KILL_PORT")),
                                             env("OSTREL_KILL_PASSWORD"));
    Minecraft mc(rcon, clock);
    auto run = [&]<class T>(Awaitable<T> task) { return run_sync(ctx, std::move(task), 30.0); };
    App app(ctx.get_executor(), cfg, mc, root / "state", false, false, clock);
    ASSERT_TRUE(run(mc.try_connect()));
    run(mc.setup());
    run(mc.resolve_player(""));
    while (!app.gifts().give_jobs.empty()) run(app.run_give_jobs());
    std::_Exit(0);  // what a kill leaves: no shut-down write
}

// ---- the parent ---------------------------------------------------------------------------------

class KillTest : public AppTest {
protected:
    // Starts the child; it inherits nothing but its settings.
    pid_t spawn(int stage, int at, int fallback) {
        std::vector<std::string> vars = {
            "OSTREL_KILL_ROOT=" + root().string(),       "OSTREL_KILL_PORT=" + std::to_string(server.port()),
            "OSTREL_KILL_PASSWORD=" + server.password(), "OSTREL_KILL_STAGE=" + std::to_string(stage),
            "OSTREL_KILL_AT=" + std::to_string(at),      "OSTREL_KILL_FALLBACK=" + std::to_string(fallback),
        };
        for (char** e = environ; *e; ++e) vars.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=KillChild.DISABLED_DeliverUntilKilled";
        std::string disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0);
        return pid;
    }

    // Gives seen by the server so far.
    std::size_t gives() const { return count_prefix("give Streamer "); }

    // Waits for the child to end (bounded); kills it when `kill_after_gives` gives have gone out.
    // True when it died of SIGKILL.
    bool wait_child(pid_t pid, std::size_t kill_after_gives) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (kill_after_gives != 0 && gives() >= kill_after_gives) {
                ::kill(pid, SIGKILL);
                kill_after_gives = 0;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "the child did not end";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
};

TEST_F(KillTest, KilledAtFiftyPointsEachItemIsGivenOnceButTheOneOnTheWire) {
    {
        GiftProcessor queue(cfg, root() / "state", clock, nullptr);
        for (int j = 0; j < JOBS; ++j) {
            Json items = Json::array();
            for (int i = 1; i <= ITEMS_PER_JOB; ++i)
                items.push_back({{"item", "stone"}, {"count", j * ITEMS_PER_JOB + i}});
            Json settings = {{"type", "give"}, {"items", items}};
            queue.make_jobs({{"stone_" + std::to_string(j), std::make_shared<const Json>(settings)}}, "anna",
                            "Rose");
        }
        queue.save();
    }
    server.clear_commands();

    using Stage = detail::QueueWriteStage;
    int kills = 0;
    for (int point = 0; point < 50; ++point) {
        const std::size_t before = gives();
        pid_t pid = -1;
        std::size_t after_gives = 0;
        switch (point % 5) {
            case 0:  // in the middle of a journal line
                pid = spawn(static_cast<int>(Stage::journal_half_line), 1 + point % 7, 10);
                break;
            case 1:  // the image written, its journal not yet emptied
                pid = spawn(static_cast<int>(Stage::image_renamed), 1, 10);
                break;
            case 2:  // the image's temporary file about to replace it
                pid = spawn(static_cast<int>(Stage::image_before_rename), 1, 10);
                break;
            default:  // from outside, as soon as a give has reached the server
                pid = spawn(0, 0, 12);
                after_gives = before + 1 + static_cast<std::size_t>(point % 6);
                break;
        }
        ASSERT_GT(pid, 0);
        if (wait_child(pid, after_gives)) ++kills;
    }
    EXPECT_GE(kills, 45);

    // A restart delivers what is left.
    App& a = connected_app();
    run(a.run_give_jobs());
    EXPECT_TRUE(a.gifts().give_jobs.empty());

    std::map<int, int> given;  // count -> times given
    for (const auto& c : server.commands()) {
        if (c.rfind("give Streamer ", 0) != 0) continue;
        given[std::atoi(c.substr(c.rfind(' ') + 1).c_str())] += 1;
    }
    // Each kill may repeat the one give whose reply had not been recorded (a kill that lands on
    // the same item again repeats that item again).
    int repeats = 0;
    for (int k = 1; k <= JOBS * ITEMS_PER_JOB; ++k) {
        EXPECT_GE(given[k], 1) << "item " << k << " lost";
        repeats += given[k] > 1 ? given[k] - 1 : 0;
    }
    EXPECT_LE(repeats, kills);
    std::cout << kills << " kills, " << repeats << " items given again\n";
    EXPECT_EQ(given.size(), static_cast<std::size_t>(JOBS * ITEMS_PER_JOB));
}

}  // namespace
}  // namespace ostrel::testing
