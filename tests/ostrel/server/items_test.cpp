// Items, kits and the inventory against the simulated server.

#include "ostrel/config/items.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game_texts.hpp"
#include "gateway_fixture.hpp"
#include "ostrel/gamedata/failure_texts.hpp"
#include "ostrel/gamedata/stack_sizes.hpp"
#include "ostrel/server/server_setup.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::testing {
namespace {

using log::Level;

std::vector<MockItem> items_of(MockPaperServer& server, const std::string& id) {
    std::vector<MockItem> out;
    const auto player = server.world().player("Streamer");
    for (const auto& it : player->inventory)
        if (it.id == id) out.push_back(it);
    return out;
}

int errors_and_warnings(const log::Capture& cap) {
    int n = 0;
    for (const auto& r : cap.records()) n += r.name == "minecraft" && r.level >= Level::WARNING;
    return n;
}

TEST_F(GatewayTest, PlainGiveHandsTheItemOver) {
    EXPECT_TRUE(
        delivered(drive(mc->give("Streamer", "diamond_sword", 1, "", {{"sharpness", 5}, {"looting", 3}}))));
    EXPECT_EQ(sent(), std::vector<std::string>{
                          "give Streamer minecraft:diamond_sword[enchantments={sharpness:5,looting:3}] 1"});
    const auto swords = items_of(server, "minecraft:diamond_sword");
    ASSERT_EQ(swords.size(), 1u);
    EXPECT_EQ(swords[0].enchantments,
              (std::vector<std::pair<std::string, int>>{{"sharpness", 5}, {"looting", 3}}));

    EXPECT_FALSE(delivered(drive(mc->give("Ghost", "diamond_sword", 1))));  // not online: try again later
    EXPECT_EQ(errors_and_warnings(cap), 0);
}

// A reply in the game's words that the same command can never work is a refusal on both paths,
// with those words; what can change ("No player was found") stays "not yet".
TEST_F(GatewayTest, RepliesThatCanNeverWorkAreRefusedWithTheServersWords) {
    struct Case {
        const char* what;
        std::string item;
        int count;
        std::string equip;
        Enchantments enchantments;
        bool slot_taken;    // the equipment slot already holds an item (the plain give runs)
        std::string words;  // what the refusal carries
    } cases[] = {
        {"unknown item", "mystery_block", 1, "", {}, false, "Unknown item 'minecraft:mystery_block'"},
        {"unknown item into a slot",
         "mystery_block",
         1,
         "armor.head",
         {},
         false,
         "Unknown item 'minecraft:mystery_block'"},
        {"misspelt enchantment",
         "diamond_sword",
         1,
         "",
         {{"sharpnes", 5}},
         false,
         "Malformed 'minecraft:enchantments' component"},
        {"misspelt enchantment into a slot",
         "diamond_helmet",
         1,
         "armor.head",
         {{"protectoin", 4}},
         false,
         "Malformed 'minecraft:enchantments' component"},
        {"above 100 stacks",
         "totem_of_undying",
         1000,
         "",
         {},
         false,
         "Can't give more than 100 of [Totem Of Undying]"},
        {"above 100 stacks, slot taken",
         "totem_of_undying",
         101,
         "weapon.offhand",
         {},
         true,
         "Can't give more than 100 of [Totem Of Undying]"},
        {"above one stack into a slot",
         "totem_of_undying",
         2,
         "weapon.offhand",
         {},
         false,
         "[Totem Of Undying] can only stack up to 1"},
    };
    for (const Case& c : cases) {
        server.world().with([&](MockWorldState& w) {
            w.unknown_items = {"mystery_block"};
            w.players.front().inventory.clear();
            if (c.slot_taken)
                w.players.front().inventory.push_back(MockItem{"minecraft:shield", 1, c.equip, {}});
        });
        cap.clear();
        EXPECT_EQ(
            refusal_of([&] { return drive(mc->give("Streamer", c.item, c.count, c.equip, c.enchantments)); }),
            "refused by the server: " + c.words)
            << c.what;
        EXPECT_EQ(sent().size(), c.equip.empty() ? 1u : 2u) << c.what;
        EXPECT_TRUE(items_of(server, "minecraft:" + c.item).empty()) << c.what;
        EXPECT_EQ(errors_and_warnings(cap), 0) << c.what;  // the job's own line tells it
    }
    // The same item within the game's limits goes out.
    server.world().with([](MockWorldState& w) { w.players.front().inventory.clear(); });
    EXPECT_TRUE(delivered(drive(mc->give("Streamer", "totem_of_undying", 1, "weapon.offhand"))));
    EXPECT_TRUE(delivered(drive(mc->give("Streamer", "totem_of_undying", 100))));
}

// The generated tables are the game's that the program installs: a new MC_VERSION without running
// gamedata/generate.py again fails here.
TEST(GameData, TablesAreOfTheGameTheProgramInstalls) {
    EXPECT_EQ(gamedata::ITEMS_GAME, server_setup::MC_VERSION);
    EXPECT_TRUE(gamedata::FAILURES_GAMES.starts_with(std::string(server_setup::MC_VERSION) + ", "));
    // The stack sizes the configuration check and the slot rule read.
    for (const auto& [id, size] : {std::pair<const char*, int>{"wooden_spear", 1},
                                   {"netherite_spear", 1},
                                   {"black_harness", 1},
                                   {"copper_nautilus_armor", 1},
                                   {"globe_banner_pattern", 1},
                                   {"totem_of_undying", 1},
                                   {"ender_pearl", 16},
                                   {"oak_sign", 16},
                                   {"stone", 64},
                                   {"no_such_item", 64}})
        EXPECT_EQ(items::max_stack(id), size) << id;
}

TEST(RefusalText, TheGamesRefusalsAndNothingElse) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Unknown item 'minecraft:grass'\n...Streamer minecraft:grass<--[HERE]",
         "Unknown item 'minecraft:grass'"},
        {"Incorrect argument for command\n...armor.head<--[HERE]", "Incorrect argument for command"},
        {"Malformed 'minecraft:enchantments' component: 'Failed to get element'\n...<--[HERE]",
         "Malformed 'minecraft:enchantments' component: 'Failed to get element'"},
        {"Can't give more than 6400 of [Diamond]", "Can't give more than 6400 of [Diamond]"},
        {"[Totem of Undying] can only stack up to 1", "[Totem of Undying] can only stack up to 1"},
        {"No player was found", std::nullopt},
        {"Gave 1 [Diamond] to Streamer", std::nullopt},
        {"", std::nullopt},
        // A command word the server lacks (a missing plugin) or a dimension it does not have: the
        // same command fails at every try.
        {"Unknown or incomplete command, see below for error\nttlucky<--[HERE]",
         "Unknown or incomplete command, see below for error"},
        {"Unknown dimension 'minecraft:the_end'", "Unknown dimension 'minecraft:the_end'"},
        {"Can't find element 'minecraft:wither' of type 'minecraft:entity_type'",
         "Can't find element 'minecraft:wither' of type 'minecraft:entity_type'"},
        {"Unable to summon entity", "Unable to summon entity"},
        {"That position is not loaded", std::nullopt},
        {"Test failed", std::nullopt},
        // The game's words with their places filled, on the line that says them.
        {"Monsters cannot be summoned in Peaceful difficulty",
         "Monsters cannot be summoned in Peaceful difficulty"},
        {"The target does not have slot weapon.offhand", "The target does not have slot weapon.offhand"},
        {"ok\nMissing argument x to function ns:f  \n<--[HERE]", "Missing argument x to function ns:f"},
        // A place never reaches over a line's end.
        {"Missing argument x\n to function ns:f", std::nullopt},
        {"plain words from a plugin", std::nullopt},
    };
    for (const auto& [reply, words] : cases) EXPECT_EQ(minecraft::refusal(reply), words) << reply;
    // What can change waits with its reason; the game's failure on the first line decides.
    EXPECT_EQ(minecraft::read_reply("That position is out of this world!", {}).reason(),
              "the player is outside the world (That position is out of this world!)");
    EXPECT_TRUE(
        minecraft::read_reply("No player was found\nUnknown item 'x'", {}).is(Outcome::Kind::waiting));
    EXPECT_TRUE(minecraft::read_reply("Gave 1 [Bread] to Streamer", {"Gave"}).is(Outcome::Kind::delivered));
}

TEST_F(GatewayTest, EquipmentGiveArrivesExactlyOnce) {
    // An empty slot: the item goes into it.
    EXPECT_TRUE(delivered(drive(mc->give("Streamer", "diamond_helmet", 1, "armor.head"))));
    EXPECT_EQ(
        sent(),
        (std::vector<std::string>{
            "execute if items entity Streamer armor.head * run give Streamer minecraft:diamond_helmet 1",
            "execute unless items entity Streamer armor.head * run item replace entity Streamer "
            "armor.head with minecraft:diamond_helmet 1"}));
    auto helmets = items_of(server, "minecraft:diamond_helmet");
    ASSERT_EQ(helmets.size(), 1u);
    EXPECT_EQ(helmets[0].slot, "armor.head");

    // The slot is taken now: the second helmet goes into the inventory.
    EXPECT_TRUE(delivered(drive(mc->give("Streamer", "diamond_helmet", 1, "armor.head"))));
    helmets = items_of(server, "minecraft:diamond_helmet");
    ASSERT_EQ(helmets.size(), 2u);
    EXPECT_EQ(helmets[0].slot, "armor.head");
    EXPECT_EQ(helmets[1].slot, "");

    EXPECT_FALSE(delivered(drive(mc->give("Ghost", "diamond_helmet", 1, "armor.head"))));
    EXPECT_EQ(errors_and_warnings(cap), 0);
}

TEST_F(GatewayTest, KitGoesOutAsOneCommandWithFixedSlots) {
    const Json kit = parse_json(R"([
        {"item": "water_bucket", "slot": 1},
        {"item": "diamond_sword", "count": 1, "slot": 2, "enchantments": {"sharpness": 5, "looting": 3}},
        {"item": "diamond_helmet", "equip": "armor.head"},
        {"item": "totem_of_undying", "equip": "weapon.offhand"},
        {"item": "netherite_pickaxe", "slot": "inventory", "special": "god_pickaxe", "enchantments": {"efficiency": 5}}
    ])");
    server.world().with([](MockWorldState& w) {
        w.find_player("Streamer")->inventory.push_back(MockItem{"minecraft:dirt", 3, "hotbar.0", {}});
    });
    EXPECT_EQ(drive(mc->give_kit("Streamer", kit)), Outcome::delivered());
    EXPECT_EQ(sent(), std::vector<std::string>{Minecraft::kit_command("Streamer", kit)});
    EXPECT_TRUE(cap.contains(Level::DEBUG, "Kit for Streamer: KIT ok player=Streamer items=5"));

    const auto inv = server.world().player("Streamer")->inventory;
    auto slot_of = [&](const std::string& id) {
        const auto it = std::find_if(inv.begin(), inv.end(), [&](const MockItem& i) { return i.id == id; });
        return it == inv.end() ? std::string("missing") : it->slot;
    };
    EXPECT_EQ(slot_of("minecraft:water_bucket"), "hotbar.0");
    EXPECT_EQ(slot_of("minecraft:dirt"), "");  // moved into the inventory
    EXPECT_EQ(slot_of("minecraft:diamond_sword"), "hotbar.1");
    EXPECT_EQ(slot_of("minecraft:diamond_helmet"), "armor.head");
    EXPECT_EQ(slot_of("minecraft:totem_of_undying"), "");
    const auto pick = items_of(server, "minecraft:netherite_pickaxe");
    ASSERT_EQ(pick.size(), 1u);
    EXPECT_EQ(pick[0].enchantments,
              (std::vector<std::pair<std::string, int>>{{"efficiency", 5}, {"velmora_god_pickaxe", 1}}));

    EXPECT_EQ(drive(mc->give_kit("Streamer", Json::array())), Outcome::delivered());
    EXPECT_EQ(sent(), std::vector<std::string>{"ttkit Streamer "});
}

TEST_F(GatewayTest, KitRepliesDecideBetweenDoneNotYetAndNoKitCommand) {
    const Json kit = parse_json(R"([{"item": "mystery_block", "slot": 1}, {"item": "bread"}])");
    struct Case {
        const char* what;
        std::function<void(MockWorldState&, MockPaperServer&)> arrange;
        const char* player;
        std::optional<Outcome::Kind> result;
        Level level;
        std::string line;  // empty: no warning or error at all
    } cases[] = {
        {"no plugin", [](MockWorldState& w, MockPaperServer&) { w.plugin_minor = 0; }, "Streamer",
         std::nullopt, Level::ERROR, ""},
        {"plugin before kits", [](MockWorldState& w, MockPaperServer&) { w.plugin_minor = 4; }, "Streamer",
         std::nullopt, Level::ERROR, ""},
        {"player offline", [](MockWorldState&, MockPaperServer&) {}, "Ghost", Outcome::Kind::waiting,
         Level::WARNING, "Kit not given yet: FAILED offline player=Ghost"},
        {"refusal that names a missing command",
         [](MockWorldState&, MockPaperServer& s) { s.set_reply("ttkit", "FAILED Unknown command"); },
         "Streamer", std::nullopt, Level::ERROR, ""},
        {"empty reply", [](MockWorldState&, MockPaperServer& s) { s.set_reply("ttkit", ""); }, "Streamer",
         Outcome::Kind::unclear, Level::WARNING, "Kit not given yet: "},
    };
    for (const auto& c : cases) {
        server.clear_replies();
        server.world().with([&](MockWorldState& w) {
            w.plugin_minor = 19;
            w.unknown_items.clear();
        });
        server.world().with([&](MockWorldState& w) { c.arrange(w, server); });
        cap.clear();
        const auto got = drive(mc->give_kit(c.player, kit));
        EXPECT_EQ(got ? std::optional(got->kind()) : std::nullopt, c.result) << c.what;
        if (c.line.empty()) {
            EXPECT_EQ(errors_and_warnings(cap), 0) << c.what;
        } else {
            EXPECT_TRUE(cap.contains(c.level, c.line)) << c.what;
            EXPECT_EQ(errors_and_warnings(cap), 1) << c.what;
        }
    }
    // A kit the plugin refuses for good is a refusal with its words.
    server.clear_replies();
    server.world().with([](MockWorldState& w) { w.unknown_items.insert("mystery_block"); });
    cap.clear();
    EXPECT_EQ(refusal_of([&] { return *drive(mc->give_kit("Streamer", kit)); }),
              "refused by the server: FAILED Unknown item id=mystery_block");
    EXPECT_EQ(errors_and_warnings(cap), 0);
    EXPECT_TRUE(items_of(server, "minecraft:bread").empty());  // a refused kit gives nothing
}

TEST_F(GatewayTest, ClearInventoryCountsAnEmptyInventoryAsDone) {
    ASSERT_TRUE(delivered(drive(mc->give("Streamer", "cobblestone", 64))));
    sent();
    EXPECT_TRUE(delivered(drive(mc->clear_inventory("Streamer"))));
    EXPECT_EQ(sent(), std::vector<std::string>{"clear Streamer"});
    EXPECT_TRUE(server.world().player("Streamer")->inventory.empty());
    EXPECT_TRUE(
        delivered(drive(mc->clear_inventory("Streamer"))));  // "No items were found on player Streamer"
    EXPECT_EQ(errors_and_warnings(cap), 0);

    EXPECT_FALSE(delivered(drive(mc->clear_inventory("Ghost"))));
    EXPECT_TRUE(cap.contains(Level::WARNING, "Delete Inventory: server said 'No player was found'"));
    server.set_reply("clear", "");
    EXPECT_FALSE(delivered(drive(mc->clear_inventory("Streamer"))));
    EXPECT_TRUE(cap.contains(Level::WARNING, "Delete Inventory: server said ''"));
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

// Every failure text the game has for the commands the program sends, as the reply to each paid
// action's command: none is ever read as delivered; those for a cause that can change wait with
// their reason, and every other one is refused at its first reply with the game's words.
TEST_F(GatewayTest, NoFailureTextOfTheGameReadsAsDelivered) {
    using game_texts::Kind;
    const std::map<std::string, std::string> waits{
        {"argument.entity.notfound.player", "the player is not online"},
        {"argument.player.unknown", "the player is not online"},
        {"argument.entity.notfound.entity", "the player is not there"},
        {"argument.pos.unloaded", "the chunk is still loading"},
        {"argument.pos.outofworld", "the player is outside the world"},
        {"commands.execute.conditional.fail", "the game's condition is not met yet"},
        {"commands.execute.conditional.fail_count", "the game's condition is not met yet"},
    };
    // The server's own error running the command: the same command may work next time.
    const std::string unclear = "command.failed";
    const Json kit = parse_json(R"([{"item": "bread", "slot": 1}])");
    struct Action {
        const char* name;
        std::string prefix;
        std::function<std::optional<Outcome>()> call;
    };
    const std::vector<Action> actions{
        {"give", "give Streamer", [&] { return std::optional(drive(mc->give("Streamer", "bread", 1))); }},
        {"give into a slot", "execute if items",
         [&] { return std::optional(drive(mc->give("Streamer", "diamond_helmet", 1, "armor.head"))); }},
        {"kit", "ttkit", [&] { return drive(mc->give_kit("Streamer", kit)); }},
        {"clear", "clear Streamer", [&] { return std::optional(drive(mc->clear_inventory("Streamer"))); }},
        {"End teleport", "execute in minecraft:the_end",
         [&] { return std::optional(drive(mc->tp_to_end("Streamer"))); }},
    };
    std::size_t refused = 0, waiting = 0, texts = 0;
    for (const auto& row : game_texts::all()) {
        if (row.kind != Kind::failure) continue;
        ++texts;
        const std::string key(row.key);
        const std::string text = game_texts::format(row.key, {"x", "y", "z", "w", "v", "u"});
        const auto wait = waits.find(key);
        for (const Action& a : actions) {
            SCOPED_TRACE(std::string(a.name) + " <- " + key + ": " + text);
            server.clear_replies();
            server.set_reply(a.prefix, text);
            // The slot give answers both of its commands the same way.
            if (a.prefix == "execute if items") server.set_reply("execute unless items", text);
            const std::optional<Outcome> got = a.call();
            if (!got) continue;  // the kit's fallback: the plugin has no such command
            // An empty inventory is what clearing one wants.
            if (a.prefix == "clear Streamer" && key.starts_with("clear.failed")) {
                EXPECT_TRUE(got->is(Outcome::Kind::delivered));
                continue;
            }
            // The slot give's two commands are conditions: a failed one says nothing of the item.
            if (a.prefix == "execute if items" && key.starts_with("commands.execute.conditional")) {
                EXPECT_TRUE(got->is(Outcome::Kind::unclear)) << got->reason();
                continue;
            }
            if (key == unclear) {
                EXPECT_TRUE(got->is(Outcome::Kind::unclear)) << got->reason();
            } else if (wait != waits.end()) {
                EXPECT_TRUE(got->is(Outcome::Kind::waiting)) << got->reason();
                EXPECT_TRUE(got->reason().starts_with(wait->second)) << got->reason();
            } else {
                EXPECT_TRUE(got->is(Outcome::Kind::refused)) << got->reason();
            }
            EXPECT_NE(got->reason().find(text), std::string::npos) << got->reason();
            refused += got->is(Outcome::Kind::refused);
            waiting += got->is(Outcome::Kind::waiting);
        }
    }
    EXPECT_GT(texts, 200u);  // the table is the game's whole list, not a sample
    EXPECT_GE(refused, (texts - waits.size() - 1) * 4);
    EXPECT_GE(waiting, waits.size() * 4);
}

}  // namespace
}  // namespace ostrel::testing
