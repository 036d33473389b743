// The built-in-action step: removals, additions per mode and the upgrades of old defaults.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/config/config.hpp"

namespace ostrel {
namespace {

using Names = std::vector<std::string>;

// `input` is run through the step; `result` is its list; every (pointer, JSON) of `expect` must
// hold afterwards ("absent" for a value that must not be there).
struct Case {
    // Shown as the trace of a failing check, which is how a failure in the table is found.
    const char* name;
    const char* input;
    // The order and the repeats count. A leading "-" marks a removal, and a name stands twice when
    // the action was first added and then upgraded in the same run.
    Names result;
    // Only the pointers listed here are looked at, so a change elsewhere in the configuration goes
    // unnoticed unless it appears in `result`.
    std::vector<std::pair<std::string, std::string>> expect;
};

// The full list for a configuration that has none of these actions. The dropper case writes its
// list out instead, because its pk_save already exists: it is left as it is and not reported.
const Names PARKOUR = {"sound_only", "pk_up_1",  "pk_down_1",       "pk_up_5",  "pk_down_5",       "pk_reset",
                       "pk_save",    "pk_punch", "pk_punch_toggle", "pk_final", "pk_instant_reset"};

// Removals are reported first, then additions, then upgrades. With empty actions in survival,
// "nuke" is added and then upgraded to _rev 6, so it appears twice; with a stored nuke of radius
// 48 it appears once, and with one already at _rev 6 not at all. Upgrades follow the order of the
// stored actions, with an added nuke at the end, as golden_apples_x10, golden_apples, nuke show.
// Changes to the bosses section are not reported, so those cases have the same list as a plain
// survival one.
const std::vector<Case> CASES = {
    {"survival gains the built-in actions",
     R"({"actions": {}})",
     {"sound_only", "tp_to_end", "nuke", "nuke"},
     {{"/actions/sound_only", R"({"type": "sound"})"},
      {"/actions/tp_to_end", R"({"type": "tp_end"})"},
      {"/actions/nuke", R"({"type": "nuke", "radius": 32, "height": 45, "fall_s": 5, "blast_view_s": 2.5,
                            "camera_distance": 7, "_rev": 6})"}}},
    {"a missing actions section is made",
     R"({"gifts": {}})",
     {"sound_only", "tp_to_end", "nuke", "nuke"},
     {}},
    {"parkour gets its own actions and no upgrade",
     R"({"mode": "parkour", "actions": {"god_kit": {"type": "give", "items": []}}})",
     PARKOUR,
     {{"/actions/god_kit", R"({"type": "give", "items": []})"},
      {"/actions/tp_to_end", "absent"},
      {"/actions/nuke", "absent"},
      {"/actions/pk_up_5", R"({"type": "parkour", "op": "up", "n": 5})"}}},
    {"dropper uses the parkour actions",
     R"({"mode": "dropper", "actions": {"pk_save": {"type": "sound"}}})",
     {"sound_only", "pk_up_1", "pk_down_1", "pk_up_5", "pk_down_5", "pk_reset", "pk_punch", "pk_punch_toggle",
      "pk_final", "pk_instant_reset"},
     {{"/actions/pk_save", R"({"type": "sound"})"}}},
    {"horror",
     R"({"mode": "horror", "actions": {}})",
     {"sound_only", "vorn_up_1", "vorn_down_1", "vorn_up_5", "vorn_down_5", "vorn_reset", "vorn_save",
      "vorn_punch"},
     {{"/actions/nuke", "absent"}}},
    {"playrooms",
     R"({"mode": "playrooms", "actions": {}})",
     {"sound_only", "pr_add_balls", "pr_remove_balls", "pr_reset", "pr_save", "pr_instant_reset"},
     {{"/actions/pr_add_balls", R"({"type": "playrooms", "op": "add", "n": 100})"}}},
    {"replace drops bosses and the gifts naming them",
     R"({"mode": "replace",
         "actions": {"wither_1": {"type": "boss", "mob": "wither"}, "kit": {"type": "give", "items": []},
                     "sound_only": {"type": "sound"}, "tp_to_end": {"type": "tp_end"},
                     "nuke": {"type": "nuke", "_rev": 6}, "dragon_1": {"type": "boss", "mob": "ender_dragon"}},
         "gifts": {"Rose": ["kit", "wither_1"], "GG": "kit", "5655": "dragon_1",
                   "_names": {"5655": "Lion", "Rose": "Rose"}, "_disabled": ["GG", "Rose", "Rose"]}})",
     {"-wither_1", "-dragon_1", "air_chunk", "lava_chunk", "cobweb_chunk", "black_hole"},
     {{"/gifts", R"({"GG": "kit", "_names": {}, "_disabled": ["GG", "Rose"]})"},
      {"/actions/kit", R"({"type": "give", "items": []})"},
      {"/actions/air_chunk", R"({"type": "chunk", "fill": "air"})"}}},
    {"blocks is treated like survival",
     R"({"mode": "blocks", "actions": {"b": {"type": "boss", "mob": "ghast"}}})",
     {"sound_only", "tp_to_end", "nuke", "nuke"},
     {{"/actions/b", R"({"type": "boss", "mob": "ghast"})"}}},
    {"a gift naming a retired action without one is deleted",
     R"({"actions": {"sound_only": {"type": "sound"}, "tp_to_end": {"type": "tp_end"},
                     "nuke": {"type": "nuke", "_rev": 6},
                     "unlimited_void": {"type": "give", "items": []}},
         "gifts": {"Galaxy": "malevolent_shrine", "Rose": "nuke"}})",
     {"-malevolent_shrine"},
     {{"/gifts", R"({"Rose": "nuke"})"}, {"/actions/unlimited_void", R"({"type": "give", "items": []})"}}},
    {"removed fills and guardians go with their gifts",
     R"({"actions": {"v": {"type": "chunk", "fill": "vote"}, "g": {"type": "guardian"},
                     "sound_only": {"type": "sound"}, "tp_to_end": {"type": "tp_end"},
                     "nuke": {"type": "nuke", "_rev": 6}},
         "gifts": {"A": "v", "B": {"g": 1}, "C": "nuke"}})",
     {"-v", "-g"},
     {{"/gifts", R"({"C": "nuke"})"}, {"/actions/v", "absent"}, {"/actions/g", "absent"}}},
    {"an old god kit is brought up to date",
     R"({"actions": {"god_kit": {"type": "give", "items": [
         {"item": "diamond_sword", "count": 1}, {"item": "ender_pearl", "count": 1},
         {"item": "red_bed", "count": 1}, {"item": "bread", "count": 32}]}}})",
     {"sound_only", "tp_to_end", "nuke", "god_kit", "nuke"},
     {{"/actions/god_kit", R"({"type": "give", "items": [
         {"item": "diamond_sword", "count": 1, "slot": 2},
         {"item": "ender_pearl", "count": 16, "slot": 5},
         {"item": "oak_planks", "count": 64, "slot": 4},
         {"item": "ender_eye", "count": 17, "slot": 7},
         {"item": "enchanted_golden_apple", "count": 2, "slot": 6},
         {"item": "bread", "count": 32, "slot": 8},
         {"item": "netherite_pickaxe", "count": 1, "special": "god_pickaxe",
          "enchantments": {"efficiency": 5, "unbreaking": 3, "mending": 1, "fortune": 3}, "slot": "inventory"},
         {"item": "red_bed", "count": 2, "slot": "inventory"},
         {"item": "totem_of_undying", "count": 1, "slot": 9}], "_rev": 6})"}}},
    {"a kit at revision 3 gets the god pickaxe in place",
     R"({"actions": {"god_kit": {"type": "give", "_rev": 3, "items": [
         {"item": "diamond_pickaxe", "count": 1, "enchantments": {"silk_touch": 1, "efficiency": 3}, "slot": 9},
         {"item": "diamond_pickaxe", "count": 1, "equip": "weapon.offhand"}]}}})",
     {"sound_only", "tp_to_end", "nuke", "god_kit", "nuke"},
     {{"/actions/god_kit/items/0", R"({"item": "netherite_pickaxe", "count": 1,
         "enchantments": {"silk_touch": 1, "efficiency": 5, "unbreaking": 3, "mending": 1, "fortune": 3},
         "slot": 9, "special": "god_pickaxe"})"},
      {"/actions/god_kit/items/1", R"({"item": "diamond_pickaxe", "count": 1, "equip": "weapon.offhand"})"},
      {"/actions/god_kit/_rev", "6"}}},
    {"an equipped kit entry keeps its place and gets no slot",
     R"({"actions": {"god_kit": {"type": "give", "_rev": 2, "items": [
         {"item": "bow", "count": 1, "equip": "weapon.offhand", "slot": 1}, {"item": "arrow", "count": 64}]}}})",
     {"sound_only", "tp_to_end", "nuke", "god_kit", "nuke"},
     {{"/actions/god_kit/items/0", R"({"item": "bow", "count": 1, "equip": "weapon.offhand", "slot": 1})"},
      {"/actions/god_kit/items/1", R"({"item": "arrow", "count": 64, "slot": "inventory"})"}}},
    {"an empty list or object in equip counts as set; empty text and 0 do not",
     R"({"actions": {"god_kit": {"type": "give", "_rev": 2, "items": [
         {"item": "bread", "count": 1, "equip": []}, {"item": "bow", "count": 1, "equip": {}},
         {"item": "arrow", "count": 64, "equip": ""}, {"item": "ender_eye", "count": 1, "equip": 0}]}}})",
     {"sound_only", "tp_to_end", "nuke", "god_kit", "nuke"},
     {{"/actions/god_kit/items/0", R"({"item": "bread", "count": 1, "equip": []})"},
      {"/actions/god_kit/items/1", R"({"item": "bow", "count": 1, "equip": {}})"},
      {"/actions/god_kit/items/2", R"({"item": "arrow", "count": 64, "equip": "", "slot": "inventory"})"},
      {"/actions/god_kit/items/3", R"({"item": "ender_eye", "count": 1, "equip": 0, "slot": 7})"}}},
    {"a current kit and a kit of another type are left alone",
     R"({"actions": {"god_kit": {"type": "give", "_rev": 6, "items": [{"item": "red_bed", "count": 1}]},
                     "other": {"type": "give"}}})",
     {"sound_only", "tp_to_end", "nuke", "nuke"},
     {{"/actions/god_kit", R"({"type": "give", "_rev": 6, "items": [{"item": "red_bed", "count": 1}]})"}}},
    {"a god kit that is not a give is left alone",
     R"({"actions": {"god_kit": {"type": "boss", "mob": "wither"}}})",
     {"sound_only", "tp_to_end", "nuke", "nuke"},
     {{"/actions/god_kit", R"({"type": "boss", "mob": "wither"})"}}},
    {"old boss lifetime defaults become 120 s",
     R"({"actions": {}, "bosses": {"lifetime_per_type": {"warden": 180, "wither": 300.0}}})",
     {"sound_only", "tp_to_end", "nuke", "nuke"},
     {{"/bosses", R"({"lifetime_per_type": {"warden": 120, "wither": 120}, "_rev": 4})"}}},
    {"other boss lifetimes stay",
     R"({"actions": {}, "bosses": {"_rev": 2, "lifetime_per_type": {"warden": 200, "wither": 250}}})",
     {"sound_only", "tp_to_end", "nuke", "nuke"},
     {{"/bosses", R"({"_rev": 4, "lifetime_per_type": {"warden": 200, "wither": 250}})"}}},
    {"boss lifetimes at revision 3 only get the wither step",
     R"({"actions": {}, "bosses": {"_rev": 3, "lifetime_per_type": {"warden": 180, "wither": 300}}})",
     {"sound_only", "tp_to_end", "nuke", "nuke"},
     {{"/bosses", R"({"_rev": 4, "lifetime_per_type": {"warden": 180, "wither": 120}})"}}},
    {"an old nuke radius of 48 becomes 32",
     R"({"actions": {"nuke": {"type": "nuke", "radius": 48}}})",
     {"sound_only", "tp_to_end", "nuke"},
     {{"/actions/nuke", R"({"type": "nuke", "radius": 32, "camera_distance": 7, "_rev": 6})"}}},
    {"other nuke radii and a camera distance stay",
     R"({"actions": {"nuke": {"type": "nuke", "radius": 20, "camera_distance": 9, "_rev": 5}}})",
     {"sound_only", "tp_to_end", "nuke"},
     {{"/actions/nuke", R"({"type": "nuke", "radius": 20, "camera_distance": 9, "_rev": 6})"}}},
    {"golden apples and their quantity variants become enchanted",
     R"({"actions": {"golden_apples_x10": {"type": "give", "_base": "golden_apples",
                                           "items": [{"item": "golden_apple", "count": 10}]},
                     "golden_apples": {"type": "give", "items": [{"item": "golden_apple", "count": 1},
                                                                 {"item": "bread", "count": 1}]},
                     "apples": {"type": "give", "items": [{"item": "golden_apple", "count": 1}]}}})",
     {"sound_only", "tp_to_end", "nuke", "golden_apples_x10", "golden_apples", "nuke"},
     {{"/actions/golden_apples_x10/items/0/item", R"("enchanted_golden_apple")"},
      {"/actions/golden_apples_x10/_apple_rev", "1"},
      {"/actions/golden_apples/items", R"([{"item": "enchanted_golden_apple", "count": 1},
                                         {"item": "bread", "count": 1}])"},
      {"/actions/apples", R"({"type": "give", "items": [{"item": "golden_apple", "count": 1}]})"}}},
};

// Gives the text "absent" for a missing value instead of null, so that a stored null and a missing
// key stay apart.
Json at(const Json& j, const std::string& pointer) {
    Json::json_pointer p(pointer);
    // contains() is asked first because a read from a const value cannot create the missing key
    // and needs the whole path to exist.
    return j.contains(p) ? j[p] : Json("absent");
}

// The stored _rev decides which upgrades still run, and a missing one means all of them. A god kit
// without _rev gets counts, slots and the god pickaxe; at 2 it still gets slots; at 3 only its
// pickaxe is changed, with efficiency going from 3 to 5 while silk_touch and slot 9 stay. Boss
// lifetimes without _rev go from 180 and 300 to 120; at 3 the warden keeps 180 and only the wither
// changes. Only exact old defaults are replaced: 200, 250 and a nuke radius of 20 are the user's
// own and stay.
TEST(BuiltinActions, UpgradeTable) {
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        Json cfg = Json::parse(c.input);
        // The step changes `cfg` in place and returns the names, so both the list and the
        // configuration have to be checked.
        EXPECT_EQ(add_builtin_actions(cfg), c.result);
        // A pointer to a whole section also proves what is gone from it. In the replace case
        // "Rose" named kit and wither_1: the whole gift is deleted although kit still exists, and
        // so is "5655", which named dragon_1. Their entries leave _names, and _disabled goes from
        // GG, Rose, Rose to GG, Rose, so one of the two repeats remains.
        for (const auto& [pointer, expected] : c.expect) {
            // The bare word is not valid JSON, so it has to be caught before parsing.
            Json want = expected == std::string("absent") ? Json("absent") : Json::parse(expected);
            // The texts are compared because they also show key order and number type. The
            // wither's 300.0 must become 120, and 120.0 would be equal as a value but not as text.
            // A _rev that was missing is expected last, while an existing one keeps its place.
            EXPECT_EQ(at(cfg, pointer).dump(), want.dump()) << pointer;
        }
        // Idempotent: a second run changes nothing.
        Json again = cfg;
        // The marks left by the first run make this hold: _rev 6 on the nuke and the kit, _rev 4
        // on the bosses and _apple_rev 1 on the golden apples. A new upgrade needs such a mark
        // too, unless its result no longer matches its own condition.
        EXPECT_EQ(add_builtin_actions(again), Names{});
        // Needed besides the empty list, since a change to the bosses would not be reported there.
        EXPECT_EQ(again.dump(), cfg.dump());
    }
}

// Changing an upgraded configuration must not reach the built-in tables, or one configuration's
// edits would turn up in the next one that is upgraded.
TEST(BuiltinActions, TablesAreCopiedNotShared) {
    Json cfg = Json::parse(R"({"actions": {"god_kit": {"type": "give", "_rev": 2, "items": []}}})");
    add_builtin_actions(cfg);
    // The kit started with no items at revision 2, so the entry at index 0 is the pickaxe that the
    // upgrade has just added. The change goes two levels deep, where a shallow copy would still be
    // shared.
    cfg["actions"]["god_kit"]["items"][0]["enchantments"]["efficiency"] = 1;
    cfg["actions"]["nuke"]["radius"] = 4;
    EXPECT_EQ(PICKAXE()["enchantments"]["efficiency"], 5);
    EXPECT_EQ(BUILTIN_ACTIONS()["nuke"]["radius"], 32);
}

// Content of the wrong kind is left for the checks to report; the step never fails on it.
TEST(BuiltinActions, WrongKindsAreLeftForTheChecks) {
    // The wrong kind sits at a different depth each time: the root, the actions, one action, its
    // items, a single entry, the enchantments, a _rev that is text or null, and the gifts with
    // their _names and _disabled.
    const char* inputs[] = {
        R"({"actions": []})",
        R"({"actions": {"god_kit": {"type": "give", "items": "x"}}})",
        R"({"actions": {"god_kit": {"type": "give", "_rev": "1", "items": []}}})",
        R"({"actions": {"god_kit": {"type": "give", "items": [5, null, {"item": 3}]}}})",
        R"({"actions": {"golden_apples": {"type": "give", "items": {"a": 1}}}})",
        R"({"actions": {"w": {"type": "guardian"}, "x": 7}, "gifts": {"A": 5, "B": null, "_names": [],
            "_disabled": "A"}})",
        R"({"actions": {"god_kit": {"type": "give", "_rev": 3,
            "items": [{"item": "diamond_pickaxe", "enchantments": [1]}]}}, "bosses": {"_rev": null}})",
        R"([1, 2])",
    };
    for (const char* input : inputs) {
        Json cfg = Json::parse(input);
        EXPECT_NO_THROW(add_builtin_actions(cfg)) << input;
    }
    // The index picks the god kit whose items are a text, so an entry put in front of it in the
    // list would change what is tested here.
    Json cfg = Json::parse(inputs[1]);
    add_builtin_actions(cfg);
    // The kit gets no _rev either: content that could not be upgraded is not marked as up to date.
    EXPECT_EQ(cfg["actions"]["god_kit"], Json::parse(R"({"type": "give", "items": "x"})"));
}

}  // namespace
}  // namespace ostrel
