// Every action a paid gift can trigger, against every kind of reply its command can get: its own
// success words, the game's failure texts for that command, a plugin's refusal, an empty reply and
// words nobody gives. Each ends delivered, set aside with the server's words, or waiting with a
// reason shown; an unclear reply is set aside once the bound is reached. The gift behind it is
// delivered in every case.

#include <functional>
#include <string>
#include <vector>

#include "game_texts.hpp"
#include "ostrel/server/outcome.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "survival2_fixture.hpp"

#include <algorithm>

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
    // A paid job of `items` at the head of an empty item queue, a GG behind it; the replies,
    // the records, the log and the player's inventory start afresh.
    Job queue_paid(App& a, const Json& items) {
        static std::int64_t id = 1000;
        a.gifts().give_jobs.clear();
        server.clear_replies();
        server.clear_commands();
        server.world().with([](MockWorldState& w) { w.find_player(PLAYER)->inventory.clear(); });
        Job job;
        job.id = ++id;
        job.kind = "give";
        job.action = "paid";
        job.viewer = "eve";
        job.gift = "Lion";
        job.items = std::make_shared<const Json>(items);
        a.gifts().give_jobs.push_back(job);
        a.on_gift(gift("GG", 6064, "anna"));
        cap.clear();
        return job;
    }

    // The ERROR line that set the paid job aside; empty when there is none.
    std::string set_aside_line(const Job& job) const {
        const std::string aside = "Gift job " + std::to_string(job.id) + " (paid, gift Lion from eve) set aside: ";
        for (const auto& m : app_messages(Level::ERROR))
            if (m.starts_with(aside)) return m;
        return std::string();
    }

    bool delivered_paid() const { return logged(Level::INFO, "DELIVERED paid to Streamer (gift Lion from eve)"); }

    void check(App& a, const ActionCase& c, const Reply& r) {
        const Job job = queue_paid(a, c.items);
        if (!r.none) server.set_reply(c.prefix, r.text);
        const auto set_aside_line = [&] { return this->set_aside_line(job); };
        const auto delivered_paid = [&] { return this->delivered_paid(); };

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

// --- replies lost on the wire ------------------------------------------------------------------

using Lost = MockPaperServer::Lost;

// One way a reply is lost, and what the server ran: the connection cut after the command ran (once,
// twice in a row), cut before it ran, the reply after the client's time-out with the command run
// and not run, and a server that goes down with the command unread and comes back.
struct LostKind {
    const char* name;
    Lost how;
    int times;
    bool restart = false;
    bool ran() const { return how == Lost::cut_after_run || how == Lost::late_after_run; }
    bool late() const { return how == Lost::late_after_run || how == Lost::late_unrun; }
};

const LostKind LOST_KINDS[] = {
    {"cut after it ran", Lost::cut_after_run, 1},
    {"cut after it ran, twice", Lost::cut_after_run, 2},
    {"cut before it ran", Lost::cut_before_run, 1},
    {"answered after the time-out, run", Lost::late_after_run, 1},
    {"answered after the time-out, not run", Lost::late_unrun, 1},
    {"the server restarted with it unread", Lost::cut_before_run, 1, true},
};

// What one paid unit did in the world, counted at the server.
using Effects = std::function<std::size_t(MockPaperServer&)>;

std::size_t recorded(MockPaperServer& server, const std::string& prefix) {
    const auto cmds = server.commands();
    return static_cast<std::size_t>(
        std::count_if(cmds.begin(), cmds.end(), [&](const std::string& c) { return c.starts_with(prefix); }));
}

std::size_t items_held(MockPaperServer& server, const std::string& id) {
    return server.world().with([&](MockWorldState& w) {
        std::size_t n = 0;
        for (const MockItem& item : w.find_player(PLAYER)->inventory) n += item.id == id ? item.count : 0;
        return n;
    });
}

struct LostCase {
    std::string name;
    Json items;
    std::string prefix;  // the command whose reply is lost
    Effects effects;
    // The step sent again finds the lost command's effect and confirms its own by another command
    // (a slot filled by the lost command: the give into the inventory answers "Gave"), so a second
    // loss of that command never comes: delivered, with its two effects told.
    bool resend_confirms = false;
};

std::vector<LostCase> lost_cases() {
    return {
        {"give", Json::array({{{"item", "diamond"}, {"count", 2}}}), "give Streamer minecraft:diamond",
         [](MockPaperServer& s) { return items_held(s, "minecraft:diamond") / 2; }},
        {"give into a slot", Json::array({{{"item", "diamond_helmet"}, {"equip", "armor.head"}}}),
         "execute unless items entity Streamer armor.head",
         [](MockPaperServer& s) { return items_held(s, "minecraft:diamond_helmet"); }, true},
        {"kit", Json::array({{{"item", "diamond_sword"}, {"slot", 1}}, {{"item", "bread"}}}), "ttkit",
         [](MockPaperServer& s) { return recorded(s, "ttkit"); }},
        {"clear", Json::array({{{"clear", true}}}), "clear Streamer",
         [](MockPaperServer& s) { return recorded(s, "clear Streamer"); }},
        {"End teleport", Json::array({{{"tp_end", true}}}), "execute in minecraft:the_end run tp Streamer",
         [](MockPaperServer& s) { return recorded(s, "execute in minecraft:the_end run tp Streamer"); }},
        {"Lucky Block", Json::array({{{"lucky", true}}}), "ttlucky spawn",
         [](MockPaperServer& s) { return recorded(s, "ttlucky spawn"); }},
    };
}

// The client gives up on a reply after 2 s (the program's is 5 s): a late reply is held until the
// client has closed, so the rows wait that long whatever the machine's speed.
class LostReplyTest : public RepliesTest {
protected:
    void SetUp() override {
        RepliesTest::SetUp();
        rcon = std::make_shared<RconClient>("127.0.0.1", server.port(), server.password(), 2.0);
        mc = std::make_unique<Minecraft>(rcon, clock);
    }

    // The connection loop's part between two passes: the server answers again (a restarted one
    // after a pass of its own away).
    void reconnect(const LostKind& k) {
        if (k.restart) {
            server.set_online(false);
            EXPECT_FALSE(run(mc->try_connect()));
            server.set_online(true);
        }
        EXPECT_TRUE(run(mc->try_connect()));
    }
};

// The lost reply of every item action: the command is never sent again by the client; the job loop
// sends it again once, saying so, and a second loss sets the job aside. One paid unit has one
// effect where the command did not run, two where it did (and the log says its reply was lost).
TEST_F(LostReplyTest, EveryItemActionWhoseReplyIsLostIsSentAgainOnceAndSaysSo) {
    App& a = connected_app();
    for (const LostCase& c : lost_cases()) {
        for (const LostKind& k : LOST_KINDS) {
            if (k.late() && c.name != "give" && c.name != "clear") continue;  // each late row waits 2 s
            SCOPED_TRACE(c.name + " <- " + k.name);
            const Job job = queue_paid(a, c.items);
            server.lose_reply(c.prefix, k.how, k.times);
            run(a.run_give_jobs());
            ASSERT_EQ(a.gifts().give_jobs.size(), 2u);
            bool told = false;
            for (const auto& m : app_messages(Level::WARNING))
                told = told || (m.starts_with("The reply to ") &&
                                m.find(" for job " + std::to_string(job.id) + " (gift Lion from eve) was lost (") !=
                                    std::string::npos &&
                                m.find("It is sent again once the server answers") != std::string::npos);
            EXPECT_TRUE(told) << ::testing::PrintToString(app_messages(Level::WARNING));
            reconnect(k);
            // Until its next pass the head says why it is sent again.
            EXPECT_NE(a.item_wait().find("was lost; it is sent again once the server answers"), std::string::npos)
                << a.item_wait();
            run(a.run_give_jobs());
            if (k.times == 1 || (c.resend_confirms && k.ran())) {
                EXPECT_TRUE(delivered_paid());
                EXPECT_EQ(set_aside_line(job), "");
            } else {
                EXPECT_NE(set_aside_line(job).find(" was lost twice (RCON command failed: "), std::string::npos)
                    << set_aside_line(job);
                EXPECT_NE(set_aside_line(job).find("the server may have run it, so it is not sent again"),
                          std::string::npos);
                EXPECT_FALSE(delivered_paid());
            }
            EXPECT_EQ(c.effects(server), k.ran() ? 2u : 1u);
            EXPECT_TRUE(logged(Level::INFO, "DELIVERED golden_apples to Streamer (gift GG from anna)"));
            EXPECT_TRUE(a.gifts().give_jobs.empty());
        }
    }
}

// Every action of more than one command, with the server gone right after it answered each of its
// commands in turn (a restart or a crash at that moment): a command whose reply said the effect
// happened is never sent again, whatever the commands after it meet. Counted at the server: one
// effect, the job DELIVERED once, and nothing left in the world (no force-loaded chunk).
TEST_F(LostReplyTest, AnEffectTheServerConfirmedIsNeverGivenAgain) {
    struct StepCase {
        std::string name;
        Json items;
        std::function<void(MockPlayer&)> before;  // the player's state before the gift
        Effects effects;
        std::size_t once;  // the effects of one delivery
    };
    const std::string totem = "minecraft:totem_of_undying";
    const std::vector<StepCase> cases{
        {"End teleport", Json::array({{{"tp_end", true}}}), [](MockPlayer&) {},
         [](MockPaperServer& s) { return recorded(s, "execute in minecraft:the_end run tp Streamer"); }, 1},
        {"give into a taken slot", Json::array({{{"item", "totem_of_undying"}, {"equip", "weapon.offhand"}}}),
         [&](MockPlayer& p) { p.inventory.push_back(MockItem{totem, 1, "weapon.offhand", {}}); },
         [&](MockPaperServer& s) { return items_held(s, totem) - 1; }, 1},
        {"give into a free slot", Json::array({{{"item", "diamond_helmet"}, {"equip", "armor.head"}}}),
         [](MockPlayer&) {}, [](MockPaperServer& s) { return items_held(s, "minecraft:diamond_helmet"); }, 1},
        {"two items", Json::array({{{"item", "diamond"}, {"count", 2}}, {{"item", "bread"}}}), [](MockPlayer&) {},
         [](MockPaperServer& s) {
             return items_held(s, "minecraft:diamond") / 2 + items_held(s, "minecraft:bread");
         },
         2},
    };
    App& a = connected_app();
    const auto fresh = [&](const StepCase& c) {
        server.set_online(true);
        EXPECT_TRUE(run(mc->try_connect()));
        const Job job = queue_paid(a, c.items);
        server.world().with([&](MockWorldState& w) {
            w.forced_chunks.clear();
            MockPlayer& p = *w.find_player(PLAYER);
            p.dimension = "minecraft:overworld";
            c.before(p);
        });
        return job;
    };
    const auto pass = [&] {
        try {
            run(a.run_give_jobs());
        } catch (const RconError&) {
            // The job loop's part: the connection problem is logged there, the gifts stay queued.
        }
    };
    for (const StepCase& c : cases) {
        // The action's commands, as a server that stays up receives them.
        fresh(c);
        run(a.run_give_jobs());
        ASSERT_TRUE(delivered_paid()) << c.name;
        std::vector<std::string> steps;
        for (const std::string& cmd : server.commands())
            if (!cmd.starts_with("give Streamer minecraft:golden_apple") &&
                std::find(steps.begin(), steps.end(), cmd) == steps.end())
                steps.push_back(cmd);
        ASSERT_FALSE(steps.empty()) << c.name;
        for (const std::string& after : steps) {
            SCOPED_TRACE(c.name + ", the server gone after: " + after);
            const Job job = fresh(c);
            server.close_after_reply(after);
            pass();
            EXPECT_FALSE(run(mc->try_connect())) << "the server stayed up";
            server.set_online(true);
            EXPECT_TRUE(run(mc->try_connect()));
            for (int k = 0; k < 3 && !a.gifts().give_jobs.empty(); ++k) pass();
            pass();  // what a step left undone is finished at the next pass, queue or none
            EXPECT_TRUE(a.gifts().give_jobs.empty());
            EXPECT_EQ(c.effects(server), c.once);
            std::size_t delivered = 0;
            for (const auto& m : app_messages(Level::INFO))
                delivered += m == "DELIVERED paid to Streamer (gift Lion from eve)";
            EXPECT_EQ(delivered, 1u);
            EXPECT_EQ(set_aside_line(job), "");
            EXPECT_TRUE(logged(Level::INFO, "DELIVERED golden_apples to Streamer (gift GG from anna)"));
            EXPECT_TRUE(server.world().with([](MockWorldState& w) { return w.forced_chunks.empty(); }));
            EXPECT_TRUE(mc->end_marks_left().empty());
        }
    }
}

// The boss job's commands the same way: a summon the game confirmed is tracked whatever the
// commands after it meet, and never summoned again; one paid wither is one wither in the world.
TEST_F(LostReplyTest, ABossTheServerConfirmedIsNeverSummonedAgain) {
    cfg["bosses"]["min_interval_s"] = 0;
    cfg["bosses"]["max_total"] = 1000;
    cfg["bosses"]["max_per_type"]["wither"] = 1000;
    App& a = connected_app();
    const auto withers = [this] {
        std::size_t n = 0;
        for (const MockEntity& e : server.world().entities()) n += e.type == "minecraft:wither";
        return n;
    };
    const auto pass = [&] {
        try {
            run(a.run_boss_jobs());
        } catch (const RconError&) {
            // The job loop's part: the connection problem is logged there, the gifts stay queued.
        }
    };
    a.on_gift(gift("Doughnut", 5491, "anna"));
    server.clear_commands();
    run(a.run_boss_jobs());
    ASSERT_TRUE(a.gifts().boss_jobs.empty());
    const std::vector<std::string> steps = server.commands();
    ASSERT_FALSE(steps.empty());
    for (const std::string& after : steps) {
        SCOPED_TRACE("the server gone after: " + after);
        const std::size_t standing = withers();
        const std::size_t tracked = a.mobs().bosses().size();
        cap.clear();
        a.on_gift(gift("Doughnut", 5491, "anna"));
        // Up to what the next job draws anew: the summon's spot, the boss's id.
        server.close_after_reply(after.substr(0, std::min(after.find(" ~"), after.find("ttlive_"))));
        pass();
        EXPECT_FALSE(run(mc->try_connect())) << "the server stayed up";
        server.set_online(true);
        EXPECT_TRUE(run(mc->try_connect()));
        for (int k = 0; k < 3 && !a.gifts().boss_jobs.empty(); ++k) {
            advance(31.0);
            pass();
        }
        EXPECT_TRUE(a.gifts().boss_jobs.empty());
        EXPECT_EQ(withers() - standing, 1u);
        EXPECT_EQ(a.mobs().bosses().size() - tracked, 1u);
        std::size_t delivered = 0;
        for (const auto& m : app_messages(Level::INFO))
            delivered += m.starts_with("DELIVERED boss wither (gift Doughnut from anna)");
        EXPECT_EQ(delivered, 1u);
    }
}

// A boss whose summon lost its reply: before another summon the game is asked for the boss by the
// id of the first try; one standing is tracked and delivered, so one paid wither is one wither.
TEST_F(LostReplyTest, ABossWhoseSummonLostItsReplyIsAskedForBeforeASecondSummon) {
    cfg["bosses"]["min_interval_s"] = 0;
    cfg["bosses"]["max_total"] = 1000;
    cfg["bosses"]["max_per_type"]["wither"] = 1000;
    App& a = connected_app();
    const auto withers = [this] {
        std::size_t n = 0;
        for (const MockEntity& e : server.world().entities()) n += e.type == "minecraft:wither";
        return n;
    };
    const auto warned = [this](const std::string& words) {
        for (const auto& m : app_messages(Level::WARNING))
            if (m.find(words) != std::string::npos) return true;
        return false;
    };
    for (const LostKind& k : LOST_KINDS) {
        SCOPED_TRACE(k.name);
        const std::size_t standing = withers();
        const std::size_t tracked = a.mobs().bosses().size();
        cap.clear();
        a.on_gift(gift("Doughnut", 5491, "anna"));
        server.lose_reply("execute at Streamer", k.how, k.times);
        int passes = 0;
        while (!a.gifts().boss_jobs.empty() && ++passes <= 4) {
            try {
                run(a.run_boss_jobs());
            } catch (const RconReplyLost&) {
            }
            reconnect(k);
            advance(31.0);
        }
        EXPECT_TRUE(a.gifts().boss_jobs.empty());
        EXPECT_EQ(withers() - standing, 1u);
        EXPECT_EQ(a.mobs().bosses().size() - tracked, 1u) << "the boss in the world is the one tracked";
        EXPECT_TRUE(warned("The reply to the summon of boss wither "));
        EXPECT_EQ(warned("stands although the reply to its summon was lost: it is tracked, not summoned again"),
                  k.ran());
        std::size_t delivered = 0;
        for (const auto& m : app_messages(Level::INFO))
            delivered += m.starts_with("DELIVERED boss wither (gift Doughnut from anna)");
        EXPECT_EQ(delivered, 1u);
    }
}

}  // namespace
}  // namespace ostrel::testing
