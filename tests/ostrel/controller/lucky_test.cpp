// Lucky Block and chunk gifts through the item queue.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "survival2_fixture.hpp"

namespace ostrel::testing {
namespace {

using log::Level;

Job gift_job(std::int64_t id, const std::string& kind, const std::string& action, const Json& items,
             const std::string& viewer, bool test = false) {
    Job job;
    job.id = id;
    job.kind = kind;
    job.action = action;
    job.viewer = viewer;
    job.gift = "Lucky Box";
    job.items = std::make_shared<const Json>(items);
    job.test = test;
    return job;
}

const Json LUCKY = Json::parse(R"([{"lucky": true}])");

struct LuckyCase {
    const char* name;
    std::function<void(MockPaperServer&)> plugin;
    bool delivered;    // finished and out of the queue
    Level level;       // of the Lucky Block line; ERROR: the job is set aside with it
    std::string line;  // empty: spawn_lucky logs nothing
    bool plugin_file = true;  // plugin/Felnor.jar beside the program
    bool server_copy = true;  // server/plugins/Felnor.jar
};

TEST_F(Survival2Test, LuckyBlockGiftFollowsTheReplyKind) {
    const std::string long_reply = "  ERR " + std::string(100, 'x') + "  ";
    const auto old_plugin = [](MockPaperServer& s) {
        s.world().with([](MockWorldState& w) { w.plugin_minor = 10; });
    };
    const std::string unknown =
        "(Unknown or incomplete command, see below for error\nttlucky spawn Streamer anna_1)";
    const LuckyCase cases[] = {
        {"placed", [](MockPaperServer&) {}, true, Level::INFO,
         "LUCKY BLOCK placed next to Streamer (gift Lucky Box from anna_1): 2 64 0"},
        {"no room now", [](MockPaperServer& s) { s.set_reply("ttlucky spawn", "LUCKY wait dead"); }, false,
         Level::INFO, ""},
        {"plugin too old", old_plugin, false, Level::ERROR,
         "Lucky Blocks need the Felnor plugin 1.11: restart the Minecraft server once " + unknown},
        // No restart can bring a plugin that is not there: the text says where the file goes.
        {"plugin too old, its file missing beside the program", old_plugin, false, Level::ERROR,
         "Lucky Blocks need the Felnor plugin 1.11: Felnor.jar is missing beside Velmora; put it in " +
             (root() / "plugin").string() + " " + unknown,
         false},
        // Nor one the server's plugins folder lacks: a start only updates a copy that is there.
        {"plugin too old, not in the server's plugins folder", old_plugin, false, Level::ERROR,
         "Lucky Blocks need the Felnor plugin 1.11: Felnor.jar is not in the server's plugins folder; copy "
         "it "
         "from " +
             (root() / "plugin").string() + " into " + (root() / "server" / "plugins").string() +
             ", then restart the Minecraft server " + unknown,
         true, false},
        {"other reply, cut to 80 characters",
         [&](MockPaperServer& s) { s.set_reply("ttlucky spawn", long_reply); }, false, Level::ERROR, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.plugin_file)
            write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
        else
            std::filesystem::remove(root() / "plugin" / "Felnor.jar");
        if (c.server_copy)
            write_file(root() / "server" / "plugins" / "Felnor.jar", "an old copy");
        else
            std::filesystem::remove(root() / "server" / "plugins" / "Felnor.jar");
        server.clear_replies();
        server.world().with([](MockWorldState& w) {
            w.plugin_minor = 19;
            w.blocks.clear();
        });
        c.plugin(server);
        App& a = connected_app();
        a.gifts().give_jobs.clear();  // an earlier case's job, restored from the queue file
        cap.clear();
        a.gifts().give_jobs.push_back(gift_job(1, "lucky", "lucky_block", LUCKY, "anna_1"));
        server.clear_commands();

        run(a.run_give_jobs());
        EXPECT_EQ(server.commands(), std::vector<std::string>{"ttlucky spawn Streamer anna_1"});
        const bool refused = c.level == Level::ERROR;
        EXPECT_EQ(a.gifts().give_jobs.empty(), c.delivered || refused);
        EXPECT_EQ(logged(Level::INFO, "DELIVERED lucky_block to Streamer (gift Lucky Box from anna_1)"),
                  c.delivered);
        if (!c.line.empty()) {
            const std::string line =
                refused ? "Gift job 1 (lucky_block, gift Lucky Box from anna_1) set aside: " + c.line : c.line;
            EXPECT_TRUE(logged(c.level, line)) << ::testing::PrintToString(cap.messages());
        }
        if (!c.delivered && !refused) {
            EXPECT_EQ(a.gifts().give_jobs.front().attempts, 1);
            EXPECT_EQ(
                cap.messages(Level::WARNING),
                std::vector<std::string>{"Could not run lucky_block for Streamer yet (job 1 stays queued)"});
            EXPECT_TRUE(cap.messages(Level::INFO).empty());
        }
    }
    // The last case: the reply trimmed, then its first 80 characters.
    EXPECT_TRUE(logged(Level::ERROR,
                       "Gift job 1 (lucky_block, gift Lucky Box from anna_1) set aside: Lucky Blocks need the "
                       "Felnor plugin 1.11: restart the Minecraft server once (ERR " +
                           std::string(76, 'x') + ")"));
}

TEST_F(Survival2Test, LuckyBlockIsPlacedInTheWorldAndAWaitingJobGoesOutLater) {
    App& a = connected_app();
    server.world().with([](MockWorldState& w) { w.find_player(PLAYER)->health = 0.0; });  // dead: no room
    a.gifts().give_jobs.push_back(gift_job(7, "lucky", "lucky_block", LUCKY, "bert"));
    run(a.run_give_jobs());
    ASSERT_EQ(a.gifts().give_jobs.size(), 1u);

    server.world().with([](MockWorldState& w) { w.find_player(PLAYER)->health = 20.0; });
    run(a.run_give_jobs());
    EXPECT_TRUE(a.gifts().give_jobs.empty());
    const bool placed = server.world().with([](MockWorldState& w) {
        return w.blocks.count(MockBlockPos{"minecraft:overworld", 2, 64, 0}) == 1;
    });
    EXPECT_TRUE(placed);
}

TEST_F(Survival2Test, ViewerNameReachesThePluginOnlyMadeSafeWhileTheLogShowsItAsItCame) {
    App& a = connected_app();
    const std::string emoji = "\xF0\x9F\x8E\x89\xF0\x9F\x8E\x89";  // two party poppers
    struct Case {
        std::string viewer;
        bool test;
        std::string command;
        std::string line;
    };
    const Case cases[] = {
        {emoji, false, "ttlucky spawn Streamer viewer",
         "LUCKY BLOCK placed next to Streamer (gift Lucky Box from " + emoji + "): 2 64 0"},
        {"TEST", true, "ttlucky spawn Streamer TEST",
         "LUCKY BLOCK placed next to Streamer (TEST gift Lucky Box from TEST): 2 64 0"},
        {"  Anna ; kill @e  B\xC3\xA9la", false, "ttlucky spawn Streamer Anna  kill e  Bla",
         "LUCKY BLOCK placed next to Streamer (gift Lucky Box from   Anna ; kill @e  B\xC3\xA9la): 2 64 0"},
    };
    for (const auto& c : cases) {
        server.clear_commands();
        Job job = gift_job(1, "lucky", "lucky_block", LUCKY, c.viewer, c.test);
        EXPECT_TRUE(run(a.spawn_lucky(job)).is(Outcome::Kind::delivered));
        EXPECT_EQ(server.commands(), std::vector<std::string>{c.command});
        EXPECT_TRUE(logged(Level::INFO, c.line)) << ::testing::PrintToString(cap.messages());
    }
}

TEST_F(Survival2Test, LuckyBlockWithoutAnswerKeepsTheJobQueued) {
    App& a = connected_app();
    a.gifts().give_jobs.push_back(gift_job(3, "lucky", "lucky_block", LUCKY, "anna"));
    server.set_online(false);
    EXPECT_THROW(run(a.run_give_jobs()), RconError);
    ASSERT_EQ(a.gifts().give_jobs.size(), 1u);
    EXPECT_EQ(a.gifts().give_jobs.front().done_items, 0);

    server.set_online(true);
    ASSERT_TRUE(run(mc->try_connect()));
    run(a.run_give_jobs());
    EXPECT_TRUE(a.gifts().give_jobs.empty());
    EXPECT_TRUE(
        logged(Level::INFO, "LUCKY BLOCK placed next to Streamer (gift Lucky Box from anna): 2 64 0"));
}

TEST_F(Survival2Test, ChunkGiftOutsideChunkReplacementIsSetAsideWithOneErrorLine) {
    App& a = connected_app();
    a.gifts().give_jobs.push_back(
        gift_job(1, "chunk", "air_chunk", Json::parse(R"([{"chunk": {"block": "air"}}])"), "anna"));
    a.gifts().give_jobs.push_back(gift_job(2, "chunk", "chunk", Json::parse(R"([{"chunk": null}])"), "bert"));
    server.clear_commands();
    run(a.run_give_jobs());
    EXPECT_TRUE(a.gifts().give_jobs.empty());
    EXPECT_TRUE(server.commands().empty());
    EXPECT_EQ(cap.messages(Level::ERROR),
              (std::vector<std::string>{
                  "Gift job 1 (air_chunk, gift Lucky Box from anna) set aside: air_chunk is a "
                  "Chunk Replacement gift; it has no effect in this game mode",
                  "Gift job 2 (chunk, gift Lucky Box from bert) set aside: chunk is a Chunk "
                  "Replacement gift; it has no effect in this game mode"}));
    EXPECT_EQ(a.gifts().stats.get("jobs_done"), 0);
}

}  // namespace
}  // namespace ostrel::testing
