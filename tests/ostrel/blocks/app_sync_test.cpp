// The position loop: the chunk query, the plugin-ready work and the votable list, permanent noon,
// the schedule, the Lucky Block table and events, and the Warden behaviour.

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <fstream>
#include <functional>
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

// Reads in binary mode, so a test compares the exact bytes on disk. A missing file gives an empty
// string.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SyncTest : public BlockAppTest {
public:
    void SetUp() override {
        BlockAppTest::SetUp();
        server_dir = root() / "blocks_server";
        // The mock plugin looks for its files under this folder, and the controller's Lucky Block
        // table has to arrive there. The path is set before a test makes its controller.
        server.world().with([this](MockWorldState& w) { w.blocks_plugin.server_dir = server_dir.string(); });
    }
    // Swallows the two exceptions that the real loop also survives, a lost connection and an
    // unreadable number. Another type of exception still fails the test.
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
        // A saved list on disk means that no materials pages are fetched.
        if (with_lists) std::ofstream(state / "block_types.json") << R"(["stone"])";
        BlockApp& b = connected_block_app(false);
        // Pass 2 does the pushes that are due once, but neither the daytime work, due at multiples
        // of 4, nor the event query, due at 1, 5, 9 and so on.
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
    // The second page ends in a comma, which must not add an empty id to the list.
    server.set_reply("ttblocks materials 0", "MATERIALS page=0 pages=2 total=3 stone,dirt");
    server.set_reply("ttblocks materials 1", "MATERIALS page=1 pages=2 total=3 oak_log,");
    BlockApp& b = connected_block_app(false);
    server.clear_commands();
    pass(b, 2);
    // The first answered position query makes the plugin count as ready. Then the switch is sent,
    // and the pages follow one after the other from page 0.
    EXPECT_EQ(sent("ttblocks"), (Strings{"ttblocks chunk Alex", "ttblocks enable", "ttblocks materials 0",
                                         "ttblocks materials 1"}));
    // The saved file lets a later controller skip the fetch.
    EXPECT_EQ(slurp(state / "block_types.json"), R"(["stone", "dirt", "oak_log"])");
    EXPECT_TRUE(logged(log::Level::INFO,
                       "Block Destruction: 3 Minecraft block types can be voted (plus the name dictionary)"));
    // The coordinates become whole numbers and dead=0 becomes false, while world and env stay
    // text.
    EXPECT_EQ(b.where(), (Json{{"world", "w1"}, {"cx", -3}, {"cz", 12}, {"env", "e1"}, {"dead", false}}));
    EXPECT_TRUE(b.where()["cx"].is_number_integer());
    EXPECT_EQ(b.plugin_ok(), true);
    // The fetched ids are votable at once, and the viewer may write a space in place of the
    // underscore.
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
    // In a CHUNK reply a missing number reads as 0, a missing text as null, and the last of two cx
    // fields counts. Another kind of reply keeps the old position. So does cx=abc, where the
    // reading throws before anything is stored.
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
        // Puts a known position back before each row, so "unchanged" can be told apart from
        // "emptied".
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
    // With nobody online the old position is dropped, not kept, and the pass ends without a single
    // command.
    pass(b, 2);
    EXPECT_EQ(b.where(), Json::object());
    EXPECT_TRUE(server.commands().empty());
}

TEST_F(SyncTest, PluginState) {
    // The program's plugin file is there: a restart brings it to the server.
    testing::write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
    // The list is on disk, so the ttblocks commands below are free of materials pages.
    std::ofstream(state / "block_types.json") << R"(["stone"])";
    BlockApp& b = connected_block_app(false);
    server.set_reply("ttblocks chunk", MockPaperServer::unknown_command_reply("ttblocks chunk Alex"));
    pass(b, 2);
    // The second refused pass adds no further line: the advice is logged when the state changes,
    // not at each query.
    pass(b, 2);
    EXPECT_EQ(app_messages(log::Level::ERROR),
              Strings{"Block Destruction needs the Felnor plugin 1.11: restart the Minecraft server once"});
    EXPECT_EQ(b.plugin_ok(), false);
    // The window shows the same words.
    EXPECT_EQ(b.plugin_refusals(),
              (Json{{"blocks",
                     "Block Destruction needs the Felnor plugin 1.11: restart the Minecraft server once"}}));
    server.clear_replies();
    server.clear_commands();
    // The first answered query clears the refusal and, as the plugin is ready for the first time,
    // sends the switch.
    pass(b, 2);
    EXPECT_EQ(b.plugin_ok(), true);
    EXPECT_EQ(b.plugin_refusals(), Json::object());
    EXPECT_EQ(sent("ttblocks"), (Strings{"ttblocks chunk Alex", "ttblocks enable"}));
    // Refused and answered once more: the state goes back and forth, but the work done once per
    // controller is not repeated.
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
    // The pages field of the first reply sets how many pages are asked for, so page 3 stays
    // unread. A count of 0 is handled like 1. A reply that is no MATERIALS line ends the fetch and
    // the ids read so far are kept. Empty pieces are skipped, and the total field is not compared
    // with the ids.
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
        // A file left by the row before would be loaded by the new controller, and no page would
        // be asked for.
        std::filesystem::remove(state / "block_types.json");
        BlockApp& b = connected_block_app(false);
        server.clear_replies();
        for (const auto& [page, reply] : c.replies) server.set_reply("ttblocks materials " + page, reply);
        server.clear_commands();
        cap.clear();
        pass(b, 2);
        Strings pages;
        // "ttblocks materials " has 19 characters, so the rest is the page number.
        for (const auto& cmd : sent("ttblocks materials ")) pages.push_back(cmd.substr(19));
        EXPECT_EQ(pages, c.want_pages) << c.what;
        EXPECT_EQ(b.vanilla(), c.ids) << c.what;
        // An empty result writes no file and no line. An empty list on disk would otherwise look
        // like a finished fetch to the next controller.
        EXPECT_EQ(std::filesystem::exists(state / "block_types.json"), !c.ids.empty()) << c.what;
        const std::string line = "Block Destruction: " + std::to_string(c.ids.size()) +
                                 " Minecraft block types can be voted (plus the name dictionary)";
        EXPECT_EQ(logged(log::Level::INFO, line), !c.ids.empty()) << c.what;
    }

    // A file that cannot be written (a folder in its place): the ids are used all the same.
    std::filesystem::remove(state / "block_types.json");
    BlockApp& b = connected_block_app(false);
    // Made after the controller has connected, so the folder is met when the list is saved. The
    // ids come from the mock's own six types here.
    std::filesystem::create_directory(state / "block_types.json");
    server.clear_replies();
    pass(b, 2);
    EXPECT_EQ(b.vanilla().size(), 6u);
}

TEST_F(SyncTest, Daytime) {
    BlockApp& b = settled();
    pass(b, 4);
    const std::string ow = "execute in minecraft:overworld run ";
    // The rule is read first. Since the mock does not report it as false, the four changing
    // commands follow, all aimed at the overworld by name.
    EXPECT_EQ(sent("execute in"),
              (Strings{ow + "gamerule advance_time", ow + "gamerule advance_time false", ow + "time set noon",
                       ow + "gamerule advance_weather false", ow + "weather clear"}));
    EXPECT_TRUE(logged(log::Level::INFO,
                       "Block Destruction world minecraft:overworld: permanent noon and clear weather"));
    server.clear_commands();
    // Pass 8 is a daytime turn as well, but this world is already done.
    pass(b, 8);
    EXPECT_TRUE(sent("execute in").empty());

    // A world switch: the new overworld at the next pass whose number is a multiple of 4.
    mc->set_dims("pool_1", "pool_1_nether", "pool_1_the_end");
    // A world that already has the rule off needs the query alone: it is marked as done without
    // the four commands and without a log line.
    server.set_reply("execute in pool_1 run gamerule advance_time",
                     "Gamerule advance_time is currently set to: false");
    // 9 is no multiple of 4, so the new world has to wait until pass 12.
    pass(b, 9);
    EXPECT_TRUE(sent("execute in").empty());
    cap.clear();
    pass(b, 12);
    EXPECT_EQ(sent("execute in"), Strings{"execute in pool_1 run gamerule advance_time"});
    EXPECT_TRUE(b.day_done().contains("pool_1"));
    EXPECT_TRUE(app_messages(log::Level::INFO).empty());

    // Pass 16 would be a turn and pool_2 is new, so the silence comes from the switch alone.
    section()["daytime"] = false;
    b.apply_settings();
    mc->set_dims("pool_2", "pool_2_nether", "pool_2_the_end");
    server.clear_commands();
    pass(b, 16);
    EXPECT_TRUE(sent("execute in").empty());
}

// The clock is not moved in this test, so the turns depend on the pass number and not on elapsed
// time.
TEST_F(SyncTest, TheSchedule) {
    std::ofstream(state / "block_types.json") << R"(["stone"])";
    BlockApp& b = connected_block_app(false);
    std::vector<std::int64_t> day, events, lucky, warden;
    for (std::int64_t n = 1; n <= 120; ++n) {
        // A new overworld at every pass keeps a daytime query due.
        const std::string ow = "world_" + std::to_string(n);
        mc->set_dims(ow, ow + "_nether", ow + "_the_end");
        // Cleared before each pass, so whatever is found afterwards belongs to pass n.
        server.clear_commands();
        pass(b, n);
        if (!sent("execute in " + ow + " run gamerule advance_time").empty()) day.push_back(n);
        if (!sent("ttlucky events").empty()) events.push_back(n);
        if (!sent("ttlucky reload").empty()) lucky.push_back(n);
        if (!sent("ttwarden mode").empty()) warden.push_back(n);
    }
    // The table goes out once and is not repeated while it is unchanged. The Warden mode is sent
    // at the first pass and again at each multiple of 60, whether or not it has changed.
    EXPECT_EQ(lucky, (std::vector<std::int64_t>{1}));
    std::vector<std::int64_t> want_day, want_events;
    // Daytime turns are 4, 8 ... 120 and event turns are 1, 5 ... 117, so the two never fall on
    // the same pass.
    for (std::int64_t n = 4; n <= 120; n += 4) want_day.push_back(n);
    for (std::int64_t n = 1; n <= 120; n += 4) want_events.push_back(n);
    EXPECT_EQ(day, want_day);
    EXPECT_EQ(events, want_events);
    EXPECT_EQ(warden, (std::vector<std::int64_t>{1, 60, 120}));
}

TEST_F(SyncTest, LuckyBlockTablePush) {
    // The program's plugin file is there: a restart brings it to the server.
    testing::write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
    std::ofstream(state / "block_types.json") << R"(["stone"])";
    BlockApp& b = connected_block_app(false);
    pass(b, 2);
    // The push has two steps: the file is written into the server's plugin folder, then the reload
    // command makes the plugin read it. The order matters, since a reload before the write would
    // load the old content.
    const auto file = server_dir / "plugins" / "Felnor" / "lucky_outcomes.json";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(sent("ttlucky reload").size(), 1u);
    EXPECT_TRUE(logged(log::Level::INFO, "Lucky Blocks: 89 ok"))
        << "the mock read the 89 outcomes of the file";
    // What was sent equals what is wanted, so the next pass has nothing to push.
    EXPECT_EQ(b.lucky_sent(), b.lucky_key());

    struct Case {
        const char* reply;
        Strings info;
        Strings warnings;
    };
    // A bad= part still counts as loaded, and the skipped names get a WARNING of their own. An
    // answer that is no LUCKY RELOAD line gives the restart advice with the answer in it, and no
    // INFO line.
    const Case cases[] = {
        {"LUCKY RELOAD 89 ok bad=foo",
         {"Lucky Blocks: 89 ok bad=foo"},
         {"Lucky Blocks: the server skipped unknown items or mobs: foo"}},
        {"LUCKY RELOAD 89 ok", {"Lucky Blocks: 89 ok"}, {}},
        {"Unknown command",
         {},
         {"Lucky Block table not loaded, the server needs a newer Felnor plugin: restart the server (it answered: "
          "Unknown command)"}},
    };
    for (const auto& c : cases) {
        server.set_reply("ttlucky reload", c.reply);
        b.apply_settings();  // a push is due again even though the table did not change
        cap.clear();
        server.clear_commands();
        pass(b, 2);
        // The second pass shows that an answered push is finished, even where the answer was a
        // refusal.
        pass(b, 3);
        EXPECT_EQ(sent("ttlucky reload").size(), 1u) << c.reply;
        Strings info;
        for (const auto& l : app_messages(log::Level::INFO))
            if (l.starts_with("Lucky Blocks")) info.push_back(l);
        EXPECT_EQ(info, c.info) << c.reply;
        EXPECT_EQ(app_messages(log::Level::WARNING), c.warnings) << c.reply;
    }
}

// A table saved while the file and the reload are on their way is due again: the pass that sent
// the old one does not mark the new one sent.
TEST_F(SyncTest, ATableSavedDuringThePushGoesOutOnTheNextPass) {
    std::ofstream(state / "block_types.json") << R"(["stone"])";
    BlockApp& b = connected_block_app(false);
    server.on_command("ttlucky reload", [&](const std::string&, MockWorldState&) {
        // Posted to the io context instead of being run here, so the settings change after the
        // command has reached the server but while the push is still waiting for its reply.
        boost::asio::post(ctx, [&] {
            Json table = lucky::defaults();
            table[0]["enabled"] = false;
            section()["lucky_table"] = table;
            b.apply_settings();
        });
        return std::string("LUCKY RELOAD 89 ok");
    });
    pass(b, 2);
    ASSERT_EQ(sent("ttlucky reload").size(), 1u);
    // The push has to note the key of the table it sent. Reading the current key after the reply
    // would mark the new table as sent, and the server would keep the old one.
    EXPECT_TRUE(b.lucky_sent() != b.lucky_key()) << "the new table is still due";
    pass(b, 3);
    EXPECT_EQ(sent("ttlucky reload").size(), 2u);
    EXPECT_TRUE(b.lucky_sent() == b.lucky_key()) << "the new table went out";
    // The file is compared as parsed JSON, so its layout does not matter.
    const Json written = parse_json(slurp(server_dir / "plugins" / "Felnor" / "lucky_outcomes.json"));
    EXPECT_TRUE(written == lucky::plugin_payload(cfg)) << "the file holds the new table";
}

TEST_F(SyncTest, LuckyBlockTableWriteFailures) {
    std::ofstream(state / "block_types.json") << R"(["stone"])";
    // A file in place of the plugin folder: the write fails.
    std::filesystem::create_directories(server_dir / "plugins");
    // A plain file with the folder's name makes it impossible to create or enter the folder.
    std::ofstream(server_dir / "plugins" / "Felnor") << "x";
    BlockApp& b = connected_block_app(false);
    // The passes run from 0.5 s to 120.0 s. A line at 0.5 s allows the next at 60.5 s, and a third
    // would be due at 120.5 s, after the end.
    for (int n = 1; n <= 240; ++n) {  // two minutes of passes
        clock.advance(0.5);
        pass(b, n);
    }
    const auto errors = app_messages(log::Level::ERROR);
    ASSERT_EQ(errors.size(), 2u) << "once, then once a minute";
    EXPECT_TRUE(errors[0].starts_with("Could not write the Lucky Block table for the server: ")) << errors[0];
    // After a failed write no reload is sent, as the plugin would read a stale file or none, and
    // the table stays due.
    EXPECT_TRUE(sent("ttlucky reload").empty());
    EXPECT_EQ(b.lucky_sent(), std::nullopt);
    std::filesystem::remove(server_dir / "plugins" / "Felnor");
    // The clock has not moved since the last failure and the push goes through all the same: the
    // one-minute limit holds for the log line, not for the tries.
    pass(b, 241);
    EXPECT_EQ(sent("ttlucky reload").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(server_dir / "plugins" / "Felnor" / "lucky_outcomes.json"));

    // An enabled outcome lacking its items: the same line, and the loop goes on.
    Json table = lucky::defaults();
    for (auto& e : table)
        if (e.value("type", "") == "item") {
            // An item outcome without its items cannot be turned into the plugin's format, so the
            // failure comes from building the content and not from the disk.
            e.erase("items");
            break;
        }
    section()["lucky_table"] = table;
    b.apply_settings();
    cap.clear();
    server.clear_commands();
    pass(b, 242);
    pass(b, 243);
    const auto again = app_messages(log::Level::ERROR);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].starts_with("Could not write the Lucky Block table for the server: ")) << again[0];
    // Both passes made their position query, so the bad table did not stop the rest of the work.
    EXPECT_EQ(sent("ttblocks chunk").size(), 2u);
}

TEST_F(SyncTest, LuckyBlockEvents) {
    BlockApp& b = settled();
    // Calls the event query directly, since a pass would make it on every fourth number only.
    auto poll = [&](const std::string& reply) {
        server.set_reply("ttlucky events", reply);
        run(b.lucky_events());
    };
    // Reach lucky_seq 6 first.
    poll("EVENTS last=6");
    ASSERT_EQ(b.lucky_seq(), 6);
    cap.clear();
    // Event 6 is not newer than the sequence and is skipped; event 7 is taken. An underscore in
    // the viewer's name is shown as a space, and the title comes from the outcome table.
    poll("EVENTS last=7 6:tnt:bad:Sam:Alex 7:tnt:bad:Sam_B:Alex");
    ASSERT_EQ(b.lucky_records().size(), 1u);
    const Json& e = b.lucky_records().back();
    EXPECT_EQ(e["seq"], 7);
    EXPECT_EQ(e["key"], "tnt");
    EXPECT_EQ(e["title"], "TNT");
    EXPECT_EQ(e["viewer"], "Sam B");
    EXPECT_EQ(app_messages(log::Level::INFO), Strings{"Lucky Block from Sam B opened by Alex: TNT"});
    EXPECT_EQ(b.lucky_seq(), 7);
    server.clear_commands();
    // A last= below the known sequence must not move it back, or old events would be reported
    // again. The query itself names the last event seen.
    poll("EVENTS last=3");
    EXPECT_EQ(sent("ttlucky events"), Strings{"ttlucky events 7"});
    EXPECT_EQ(b.lucky_seq(), 7);

    cap.clear();
    // Event 8 has no key and no viewer but is kept: the log shows "?" and the record an empty
    // name. Event 9 has an unknown key, which serves as the title, and its extra field is ignored.
    // The entry for 10 lacks the fifth field and the last one has no number, so both are dropped.
    poll("EVENTS last=9 8::bad::Alex 9:nosuch:good:Ann:Alex:extra 10:tnt:bad:Sam x:tnt:bad:Sam:Alex");
    EXPECT_EQ(app_messages(log::Level::INFO), (Strings{"Lucky Block from ? opened by Alex: ",
                                                       "Lucky Block from Ann opened by Alex: nosuch"}));
    EXPECT_EQ(b.lucky_records().back()["title"], "nosuch");
    EXPECT_EQ(b.lucky_records()[b.lucky_records().size() - 2]["viewer"], "");

    std::string forty = "EVENTS last=49";
    // The events 10 to 49 are all logged, while the history keeps the newest 30, from 20 on, and
    // the summary the newest 6, from 44 on. Event 10 is taken here because its incomplete form did
    // not move the sequence.
    for (int n = 10; n < 50; ++n)
        forty += " " + std::to_string(n) + ":tnt:bad:V" + std::to_string(n) + ":Alex";
    cap.clear();
    poll(forty);
    EXPECT_EQ(app_messages(log::Level::INFO).size(), 40u);
    ASSERT_EQ(b.lucky_records().size(), 30u);
    EXPECT_EQ(b.lucky_records().front()["seq"], 20);
    EXPECT_EQ(b.summary()["lucky"].size(), 6u);
    EXPECT_EQ(b.summary()["lucky"][0]["seq"], 44);

    // Through the mock: an opened block is reported once.
    server.clear_replies();
    server.world().with([](MockWorldState& w) {
        // The mock must count on from 49. A block opened with a lower number would look old to the
        // controller and be skipped.
        w.blocks_plugin.lucky_last = 49;
        mock_blocks::open_lucky_block(w, "tnt", "bad", "Sam B", ALEX);
    });
    cap.clear();
    run(b.lucky_events());
    EXPECT_EQ(app_messages(log::Level::INFO), Strings{"Lucky Block from Sam B opened by Alex: TNT"});
    EXPECT_EQ(b.lucky_seq(), 50);
}

TEST_F(SyncTest, Wardens) {
    std::ofstream(state / "block_types.json") << R"(["stone"])";
    BlockApp& b = connected_block_app(false);
    pass(b, 1);
    // Mode and bring-back are sent as a pair in one pass, so a size of 2 below means one push.
    EXPECT_EQ(sent("ttwarden"), (Strings{"ttwarden mode persistent", "ttwarden bringback off"}));
    EXPECT_TRUE(logged(log::Level::INFO,
                       "Gift Wardens: Persistent Chase (they keep hunting you); never teleported to you"));
    server.clear_commands();
    cap.clear();
    // A confirmed value is not sent again until the turn at pass 60.
    pass(b, 2);
    EXPECT_TRUE(sent("ttwarden").empty());
    pass(b, 60);
    EXPECT_EQ(sent("ttwarden").size(), 2u);
    // The repeated push changes nothing on the server side, so the INFO line is not written a
    // second time.
    for (const auto& l : app_messages(log::Level::INFO)) EXPECT_FALSE(l.starts_with("Gift Wardens")) << l;

    // The setting's word differs from the command's: "aggressive" is sent as "persistent".
    const std::pair<const char*, const char*> modes[] = {{"normal", "ttwarden mode normal"},
                                                         {"aggressive", "ttwarden mode persistent"}};
    for (const auto& [mode, command] : modes) {
        section()["warden_mode"] = mode;
        b.apply_settings();
        server.clear_commands();
        // 61 is no multiple of 60, so the push comes from the changed setting.
        pass(b, 61);
        EXPECT_EQ(sent("ttwarden mode"), Strings{command}) << mode;
    }
    EXPECT_TRUE(logged(log::Level::INFO, "Gift Wardens: Normal Warden AI (they can lose you)"));

    // A plugin that does not confirm: tried once, not again at the next pass, no INFO line.
    server.set_reply("ttwarden mode", "ERR");
    section()["warden_mode"] = "normal";
    b.apply_settings();
    cap.clear();
    server.clear_commands();
    pass(b, 62);
    pass(b, 63);
    // Two commands are one push, so pass 63 sent nothing. The refused mode command does not hold
    // back the bring-back command of the same push.
    EXPECT_EQ(sent("ttwarden").size(), 2u);
    for (const auto& l : app_messages(log::Level::INFO)) EXPECT_FALSE(l.starts_with("Gift Wardens")) << l;
}

// Without the plugin the Warden commands are refused: one WARNING, then a pause that doubles before
// each new try (5, 10, 20 s ... up to 300 s), and a try at once when the plugin's state or the
// setting changes.
TEST_F(SyncTest, ARefusedWardenPushIsTriedAgainAfterAGrowingPause) {
    testing::write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
    BlockApp& b = settled();
    const std::string unknown = MockPaperServer::unknown_command_reply("ttwarden mode persistent");
    // The short prefix makes the mock refuse both Warden commands.
    server.set_reply("ttwarden", unknown);
    section()["warden_mode"] = "normal";
    b.apply_settings();
    std::vector<double> tries;  // seconds after the first pass
    const double t0 = clock.monotonic();
    // 1401 passes of 0.5 s cover 700.5 s, long enough for the pause to reach its upper limit.
    for (std::int64_t n = 3; n <= 3 + 2 * 700; ++n) {
        server.clear_commands();
        clock.advance(0.5);
        pass(b, n);
        if (!sent("ttwarden mode").empty()) tries.push_back(clock.monotonic() - t0);
    }
    // The pauses are 5, 10, 20, 40, 80 and 160 s, then 300 s instead of 320, which puts the last
    // try at 315.5 + 300 = 615.5. The usual turns at multiples of 60 add no tries while the push
    // is refused: pass 60 falls at 29.0 s and is not in the list.
    EXPECT_EQ(tries, (std::vector<double>{0.5, 5.5, 15.5, 35.5, 75.5, 155.5, 315.5, 615.5}));
    // The advice, then the game's reply.
    const Strings warned = app_messages(log::Level::WARNING);
    // Eight refused tries give one WARNING between them.
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_TRUE(
        warned[0].starts_with("Gift Wardens need the Felnor plugin 1.11: restart the Minecraft server "
                              "once (Unknown or incomplete command"))
        << warned[0];

    struct Change {
        const char* name;
        std::function<void()> change;
    };
    // The first two rows turn the plugin state to refused and back, the third changes the wanted
    // mode. Each of them has to end the current pause at once.
    const Change changes[] = {
        {"the position query is refused too",
         [&] {
             server.set_reply("ttblocks chunk", MockPaperServer::unknown_command_reply("ttblocks chunk"));
         }},
        {"the position query is answered again",
         [&] { server.set_reply("ttblocks chunk", "CHUNK cx=1 cz=2"); }},
        {"the setting changes",
         [&] {
             section()["warden_mode"] = "aggressive";
             b.apply_settings();
         }},
    };
    // The passes 2001 to 2006 hold no multiple of 60, so a push seen here comes from the change
    // and not from the schedule.
    std::int64_t n = 2000;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.change();
        server.clear_commands();
        clock.advance(0.5);
        pass(b, ++n);
        EXPECT_EQ(sent("ttwarden mode").size(), 1u);
        server.clear_commands();
        clock.advance(0.5);
        pass(b, ++n);
        // The push is refused again and a new pause begins, so the next pass is silent.
        EXPECT_TRUE(sent("ttwarden mode").empty());
    }
    // Neither the state change nor the new setting repeats the warning. It takes a confirmed push
    // to make it due again.
    EXPECT_EQ(app_messages(log::Level::WARNING).size(), 1u);

    // Confirmed at last: the usual schedule, and a later refusal warns once more.
    server.clear_replies();
    // 300 s is the longest pause, so the next try is due whatever pause was running.
    clock.advance(300.0);
    pass(b, ++n);
    EXPECT_EQ(b.warden_sent(), std::optional<Json>(Json("aggressive")));
    server.set_reply("ttwarden", unknown);
    server.clear_commands();
    // 2040 is a multiple of 60, so the confirmed value is sent again and refused. Pass 2041 then
    // lies in the new pause, which leaves one try and the second WARNING.
    pass(b, 2040);
    pass(b, 2041);
    EXPECT_EQ(sent("ttwarden mode").size(), 1u);
    EXPECT_EQ(app_messages(log::Level::WARNING).size(), 2u);
}

// Settings applied while the Warden commands are on their way replace the settings object: the
// push keeps the value it sent, and the next pass sends the new one.
TEST_F(SyncTest, AWardenPushKeepsTheValueItSent) {
    std::ofstream(state / "block_types.json") << R"(["stone"])";
    section()["warden_mode"] = "normal";
    BlockApp& b = connected_block_app(false);
    server.on_command("ttwarden mode", [&](const std::string& command, MockWorldState&) {
        // Runs once the push is waiting for its reply, so apply_settings() takes effect between
        // the sending and the noting of what was sent.
        boost::asio::post(ctx, [&] {
            section()["warden_mode"] = "aggressive";
            b.apply_settings();
        });
        // Echoes the last word of the command, as in "WARDEN mode=normal", so the push counts as
        // confirmed.
        return "WARDEN mode=" + command.substr(command.rfind(' ') + 1);
    });
    pass(b, 1);
    EXPECT_EQ(sent("ttwarden mode"), Strings{"ttwarden mode normal"});
    // The setting that was sent is noted, not the one that now applies. The difference between
    // them makes the next pass push again.
    EXPECT_EQ(b.warden_sent(), std::optional<Json>(Json("normal")));
    server.clear_commands();
    pass(b, 2);
    EXPECT_EQ(sent("ttwarden mode"), Strings{"ttwarden mode persistent"});
    // warden_sent() holds the setting's word, although the command used another one.
    EXPECT_EQ(b.warden_sent(), std::optional<Json>(Json("aggressive")));
}

TEST_F(SyncTest, AConnectionLossEndsOnlyThePass) {
    BlockApp& b = settled();
    b.apply_settings();  // the table push is due
    // The counter starts at 3, so the opened block becomes event 4.
    server.world().with([](MockWorldState& w) {
        w.blocks_plugin.lucky_last = 3;
        mock_blocks::open_lucky_block(w, "tnt", "bad", "Sam", ALEX);
    });
    server.set_online(false);  // the chunk query fails
    // Pass 1 is an event turn and the table is due, yet the failed position query ends the pass
    // before either of them.
    pass(b, 1);
    EXPECT_FALSE(mc->online());
    server.set_online(true);
    // Nothing was noted as sent or seen, so no push and no event is lost with the connection.
    EXPECT_EQ(b.lucky_sent(), std::nullopt);
    EXPECT_EQ(b.lucky_seq(), 0);
    ASSERT_TRUE(run(mc->try_connect()));
    server.clear_commands();
    // The next event turn after 1. It asks from 0 on, gets event 4 and also sends the table that
    // was left over.
    pass(b, 5);
    EXPECT_EQ(sent("ttlucky events"), Strings{"ttlucky events 0"});
    EXPECT_EQ(b.lucky_seq(), 4);
    EXPECT_TRUE(b.lucky_sent().has_value());
}

}  // namespace
}  // namespace ostrel::blocks
