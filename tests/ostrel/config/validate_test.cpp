// The configuration checks: every message a user can trigger, compared exactly.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/config/config.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel {
namespace {

// A configuration that passes: the eight sections, one give action and one gift.
Json base_config() {
    // Built anew on each call, so the edits of one case cannot reach the next. Rose points at
    // god_kit, which lets a case replace that action and see the gift named in the message.
    return Json::parse(R"({
        "tiktok": {},
        "minecraft": {"player": ""},
        "voting": {},
        "mobs": {"chat_allowed": ["zombie"]},
        "bosses": {},
        "performance": {},
        "actions": {"god_kit": {"type": "give", "items": [{"item": "diamond_sword", "count": 1}]}},
        "gifts": {"Rose": "god_kit"}
    })");
}

// One edit of the base configuration: the value at `pointer` is set to `value` (JSON text), or
// removed when `value` is empty. An empty `expected` means the configuration passes.
struct Edit {
    // In JSON pointer form: it starts with a slash, and spaces in a key need no escape, as in
    // "/gifts/Heart Me". A slash or tilde inside a key would have to be written as ~1 or ~0.
    std::string pointer;
    // Being JSON text, a string value carries its own quotes, and null is written out as a word.
    // Setting a JSON empty string therefore takes two quote characters, since a truly empty value
    // means removal. The NaN case relies on parse_json accepting that token, which standard JSON
    // does not have.
    std::string value;
};
struct EditCase {
    // Applied from first to last. The order counts, because newly added actions keep the order in
    // which they were inserted.
    std::vector<Edit> edits;
    std::string expected;
};

// Turns the outcome of validate into one string, so passing and failing cases share a single
// comparison: the message of the ConfigError, or an empty string when nothing was thrown.
std::string run(const EditCase& c) {
    Json cfg = base_config();
    for (const auto& e : c.edits) {
        Json::json_pointer ptr(e.pointer);
        // Removal goes through the parent object, because erase takes a key and not a pointer:
        // "/mobs/chat_allowed" erases "chat_allowed" from "/mobs", and "/gifts" erases from the
        // root. Setting needs no such step, as indexing by pointer creates a missing last key,
        // which is how cases add "/actions/a".
        if (e.value.empty())
            cfg[ptr.parent_pointer()].erase(ptr.back());
        else
            cfg[ptr] = parse_json(e.value);
    }
    // Only ConfigError becomes a result. Another exception type leaves this function and fails the
    // running test, so a raw JSON type error cannot pass for a readable message.
    try {
        validate(cfg);
    } catch (const ConfigError& err) {
        return err.what();
    }
    return "";
}

// Puts spec unquoted and unescaped between the list brackets, so it must be valid JSON by itself.
// give(R"({"item": 5})") yields {"type": "give", "items": [{"item": 5}]}. It need not be an
// object: the wrong-kind test passes a bare string to get a malformed entry.
std::string give(const std::string& spec) { return R"({"type": "give", "items": [)" + spec + "]}"; }

// Starts with the colon because cases append it to "action a". The same text is expected for a
// wrongly cased type, a missing one, null and a number.
const std::string TYPES =
    ": type must be 'give', 'boss', 'clear', 'tp_end', 'nuke', 'lucky', 'chunk', 'sound', 'parkour', "
    "'horror' or "
    "'playrooms'";
// The tail of each lifetime message, after the offending pair. An entry of -1 for warden gives
// "bosses.lifetime_per_type: 'warden': -1" followed by this text.
const std::string LIFETIME = " (boss id and seconds, 0 = never removed)";

// Several cases pin down how loosely or strictly values are read. A player of null, false, 0 or no
// player at all counts as no name set, while 5 is checked and refused. For count, true passes as 1
// and false fails as 0, yet 2.0 fails although it is whole. For slot and for the chunk radius,
// true is refused. An optional field set to null passes for equip, slot, radius and height, but
// not for count, enchantments, fatal or cleanup_mode.
TEST(Validate, EveryMessageExactly) {
    // Limits are tried on both sides: count 1000 passes and 1001 fails, chunk radius 96 and 97,
    // nuke radius 64 and 65, n 100 and 101 for horror, 100000 and 100001 for playrooms. With two
    // faults only the first is reported, in the order of the checks and not of the JSON: a nuke
    // with a bad start_s written before a bad radius is refused for its radius. Actions go by
    // insertion order, so a faulty b added before a faulty a is the one named.
    const std::vector<EditCase> cases = {
        // Sections, in their fixed order.
        {{{"/performance", ""}}, "config.json is missing the 'performance' section"},
        {{{"/tiktok", ""}, {"/gifts", ""}}, "config.json is missing the 'tiktok' section"},
        {{{"/gifts", ""}}, "config.json is missing the 'gifts' section"},
        // Player name.
        {{{"/minecraft/player", R"("Steve_01")"}}, ""},
        {{{"/minecraft/player", "null"}}, ""},
        {{{"/minecraft/player", "false"}}, ""},
        {{{"/minecraft/player", "0"}}, ""},
        {{{"/minecraft", "{}"}}, ""},
        {{{"/minecraft/player", R"("Steve 01")"}},
         "minecraft.player 'Steve 01' is not a valid Minecraft name"},
        {{{"/minecraft/player", R"("it's")"}}, "minecraft.player \"it's\" is not a valid Minecraft name"},
        {{{"/minecraft/player", R"("Steve\n")"}},
         "minecraft.player 'Steve\\n' is not a valid Minecraft name"},
        {{{"/minecraft/player", R"("abcdefghijklmnopq")"}},
         "minecraft.player 'abcdefghijklmnopq' is not a valid Minecraft name"},
        {{{"/minecraft/player", "5"}}, "minecraft.player 5 is not a valid Minecraft name"},
        // Chat mobs, aliases, clean-up mode.
        {{{"/mobs/chat_allowed", "[]"}}, ""},
        {{{"/mobs/chat_allowed", R"(["zombie", "dragon2", "dragon2"])"}},
         "mobs.chat_allowed has unknown mob ids: ['dragon2', 'dragon2']"},
        {{{"/mobs/chat_allowed", R"(["Zombie", 5, null])"}},
         "mobs.chat_allowed has unknown mob ids: ['Zombie', 5, None]"},
        {{{"/mobs/extra_aliases", R"({"zomb": "zombie", "big boy": "giantt"})"}},
         "mobs.extra_aliases['big boy'] points to unknown mob 'giantt'"},
        {{{"/mobs/extra_aliases", R"({"golem": ["iron_golem"]})"}},
         "mobs.extra_aliases['golem'] points to unknown mob ['iron_golem']"},
        {{{"/mobs/cleanup_mode", R"("kill")"}}, ""},
        {{{"/mobs/cleanup_mode", R"("Void")"}}, "mobs.cleanup_mode must be 'void' or 'kill'"},
        {{{"/mobs/cleanup_mode", "null"}}, "mobs.cleanup_mode must be 'void' or 'kill'"},
        // Give actions: item ids.
        {{{"/actions/a", give(R"({"item": 5})")}}, ""},
        {{{"/actions/a", give(R"({"count": 1})")}}, "action a: bad item id None"},
        {{{"/actions/a", give(R"({"item": "Stone"})")}}, "action a: bad item id 'Stone'"},
        {{{"/actions/a", give(R"({"item": "stone\n"})")}}, "action a: bad item id 'stone\\n'"},
        {{{"/actions/a", give(R"({"item": 2.5})")}}, "action a: bad item id 2.5"},
        {{{"/actions/a", give(R"({"item": true})")}}, "action a: bad item id True"},
        {{{"/actions/a", give(R"({"item": ")" + std::string(65, 'a') + "\"}")}},
         "action a: bad item id '" + std::string(65, 'a') + "'"},
        {{{"/actions/my kit", give(R"({"item": "stone block"})")}},
         "action my kit: bad item id 'stone block'"},
        // count
        {{{"/actions/a", give(R"({"item": "stone", "count": 1000})")}}, ""},
        {{{"/actions/a", give(R"({"item": "stone", "count": true})")}}, ""},
        {{{"/actions/a", give(R"({"item": "stone", "count": 0})")}}, "action a: count must be 1..1000"},
        {{{"/actions/a", give(R"({"item": "stone", "count": 1001})")}}, "action a: count must be 1..1000"},
        {{{"/actions/a", give(R"({"item": "stone", "count": 2.0})")}}, "action a: count must be 1..1000"},
        {{{"/actions/a", give(R"({"item": "stone", "count": false})")}}, "action a: count must be 1..1000"},
        {{{"/actions/a", give(R"({"item": "stone", "count": null})")}}, "action a: count must be 1..1000"},
        // equip
        {{{"/actions/a", give(R"({"item": "stone", "equip": ""})")}}, ""},
        {{{"/actions/a", give(R"({"item": "stone", "equip": null})")}}, ""},
        {{{"/actions/a", give(R"({"item": "stone", "equip": false})")}}, ""},
        {{{"/actions/a", give(R"({"item": "stone", "equip": "armor.chest"})")}}, ""},
        {{{"/actions/a", give(R"({"item": "stone", "equip": "armor.hat"})")}},
         "action a: equip slot must be one of ['armor.chest', 'armor.feet', 'armor.head', 'armor.legs', "
         "'weapon.offhand']"},
        // slot
        {{{"/actions/a", give(R"({"item": "stone", "slot": null})")}}, ""},
        {{{"/actions/a", give(R"({"item": "stone", "slot": "inventory"})")}}, ""},
        {{{"/actions/a", give(R"({"item": "stone", "slot": 1})")}}, ""},
        {{{"/actions/a", give(R"({"item": "stone", "slot": 9})")}}, ""},
        {{{"/actions/a", give(R"({"item": "stone", "slot": 0})")}},
         "action a: slot must be a hotbar slot 1..9 or \"inventory\""},
        {{{"/actions/a", give(R"({"item": "stone", "slot": 10})")}},
         "action a: slot must be a hotbar slot 1..9 or \"inventory\""},
        {{{"/actions/a", give(R"({"item": "stone", "slot": true})")}},
         "action a: slot must be a hotbar slot 1..9 or \"inventory\""},
        {{{"/actions/a", give(R"({"item": "stone", "slot": "1"})")}},
         "action a: slot must be a hotbar slot 1..9 or \"inventory\""},
        // enchantments
        {{{"/actions/a", give(R"({"item": "stone", "enchantments": {}})")}}, ""},
        {{{"/actions/a", give(R"({"item": "stone", "enchantments": {"sharpness": true}})")}}, ""},
        {{{"/actions/a", give(R"({"item": "stone", "enchantments": []})")}},
         "action a: enchantments must be like {\"sharpness\": 5}"},
        {{{"/actions/a", give(R"({"item": "stone", "enchantments": null})")}},
         "action a: enchantments must be like {\"sharpness\": 5}"},
        {{{"/actions/a", give(R"({"item": "stone", "enchantments": {"sharpness": 0}})")}},
         "action a: bad enchantment 'sharpness': 0 (id like 'sharpness', level 1..255)"},
        {{{"/actions/a", give(R"({"item": "stone", "enchantments": {"sharpness": 256}})")}},
         "action a: bad enchantment 'sharpness': 256 (id like 'sharpness', level 1..255)"},
        {{{"/actions/a", give(R"({"item": "stone", "enchantments": {"Sharpness": 5}})")}},
         "action a: bad enchantment 'Sharpness': 5 (id like 'sharpness', level 1..255)"},
        {{{"/actions/a", give(R"({"item": "stone", "enchantments": {"sharpness": "5"}})")}},
         "action a: bad enchantment 'sharpness': '5' (id like 'sharpness', level 1..255)"},
        // A give without items is a give of nothing.
        {{{"/actions/a", R"({"type": "give"})"}}, ""},
        {{{"/actions/a", R"({"type": "give", "items": []})"}}, ""},
        // Types without options, and unknown types.
        {{{"/actions/a", R"({"type": "clear"})"},
          {"/actions/b", R"({"type": "tp_end"})"},
          {"/actions/c", R"({"type": "lucky"})"},
          {"/actions/d", R"({"type": "sound", "x": [1]})"}},
         ""},
        {{{"/actions/a", R"({"type": "Give"})"}}, "action a" + TYPES},
        {{{"/actions/a", R"({"items": []})"}}, "action a" + TYPES},
        {{{"/actions/a", R"({"type": null})"}}, "action a" + TYPES},
        {{{"/actions/a", R"({"type": 5})"}}, "action a" + TYPES},
        // Chunk actions.
        {{{"/actions/a", R"({"type": "chunk", "fill": "black_hole", "radius": 96})"}}, ""},
        {{{"/actions/a", R"({"type": "chunk", "fill": "air", "radius": null, "fatal": true})"}}, ""},
        {{{"/actions/a", R"({"type": "chunk", "fill": "AIR"})"}},
         "action a: fill must be 'air', 'lava', 'cobweb' or 'black_hole'"},
        {{{"/actions/a", R"({"type": "chunk"})"}},
         "action a: fill must be 'air', 'lava', 'cobweb' or 'black_hole'"},
        {{{"/actions/a", R"({"type": "chunk", "fill": "lava", "fatal": null})"}},
         "action a: fatal must be true or false"},
        {{{"/actions/a", R"({"type": "chunk", "fill": "black_hole", "radius": 97})"}},
         "action a: radius must be a whole number from 32 to 96"},
        {{{"/actions/a", R"({"type": "chunk", "fill": "black_hole", "radius": 64.0})"}},
         "action a: radius must be a whole number from 32 to 96"},
        {{{"/actions/a", R"({"type": "chunk", "fill": "black_hole", "radius": true})"}},
         "action a: radius must be a whole number from 32 to 96"},
        // Nukes.
        {{{"/actions/a", R"({"type": "nuke", "radius": 32, "depth_factor": 2, "carve": "x"})"}}, ""},
        {{{"/actions/a", R"({"type": "nuke", "radius": 64, "blast_view_s": 2.5, "height": null})"}}, ""},
        {{{"/actions/a", R"({"type": "nuke", "radius": 65})"}},
         "action a: radius must be a number from 4 to 64"},
        {{{"/actions/a", R"({"type": "nuke", "radius": NaN})"}},
         "action a: radius must be a number from 4 to 64"},
        {{{"/actions/a", R"({"type": "nuke", "height": true})"}},
         "action a: height must be a number from 15 to 120"},
        {{{"/actions/a", R"({"type": "nuke", "depth_factor": 0.1})"}},
         "action a: depth_factor must be a number from 0.2 to 2.0"},
        {{{"/actions/a", R"({"type": "nuke", "start_s": "1", "radius": 3})"}},
         "action a: radius must be a number from 4 to 64"},
        {{{"/actions/a", R"({"type": "nuke", "start_s": "1"})"}},
         "action a: start_s must be a number from 0 to 2"},
        // Bosses.
        {{{"/actions/a", R"({"type": "boss", "mob": "giant"})"}}, ""},
        {{{"/actions/a", R"({"type": "boss", "mob": "wither", "count": 10})"}}, ""},
        {{{"/actions/a", R"({"type": "boss", "mob": "GIANT"})"}}, "action a: unknown mob 'GIANT'"},
        {{{"/actions/a", R"({"type": "boss"})"}}, "action a: unknown mob None"},
        {{{"/actions/a", R"({"type": "boss", "mob": "giant", "count": 11})"}},
         "action a: count must be 1..10"},
        // Mode actions.
        {{{"/actions/a", R"({"type": "parkour", "op": "up", "n": 100})"}}, ""},
        {{{"/actions/a", R"({"type": "parkour", "op": "jump"})"}},
         "action a: op must be one of ['down', 'final', 'instant_reset', 'punch', 'punch_toggle', 'reset', "
         "'save', "
         "'up']"},
        {{{"/actions/a", R"({"type": "parkour", "op": "up", "n": true})"}}, "action a: n must be 1..100"},
        {{{"/actions/a", R"({"type": "horror", "op": "up", "n": 100})"}}, ""},
        {{{"/actions/a", R"({"type": "horror", "op": "up", "n": 101})"}}, "action a: n must be 1..100"},
        {{{"/actions/a", R"({"type": "horror", "op": "final"})"}},
         "action a: op must be one of ['down', 'punch', 'reset', 'save', 'up']"},
        {{{"/actions/a", R"({"type": "playrooms", "op": "add", "n": 100000})"}}, ""},
        {{{"/actions/a", R"({"type": "playrooms", "op": "add", "n": 100001})"}},
         "action a: n must be 1..100000"},
        {{{"/actions/a", R"({"type": "playrooms"})"}},
         "action a: op must be one of ['add', 'instant_reset', 'remove', 'reset', 'save']"},
        // Boss lifetimes.
        {{{"/bosses/lifetime_per_type", R"({"warden": 0, "wither": 2.5, "ender_dragon": false})"}}, ""},
        {{{"/bosses/lifetime_per_type", R"({"warden": -1})"}},
         "bosses.lifetime_per_type: 'warden': -1" + LIFETIME},
        {{{"/bosses/lifetime_per_type", R"({"zombie": 60})"}},
         "bosses.lifetime_per_type: 'zombie': 60" + LIFETIME},
        {{{"/bosses/lifetime_per_type", R"({"wither": "60"})"}},
         "bosses.lifetime_per_type: 'wither': '60'" + LIFETIME},
        // Gifts.
        {{{"/gifts/Rose", R"("God_Kit")"}}, "gift 'Rose' maps to unknown action 'God_Kit'"},
        {{{"/gifts/Rose", R"(["god_kit", "god_kit "])"}}, "gift 'Rose' maps to unknown action 'god_kit '"},
        {{{"/gifts/Rose", "[]"}}, ""},
        {{{"/gifts/Rose", R"({"god_kit": 1})"}}, ""},
        {{{"/gifts/Heart Me", R"([5])"}}, "gift 'Heart Me' maps to unknown action 5"},
        {{{"/gifts/_disabled", R"([1, {"x": null}])"}, {"/gifts/_names", "7"}}, ""},
        // Two faults: the earlier step wins, then the earlier action.
        {{{"/minecraft/player", R"("a b")"}, {"/actions/a", R"({"type": "x"})"}},
         "minecraft.player 'a b' is not a valid Minecraft name"},
        {{{"/actions/b", R"({"type": "boss", "mob": "x"})"}, {"/actions/a", R"({"type": "x"})"}},
         "action b: unknown mob 'x'"},
    };
    // EXPECT_EQ does not stop the loop, so one run shows every case that differs.
    for (const auto& c : cases) {
        // Identifies the case in a failure, since the table entries have no names. Removing gifts
        // prints as "/gifts=; ", and a case with several edits lists them in the order applied.
        std::string where;
        for (const auto& e : c.edits) where += e.pointer + "=" + e.value + "; ";
        EXPECT_EQ(run(c), c.expected) << where;
    }
}

// Gives whose shape passes but which the game refuses at every delivery: refused at load, naming the
// action and the gifts that would have held up every later gift behind it.
TEST(Validate, GivesTheGameAlwaysRefusesNameTheActionAndItsGifts) {
    // Replacing god_kit leaves the base gift Rose pointing at it, hence the "(gift 'Rose')" in the
    // messages. The last case edits action a instead, which no gift names, and so expects no
    // bracket.
    const std::string kit = "/actions/god_kit";
    // The total may be at most 100 stacks, so the limit depends on the item: ender_pearl stacks to
    // 16, giving 1600, and 1000 passes; totem_of_undying stacks to 1, giving 100, and 1000 fails.
    // With an equip slot the limit is a single stack: 16 pearls fit the off hand and 17 do not.
    // The Lion case also defines action x, so that its gift list holds only known actions, and
    // Rose comes first because the base already contains it.
    const std::vector<EditCase> cases = {
        {{{kit, give(R"({"item": "diamond_sword", "enchantments": {"sharpnes": 5}})")}},
         "action god_kit (gift 'Rose'): the game has no enchantment 'sharpnes' (on diamond_sword)"},
        {{{kit, give(R"({"item": "totem_of_undying", "count": 1000})")}},
         "action god_kit (gift 'Rose'): count 1000 of totem_of_undying is more than the game gives at once "
         "(100, 100 stacks of 1)"},
        {{{kit, give(R"({"item": "ender_pearl", "count": 1000})")}}, ""},  // 100 stacks of 16
        {{{kit, give(R"({"item": "stone", "count": 1000})")}}, ""},
        {{{kit, give(R"({"item": "totem_of_undying", "count": 2, "equip": "weapon.offhand"})")}},
         "action god_kit (gift 'Rose'): count 2 of totem_of_undying does not fit into weapon.offhand (one "
         "stack holds 1)"},
        {{{kit, give(R"({"item": "totem_of_undying", "count": 1, "equip": "weapon.offhand"})")}}, ""},
        // The game's own stack sizes, newer items too: a spear, a harness, a banner pattern stack to 1.
        {{{kit, give(R"({"item": "wooden_spear", "count": 3, "equip": "weapon.offhand"})")}},
         "action god_kit (gift 'Rose'): count 3 of wooden_spear does not fit into weapon.offhand (one "
         "stack holds 1)"},
        {{{kit, give(R"({"item": "wooden_spear", "count": 1, "equip": "weapon.offhand"})")}}, ""},
        {{{kit, give(R"({"item": "red_harness", "count": 101})")}},
         "action god_kit (gift 'Rose'): count 101 of red_harness is more than the game gives at once (100, "
         "100 stacks of 1)"},
        {{{kit, give(R"({"item": "flow_banner_pattern", "count": 2, "equip": "weapon.offhand"})")}},
         "action god_kit (gift 'Rose'): count 2 of flow_banner_pattern does not fit into weapon.offhand (one "
         "stack holds 1)"},
        {{{kit, give(R"({"item": "ender_pearl", "count": 16, "equip": "weapon.offhand"})")}}, ""},
        {{{kit, give(R"({"item": "ender_pearl", "count": 17, "equip": "weapon.offhand"})")}},
         "action god_kit (gift 'Rose'): count 17 of ender_pearl does not fit into weapon.offhand (one stack "
         "holds 16)"},
        {{{kit,
           give(R"({"item": "diamond_helmet", "equip": "armor.head", "enchantments": {"protection": 4}})")}},
         ""},
        // Every gift that names it, in the file's order; none when no gift does.
        {{{"/gifts/Lion", R"(["x", "god_kit"])"},
          {"/actions/x", R"({"type": "clear"})"},
          {kit, give(R"({"item": "bow", "count": 101})")}},
         "action god_kit (gifts 'Rose', 'Lion'): count 101 of bow is more than the game gives at once (100, "
         "100 "
         "stacks of 1)"},
        {{{"/actions/a", give(R"({"item": "bow", "enchantments": {"powr": 5}})")}},
         "action a: the game has no enchantment 'powr' (on bow)"},
    };
    for (const auto& c : cases) {
        std::string where;
        for (const auto& e : c.edits) where += e.pointer + "=" + e.value + "; ";
        // The whole message is compared, so a change to the item, the limit or the list of gifts
        // shows up here as well as a change of wording.
        EXPECT_EQ(run(c), c.expected) << where;
    }
}

// Content of the wrong kind stops the check with a readable ConfigError, never a crash.
TEST(Validate, WrongKindsAreReadableConfigErrors) {
    // The messages name the kind that was found: a list, a text, a number, an object or null. A
    // removed chat_allowed gets its own "is missing" text, different from one of the wrong kind,
    // while an empty list passes in the test of every message. For gifts the level decides: a bare
    // 5 has the wrong shape, whereas a 5 inside a list is reported as an unknown action.
    const std::vector<EditCase> cases = {
        {{{"/mobs", "[]"}}, "config.json: the 'mobs' section must be a JSON object, not a list"},
        {{{"/minecraft", "\"x\""}}, "config.json: the 'minecraft' section must be a JSON object, not a text"},
        {{{"/actions", "[]"}}, "config.json: the 'actions' section must be a JSON object, not a list"},
        {{{"/bosses", "null"}}, "config.json: the 'bosses' section must be a JSON object, not null"},
        {{{"/gifts", "5"}}, "config.json: the 'gifts' section must be a JSON object, not a number"},
        {{{"/mobs/chat_allowed", ""}}, "mobs.chat_allowed is missing: list the mob ids chat may spawn"},
        {{{"/mobs/chat_allowed", "\"zombie\""}}, "mobs.chat_allowed must be a list of mob ids, not a text"},
        {{{"/mobs/extra_aliases", "[]"}},
         "mobs.extra_aliases must be a JSON object of alias to mob id, not a list"},
        {{{"/actions/a", "\"give\""}}, "action a must be a JSON object with a \"type\", not a text"},
        {{{"/actions/a", R"({"type": "give", "items": {"item": "stone"}})"}},
         "action a: items must be a list of item entries, not an object"},
        {{{"/actions/a", give(R"("stone")")}},
         "action a: each item must be a JSON object like {\"item\": \"stone\", \"count\": 1}, not a text"},
        {{{"/bosses/lifetime_per_type", "[]"}},
         "bosses.lifetime_per_type must be a JSON object of boss id to seconds, not a list"},
        {{{"/gifts/Rose", "5"}},
         "gift 'Rose' must map to an action name or a list of action names, not a number"},
        {{{"/gifts/Rose", "null"}},
         "gift 'Rose' must map to an action name or a list of action names, not null"},
    };
    // The pointer alone is enough to identify a case here, because each one has exactly one edit.
    // front() requires that list to be non-empty.
    for (const auto& c : cases) EXPECT_EQ(run(c), c.expected) << c.edits.front().pointer;
    // The whole document may also be of the wrong kind. Only the exception type is checked, not
    // its text.
    EXPECT_THROW(validate(Json::array()), ConfigError);
}

TEST(Validate, QuotedForm) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("text")", "'text'"},
        {R"("it's")", "\"it's\""},
        {R"("it's \"x\"")", "'it\\'s \"x\"'"},
        {R"("a\\b\t\r")", "'a\\\\b\\t\\r'"},
        {R"("\u00e9\u0001")", "'\u00e9\\x01'"},
        {"5", "5"},
        {"-3", "-3"},
        {"2.5", "2.5"},
        {"2.0", "2.0"},
        {"true", "True"},
        {"null", "None"},
        {R"(["a", 1, [false]])", "['a', 1, [False]]"},
        {R"({"a": 1, "b": [null]})", "{'a': 1, 'b': [None]}"},
    };
    // The inputs are JSON text, so escapes inside the raw strings are decoded by the parser, not
    // by the compiler. A backslash written twice there reaches quoted as one, and is doubled again
    // in the result.
    for (const auto& [json, expected] : cases) EXPECT_EQ(quoted(Json::parse(json)), expected) << json;
}

// A match on part of the text would let unwanted characters through behind a valid start. The
// trailing newline gets its own check because in many regex dialects an end anchor also matches
// just before a final newline.
TEST(Validate, AllowListPatternsMatchTheWholeText) {
    EXPECT_TRUE(ITEM_RE.matches("stone"));
    // 64 characters is the longest item id accepted; the check with 65 below fixes the other side
    // of the limit.
    EXPECT_TRUE(ITEM_RE.matches(std::string(64, 'a')));
    // One reason for refusal each: an upper-case letter, a space, a final newline, no characters
    // at all, a colon, and a letter outside ASCII given as its two UTF-8 bytes. The byte escapes
    // end properly only because the next letter, n, is not a hex digit.
    for (const char* bad : {"Stone", "stone block", "stone\n", "", "stone:1", "st\xC3\xB6ne"})
        EXPECT_FALSE(ITEM_RE.matches(bad)) << bad;
    EXPECT_FALSE(ITEM_RE.matches(std::string(65, 'a')));
    // Enchantment ids take underscores but, unlike player names, no digits, as the next check
    // shows.
    EXPECT_TRUE(ENCH_RE.matches("fire_aspect"));
    EXPECT_FALSE(ENCH_RE.matches("sharpness5"));
    // Only the length can be at fault here, since a is an allowed letter: 41 characters are too
    // many.
    EXPECT_FALSE(ENCH_RE.matches(std::string(41, 'a')));
    // Player names may mix upper case, lower case, digits and underscores, where item ids refuse
    // upper case.
    EXPECT_TRUE(PLAYER_RE.matches("Steve_01"));
    // 16 characters are still accepted and 17 are not, so both sides of the limit are fixed.
    EXPECT_TRUE(PLAYER_RE.matches(std::string(16, 'Z')));
    EXPECT_FALSE(PLAYER_RE.matches(std::string(17, 'Z')));
    // The same newline rule as for item ids. Through validate, this name produces the message that
    // shows 'Steve\n' with the escape visible.
    EXPECT_FALSE(PLAYER_RE.matches("Steve\n"));
}

}  // namespace
}  // namespace ostrel
