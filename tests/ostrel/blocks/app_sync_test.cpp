// The position loop: the chunk query, the plugin-ready work and the votable list, permanent noon,
// the schedule, the Lucky Block table and events, and the Warden behaviour.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "block_app_fixture.hpp"
#include "ostrel/blocks/lucky.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/sim/mock_blocks.hpp"
#include "ostrel/util/files.hpp"

namespace ostrel::blocks {
namespace {

using testing::ALEX;
using testing::BlockAppTest;
using Strings = std::vector<std::string>;

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SyncTest : public BlockAppTest {
public:
    void SetUp() override {
        BlockAppTest::SetUp();
        server_dir = root() / "blocks_server";
        server.world().with([this](MockWorldState& w) { w.blocks_plugin.server_dir = server_dir.string(); });
    }
    void pass(BlockApp& b, std::int64_t n) {
        try {
            run(b.where_pass(n));
        } catch (const RconError&) {
            // what the loop does: the pass ends
        } catch (const std::invalid_argument&) {
        }
    }
    // Passes 1..n, as the loop numbers them, with the clock moving 0.5 s each.
    void passes(BlockApp& b, std::int64_t from, std::int64_t to) {
        for (std::int64_t n = from; n <= to; ++n) {
            clock.advance(0.5);
            pass(b, n);
        }
    }
    // A controller whose due pushes are already done, so a pass sends only what the test looks at.
    BlockApp& settled(bool with_lists = true) {
        if (with_lists) std::ofstream(state / "block_types.json") << R"(["stone"])";
        BlockApp& b = connected_block_app(false);
        pass(b, 2);
        server.clear_commands();
        cap.clear();
        return b;
    }
    Strings sent(const std::string& prefix) const { return commands_with(prefix); }
    std::filesystem::path server_dir;
};

TEST_F(SyncTest, ThePluginReadyWorkFetchesTheList) {
    server.set_reply("ttblocks chunk", "CHUNK world=w1 cx=-3 cz=12 env=e1 dead=0");
    server.set_reply("ttblocks materials 0", "MATERIALS page=0 pages=2 total=3 stone,dirt");
    server.set_reply("ttblocks materials 1", "MATERIALS page=1 pages=2 total=3 oak_log,");
    BlockApp& b = connected_block_app(false);
    server.clear_commands();
    pass(b, 2);
    EXPECT_EQ(sent("ttblocks"), (Strings{"ttblocks chunk Alex", "ttblocks enable", "ttblocks materials 0",
                                         "ttblocks materials 1"}));
    EXPECT_EQ(slurp(state / "block_types.json"), R"(["stone", "dirt", "oak_log"])");
    EXPECT_TRUE(logged(log::Level::INFO,
                       "Block Destruction: 3 Minecraft block types can be voted (plus the name dictionary)"));
    EXPECT_EQ(b.where(), (Json{{"world", "w1"}, {"cx", -3}, {"cz", 12}, {"env", "e1"}, {"dead", false}}));
    EXPECT_TRUE(b.where()["cx"].is_number_integer());
    EXPECT_EQ(b.plugin_ok(), true);
    b.on_comment("v", "v", "oak log");
    EXPECT_EQ(b.round_clock().counts.get("oak_log"), 1);
    EXPECT_EQ(*b.block_types()->get(), (Strings{"stone", "dirt", "oak_log"}));
}

TEST_F(SyncTest, ChunkReplies) {
    BlockApp& b = settled();
    struct Case {
        const char* reply;
        Json where;  // null: unchanged
    };
    const Json before{{"world", "w"}, {"cx", 1}, {"cz", 2}, {"env", "e"}, {"dead", false}};
    const Case cases[] = {
        {"CHUNK world=w cx=1 cz=2 env=e dead=1",
         {{"world", "w"}, {"cx", 1}, {"cz", 2}, {"env", "e"}, {"dead", true}}},
        {"CHUNK world=w cz=2 env=e", {{"world", "w"}, {"cx", 0}, {"cz", 2}, {"env", "e"}, {"dead", false}}},
        {"CHUNK cx=1 cx=5 cz=2",
         {{"world", nullptr}, {"cx", 5}, {"cz", 2}, {"env", nullptr}, {"dead", false}}},
        {"something else", nullptr},
        {"CHUNK world=w cx=abc cz=2", nullptr},
    };
    for (const auto& c : cases) {
        server.set_reply("ttblocks chunk", "CHUNK world=w cx=1 cz=2 env=e dead=0");
        pass(b, 2);
        ASSERT_EQ(b.where(), before);
        server.set_reply("ttblocks chunk", c.reply);
        pass(b, 2);
        EXPECT_EQ(b.where(), c.where.is_null() ? before : c.where) << c.reply;
    }
    EXPECT_TRUE(app_messages(log::Level::ERROR).empty());

    // Offline or nobody online: empty, nothing sent.
    server.clear_replies();
    server.world().remove_player(ALEX);
    run(mc->resolve_player(""));
    server.clear_commands();
    pass(b, 2);
    EXPECT_EQ(b.where(), Json::object());
    EXPECT_TRUE(server.commands().empty());
}

TEST_F(SyncTest, PluginState) {
    std::ofstream(state / "block_types.json") << R"(["stone"])";
    BlockApp& b = connected_block_app(false);
    server.set_reply("ttblocks chunk", MockPaperServer::unknown_command_reply("ttblocks chunk Alex"));
    pass(b, 2);
    pass(b, 2);
    EXPECT_EQ(app_messages(log::Level::ERROR),
              Strings{"Block Destruction needs the Felnor plugin 1.11: restart the Minecraft server once"});
    EXPECT_EQ(b.plugin_ok(), false);
    server.clear_replies();
    server.clear_commands();
    pass(b, 2);
    EXPECT_EQ(b.plugin_ok(), true);
    EXPECT_EQ(sent("ttblocks"), (Strings{"ttblocks chunk Alex", "ttblocks enable"}));
    server.set_reply("ttblocks chunk", MockPaperServer::unknown_command_reply("ttblocks chunk Alex"));
    pass(b, 2);
    server.clear_replies();
    server.clear_commands();
    pass(b, 2);
    EXPECT_EQ(sent("ttblocks"), (Strings{"ttblocks chunk Alex"})) << "the switch is sent once per controller";
}

TEST_F(SyncTest, Paging) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> replies;  // page command -> reply
        Strings want_pages;
        Strings ids;
    };
    const Case cases[] = {
        {"three pages",
         {{"0", "MATERIALS page=0 pages=3 total=3 a"},
          {"1", "MATERIALS page=1 pages=3 total=3 b"},
          {"2", "MATERIALS page=2 pages=3 total=3 c"},
          {"3", "MATERIALS page=3 pages=3 total=3 d"}},
         {"0", "1", "2"},
         {"a", "b", "c"}},
        {"pages=0", {{"0", "MATERIALS page=0 pages=0 total=1 a"}}, {"0"}, {"a"}},
        {"pages=1", {{"0", "MATERIALS page=0 pages=1 total=1 a"}}, {"0"}, {"a"}},
        {"page 1 not matching",
         {{"0", "MATERIALS page=0 pages=2 total=2 a"}, {"1", "ERR"}},
         {"0", "1"},
         {"a"}},
        {"empty pieces", {{"0", "MATERIALS page=0 pages=1 total=9 b,,a,c,"}}, {"0"}, {"b", "a", "c"}},
        {"no id at all", {{"0", "MATERIALS page=0 pages=1 total=0"}}, {"0"}, {}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(state / "block_types.json");
        BlockApp& b = connected_block_app(false);
        server.clear_replies();
        for (const auto& [page, reply] : c.replies) server.set_reply("ttblocks materials " + page, reply);
        server.clear_commands();
        cap.clear();
        pass(b, 2);
        Strings pages;
        for (const auto& cmd : sent("ttblocks materials ")) pages.push_back(cmd.substr(19));
        EXPECT_EQ(pages, c.want_pages) << c.what;
        EXPECT_EQ(b.vanilla(), c.ids) << c.what;
        EXPECT_EQ(std::filesystem::exists(state / "block_types.json"), !c.ids.empty()) << c.what;
        const std::string line = "Block Destruction: " + std::to_string(c.ids.size()) +
                                 " Minecraft block types can be voted (plus the name dictionary)";
        EXPECT_EQ(logged(log::Level::INFO, line), !c.ids.empty()) << c.what;
    }

    // A file that cannot be written (a folder in its place): the ids are used all the same.
    std::filesystem::remove(state / "block_types.json");
    BlockApp& b = connected_block_app(false);
    std::filesystem::create_directory(state / "block_types.json");
    server.clear_replies();
    pass(b, 2);
    EXPECT_EQ(b.vanilla().size(), 6u);
}

TEST_F(SyncTest, Daytime) {
    BlockApp& b = settled();
    pass(b, 4);
    const std::string ow = "execute in minecraft:overworld run ";
    EXPECT_EQ(sent("execute in"),
              (Strings{ow + "gamerule advance_time", ow + "gamerule advance_time false", ow + "time set noon",
                       ow + "gamerule advance_weather false", ow + "weather clear"}));
    EXPECT_TRUE(logged(log::Level::INFO,
                       "Block Destruction world minecraft:overworld: permanent noon and clear weather"));
    server.clear_commands();
    pass(b, 8);
    EXPECT_TRUE(sent("execute in").empty());

    // A world switch: the new overworld at the next pass whose number is a multiple of 4.
    mc->set_dims("pool_1", "pool_1_nether", "pool_1_the_end");
    server.set_reply("execute in pool_1 run gamerule advance_time",
                     "Gamerule advance_time is currently set to: false");
    pass(b, 9);
    EXPECT_TRUE(sent("execute in").empty());
    cap.clear();
    pass(b, 12);
    EXPECT_EQ(sent("execute in"), Strings{"execute in pool_1 run gamerule advance_time"});
    EXPECT_TRUE(b.day_done().contains("pool_1"));
    EXPECT_TRUE(app_messages(log::Level::INFO).empty());

    section()["daytime"] = false;
    b.apply_settings();
    mc->set_dims("pool_2", "pool_2_nether", "pool_2_the_end");
    server.clear_commands();
    pass(b, 16);
    EXPECT_TRUE(sent("execute in").empty());
}

TEST_F(SyncTest, TheSchedule) {
    std::ofstream(state / "block_types.json") << R"(["stone"])";
    BlockApp& b = connected_block_app(false);
    std::vector<std::int64_t> day, events, lucky, warden;
    for (std::int64_t n = 1; n <= 120; ++n) {
        // A new overworld at every pass keeps a daytime query due.
        const std::string ow = "world_" + std::to_string(n);
        mc->set_dims(ow, ow + "_nether", ow + "_the_end");
        server.clear_commands();
        pass(b, n);
        if (!sent("execute in " + ow + " run gamerule advance_time").empty()) day.push_back(n);
        if (!sent("ttlucky events").empty()) events.push_back(n);
        if (!sent("ttlucky reload").empty()) lucky.push_back(n);
        if (!sent("ttwarden mode").empty()) warden.push_back(n);
    }
    EXPECT_EQ(lucky, (std::vector<std::int64_t>{1}));
    std::vector<std::int64_t> want_day, want_events;
    for (std::int64_t n = 4; n <= 120; n += 4) want_day.push_back(n);
    for (std::int64_t n = 1; n <= 120; n += 4) want_events.push_back(n);
    EXPECT_EQ(day, want_day);
    EXPECT_EQ(events, want_events);
    EXPECT_EQ(warden, (std::vector<std::int64_t>{1, 60, 120}));
}

}  // namespace
}  // namespace ostrel::blocks
