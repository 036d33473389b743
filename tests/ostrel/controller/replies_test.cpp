// Every action a paid gift can trigger, against every kind of reply its command can get: its own
// success words, the game's failure texts for that command, a plugin's refusal, an empty reply and
// words nobody gives. Each ends delivered, set aside with the server's words, or waiting with a
// reason shown; an unclear reply is set aside once the bound is reached. The gift behind it is
// delivered in every case.

#include <string>
#include <vector>

#include "game_texts.hpp"
#include "ostrel/server/outcome.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "survival2_fixture.hpp"

namespace ostrel::testing {
namespace {

using log::Level;
using game_texts::format;

enum class Ends { delivered, set_aside, waits, bound };

struct Reply {
    std::string text;  // empty with `none`: the simulated server answers as the game does
    Ends ends;
    std::string words;  // in the set-aside line, or in the wait's reason
    bool none = false;
};

struct ActionCase {
    std::string name;
    Json items;
    std::string prefix;  // the commands whose reply the case replaces
    std::vector<Reply> replies;
};

Reply success() { return {"", Ends::delivered, "", true}; }

// The texts every action shares: nothing, and words no server or plugin gives.
void add_unclear(std::vector<Reply>& replies) {
    replies.push_back({"", Ends::bound, "an empty reply"});
    replies.push_back({"Banana split", Ends::bound, "Banana split"});
    replies.push_back({format("command.failed"), Ends::bound, "An unexpected error occurred"});
}

std::vector<ActionCase> item_cases() {
    std::vector<ActionCase> out{
        {"give",
         Json::array({{{"item", "diamond"}, {"count", 2}}}),
         "give Streamer minecraft:diamond",
         {success(),
          {format("argument.item.id.invalid", {"minecraft:diamond"}) + "\n...iamond 2<--[HERE]", Ends::set_aside,
           "refused by the server: Unknown item 'minecraft:diamond'"},
          {format("arguments.item.component.malformed", {"minecraft:enchantments", "Not a map"}), Ends::set_aside,
           "refused by the server: Malformed 'minecraft:enchantments' component"},
          {format("commands.give.failed.toomanyitems", {"6400", "[Diamond]"}), Ends::set_aside,
           "refused by the server: Can't give more than 6400 of [Diamond]"},
          {format("command.unknown.argument") + "\n...diamond 2<--[HERE]", Ends::set_aside,
           "refused by the server: Incorrect argument for command"},
          {format("command.unknown.command") + "\ngive<--[HERE]", Ends::set_aside,
           "refused by the server: Unknown or incomplete command"},
          {format("command.expected.separator"), Ends::set_aside, "refused by the server: Expected whitespace"},
          {format("argument.entity.notfound.player"), Ends::waits, "the player is not online"}}},
        {"give into a slot",
         Json::array({{{"item", "diamond_helmet"}, {"equip", "armor.head"}}}),
         "execute ",
         {success(),
          {format("argument.item.id.invalid", {"minecraft:diamond_helmet"}), Ends::set_aside,
           "refused by the server: Unknown item 'minecraft:diamond_helmet'"},
          {"[Diamond Helmet] can only stack up to 1", Ends::set_aside,
           "refused by the server: [Diamond Helmet] can only stack up to 1"},
          {format("argument.entity.notfound.player"), Ends::waits, "the player is not online"}}},
        {"kit",
         Json::array({{{"item", "diamond_sword"}, {"slot", 1}}, {{"item", "bread"}}}),
         "ttkit",
         {success(),
          {"FAILED Unknown item id=diamond_sword", Ends::set_aside,
           "refused by the server: FAILED Unknown item id=diamond_sword"},
          {"FAILED offline player=Streamer", Ends::waits, "the player is not online"},
          {"ERR usage: ttkit <player> <item:count:place>...", Ends::set_aside,
           "refused by the server: ERR usage"}}},
        {"clear",
         Json::array({{{"clear", true}}}),
         "clear Streamer",
         {success(),
          {"No items were found on player Streamer", Ends::delivered, ""},
          {format("command.unknown.argument"), Ends::set_aside, "refused by the server: Incorrect argument"},
          {format("argument.entity.notfound.player"), Ends::waits, "the player is not online"}}},
        {"End teleport",
         Json::array({{{"tp_end", true}}}),
         "execute in minecraft:the_end",
         {success(),
          {format("argument.dimension.invalid", {"minecraft:the_end"}), Ends::set_aside,
           "could not load the End platform chunks: Unknown dimension 'minecraft:the_end'"},
          {"ERR forceload is not allowed here", Ends::set_aside,
           "could not load the End platform chunks: ERR forceload is not allowed here"},
          {"FAILED no such world", Ends::set_aside, "could not load the End platform chunks: FAILED no such world"},
          {format("argument.pos.unloaded"), Ends::waits, "the chunk is still loading"}}},
        {"Lucky Block",
         Json::array({{{"lucky", true}}}),
         "ttlucky spawn",
         {success(),
          {"LUCKY wait dead", Ends::waits, "no room for the Lucky Block yet"},
          {"ERR usage: ttlucky <spawn|reload>", Ends::set_aside, "Lucky Blocks need the Felnor plugin 1.11"},
          {MockPaperServer::unknown_command_reply("ttlucky"), Ends::set_aside,
           "Lucky Blocks need the Felnor plugin 1.11"}}},
    };
    for (ActionCase& c : out) add_unclear(c.replies);
    return out;
}

class RepliesTest : public Survival2Test {
protected:
    // The action's job and a GG behind it, one pass, and as many more as the expected end needs.
    void check(App& a, const ActionCase& c, const Reply& r) {
        static std::int64_t id = 1000;
        a.gifts().give_jobs.clear();
        server.clear_replies();
        server.world().with([](MockWorldState& w) { w.find_player(PLAYER)->inventory.clear(); });
        Job job;
        job.id = ++id;
        job.kind = "give";
        job.action = "paid";
        job.viewer = "eve";
        job.gift = "Lion";
        job.items = std::make_shared<const Json>(c.items);
        a.gifts().give_jobs.push_back(job);
        a.on_gift(gift("GG", 6064, "anna"));
        if (!r.none) server.set_reply(c.prefix, r.text);
        cap.clear();
        const std::string aside =
            "Gift job " + std::to_string(job.id) + " (paid, gift Lion from eve) set aside: ";
        const auto set_aside_line = [&] {
            for (const auto& m : app_messages(Level::ERROR))
                if (m.starts_with(aside)) return m;
            return std::string();
        };
        const auto delivered_paid = [&] {
            return logged(Level::INFO, "DELIVERED paid to Streamer (gift Lion from eve)");
        };

        run(a.run_give_jobs());
        switch (r.ends) {
            case Ends::delivered:
                EXPECT_TRUE(delivered_paid());
                EXPECT_EQ(set_aside_line(), "");
                break;
            case Ends::set_aside:
                EXPECT_NE(set_aside_line().find(r.words), std::string::npos) << set_aside_line();
                EXPECT_FALSE(delivered_paid());
                break;
            case Ends::waits:
                // A cause that can change: it waits, its reason shown, past the unclear bound too.
                for (int k = 0; k < UNCLEAR_TRIES + 1; ++k) {
                    ASSERT_EQ(a.gifts().give_jobs.size(), 2u);
                    EXPECT_EQ(a.gifts().give_jobs.front().id, job.id);
                    EXPECT_NE(a.item_wait().find(r.words), std::string::npos) << a.item_wait();
                    run(a.run_give_jobs());
                }
                EXPECT_EQ(set_aside_line(), "");
                server.clear_replies();
                run(a.run_give_jobs());
                EXPECT_TRUE(delivered_paid());
                break;
            case Ends::bound:
                for (int k = 1; k < UNCLEAR_TRIES; ++k) {
                    ASSERT_EQ(a.gifts().give_jobs.size(), 2u) << "try " << k;
                    EXPECT_NE(a.item_wait().find("(try " + std::to_string(k) + " of"), std::string::npos)
                        << a.item_wait();
                    run(a.run_give_jobs());
                }
                EXPECT_NE(set_aside_line().find(": no confirmation after 5 tries; the server said: "),
                          std::string::npos)
                    << set_aside_line();
                EXPECT_NE(set_aside_line().find(r.words), std::string::npos) << set_aside_line();
                EXPECT_FALSE(delivered_paid());
                break;
        }
        EXPECT_TRUE(logged(Level::INFO, "DELIVERED golden_apples to Streamer (gift GG from anna)"));
        EXPECT_TRUE(a.gifts().give_jobs.empty());
    }
};

TEST_F(RepliesTest, EveryItemActionSettlesByItsReply) {
    App& a = connected_app();
    for (const ActionCase& c : item_cases()) {
        for (const Reply& r : c.replies) {
            SCOPED_TRACE(c.name + " <- " +
                         (r.none ? std::string("(the game's own reply)") : "'" + r.text + "'"));
            check(a, c, r);
        }
    }
}

// A chunk gift has no effect outside Chunk Replacement: refused, never DELIVERED.
TEST_F(RepliesTest, AChunkGiftInSurvivalIsSetAside) {
    App& a = connected_app();
    check(a, {"chunk", Json::array({{{"chunk", {{"fill", "lava"}}}}}), "ttblocks", {}},
          {"", Ends::set_aside, "is a Chunk Replacement gift; it has no effect in this game mode", true});
}

TEST_F(RepliesTest, EveryBossSummonReplySettlesTheBossJob) {
    cfg["bosses"]["min_interval_s"] = 0;
    App& a = connected_app();
    std::vector<Reply> replies{
        success(),
        {format("argument.resource.not_found", {"minecraft:wither", "minecraft:entity_type"}), Ends::set_aside,
         "refused by the server: Can't find element 'minecraft:wither'"},
        {format("commands.summon.failed"), Ends::set_aside, "refused by the server: Unable to summon entity"},
        {format("argument.entity.notfound.player"), Ends::waits, ""},
    };
    add_unclear(replies);
    for (const Reply& r : replies) {
        SCOPED_TRACE(r.none ? std::string("(the game's own reply)") : "'" + r.text + "'");
        server.clear_replies();
        cfg["bosses"]["max_total"] = 1000;
        cfg["bosses"]["max_per_type"]["wither"] = 1000;
        a.gifts().boss_jobs.clear();
        cap.clear();
        a.on_gift(gift("Doughnut", 5491, "anna"));  // a wither
        const std::int64_t id = a.gifts().boss_jobs.back().id;
        if (!r.none) server.set_reply("execute at Streamer", r.text);
        const std::string aside = "Gift job " + std::to_string(id) + " (";
        int tries = r.ends == Ends::bound ? UNCLEAR_TRIES : r.ends == Ends::waits ? UNCLEAR_TRIES + 1 : 1;
        for (int k = 0; k < tries; ++k) {
            run(a.run_boss_jobs());
            advance(31.0);
        }
        bool found = false;
        for (const auto& m : app_messages(Level::ERROR))
            if (m.starts_with(aside) && m.find("gift Doughnut from anna) set aside: ") != std::string::npos &&
                m.find(r.words) != std::string::npos)
                found = true;
        EXPECT_EQ(found, r.ends == Ends::set_aside || r.ends == Ends::bound)
            << ::testing::PrintToString(cap.messages());
        EXPECT_EQ(a.gifts().boss_jobs.size(), r.ends == Ends::waits ? 1u : 0u);
        // The next boss goes out in every case.
        server.clear_replies();
        a.on_gift(gift("Doughnut", 5491, "bert"));
        for (int k = 0; k < 2; ++k) {
            run(a.run_boss_jobs());
            advance(31.0);
        }
        std::size_t next = 0;
        for (const auto& m : app_messages(Level::INFO))
            next += m.starts_with("DELIVERED boss wither (gift Doughnut from bert)");
        EXPECT_EQ(next, 1u);
        EXPECT_TRUE(a.gifts().boss_jobs.empty());
    }
}

}  // namespace
}  // namespace ostrel::testing
