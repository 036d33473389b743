// The two block modes' settings: the stored section laid over the mode's defaults, and Block
// Destruction's functions handing over to Chunk Replacement's for a configuration of that mode.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/config/modes/replace.hpp"
#include "ostrel/util/json.hpp"
#include "settings_overlay.hpp"

using ostrel::Json;
namespace blocks = ostrel::blocks;
namespace replace = ostrel::replace;

namespace {

// The keys of the default timer section, in their stored order and the same for both modes. The
// defaults are walked against this list position by position, so a key added to the timer defaults
// has to be added here at the same place.
const char* const TIMER_KEYS[] = {"size",         "text_size",   "ring",       "ring_color", "warn_color",
                                  "danger_color", "track_color", "face_color", "text_color", "number_ring",
                                  "digits",       "warn_s",      "danger_s",   "background", "bg_color",
                                  "on_top",       "show_label",  "geometry"};

// A configuration of `mode` holding `section` under the mode's name; a discarded value: none.
Json config_of(const char* mode, Json section) {
    Json cfg = Json{{"mode", mode}, {"_path", "/nowhere/config.json"}};
    // A discarded value serves as the mark for "no section" because null is itself a case to be
    // stored: with nullptr the key exists and holds null, with a discarded value the key is not
    // there.
    if (!section.is_discarded()) cfg[mode] = std::move(section);
    return cfg;
}

TEST(BlockSettingsTest, StoredSectionOverTheDefaults) {
    struct Case {
        const char* what;
        const char* mode;
        Json section;  // discarded: no section at all
        // This is kept apart from `section` because not everything stored survives: for "retired
        // keys" the section has three entries, but only round_s 9 is expected in the result.
        Json patch;    // what the result holds beyond the defaults
    };
    const Json none = Json(Json::value_t::discarded);
    const Json same = Json::object();
    const Json lucky_table = Json::array({Json{{"id", "tnt_rain"}, {"name", "TNT rain"}, {"weight", 2.5}}});
    // An area_size that is not accepted falls back to the default without an error: 18, "20", true
    // and null all give 16, while 20 and 30 are kept. Other values pass unchecked, such as the
    // text "soon" for round_s, and unknown keys are carried along. The shrine and void keys are
    // dropped for replace only; in blocks, shrine_fatal counts as an ordinary unknown key.
    const Case cases[] = {
        {"no section", "replace", none, same},
        {"empty section", "replace", Json::object(), same},
        {"null section", "replace", nullptr, same},
        {"area 18", "replace", {{"area_size", 18}}, same},
        {"area text", "replace", {{"area_size", "20"}}, same},
        {"area true", "replace", {{"area_size", true}}, same},
        {"area 30", "replace", {{"area_size", 30}}, {{"area_size", 30}}},
        {"retired keys",
         "replace",
         {{"shrine_fatal", true}, {"void_fatal", false}, {"round_s", 9}},
         {{"round_s", 9}}},
        {"unknown key", "replace", {{"custom", {{"a", {1, "b"}}}}}, {{"custom", {{"a", {1, "b"}}}}}},
        {"timer warn only", "replace", {{"timer", {{"warn_s", 7}}}}, {{"timer", {{"warn_s", 7}}}}},
        {"unknown timer key", "replace", {{"timer", {{"glow", 1}}}}, {{"timer", {{"glow", 1}}}}},
        {"null timer", "replace", {{"timer", nullptr}}, same},
        {"rev 0", "replace", {{"_rev", 0}}, {{"_rev", 0}}},
        {"values unchecked",
         "replace",
         {{"round_s", "soon"}, {"disabled", Json::array()}},
         {{"round_s", "soon"}, {"disabled", Json::array()}}},
        {"no section", "blocks", none, same},
        {"empty section", "blocks", Json::object(), same},
        {"null section", "blocks", nullptr, same},
        {"area 20", "blocks", {{"area_size", 20}}, {{"area_size", 20}}},
        {"area 18", "blocks", {{"area_size", 18}}, same},
        {"area text", "blocks", {{"area_size", "20"}}, same},
        {"area true", "blocks", {{"area_size", true}}, same},
        {"area null", "blocks", {{"area_size", nullptr}}, same},
        {"timer geometry only",
         "blocks",
         {{"timer", {{"geometry", {100, 200}}}}},
         {{"timer", {{"geometry", {100, 200}}}}}},
        {"lucky table", "blocks", {{"lucky_table", lucky_table}}, {{"lucky_table", lucky_table}}},
        {"shrine key is not retired here", "blocks", {{"shrine_fatal", true}}, {{"shrine_fatal", true}}},
    };
    for (const auto& c : cases) {
        const Json cfg = config_of(c.mode, c.section);
        const bool is_replace = std::string(c.mode) == "replace";
        const Json& defaults = is_replace ? replace::DEFAULT_SETTINGS() : blocks::DEFAULT_SETTINGS();
        // The expected value is built by the tests' own overlay helper from the mode's defaults,
        // so it does not depend on the function being tested.
        const Json expected = ostrel::testing::overlay(defaults, c.patch);
        // Ordered comparison: keys in the defaults' order, unknown ones last.
        EXPECT_EQ(blocks::settings(cfg), expected) << c.mode << ": " << c.what;
        // For this mode blocks::settings hands over, so the direct call must give the same result
        // as the call through blocks.
        if (is_replace) {
            EXPECT_EQ(replace::settings(cfg), expected) << c.what;
        }
        // Building the configuration a second time gives the reference: settings() must not write
        // defaults into the caller's object or remove retired keys from it.
        EXPECT_EQ(cfg, config_of(c.mode, c.section)) << c.mode << ": " << c.what << " (cfg unchanged)";
    }

    for (const char* mode : {"replace", "blocks"}) {
        const Json d = blocks::settings(config_of(mode, Json(Json::value_t::discarded)));
        EXPECT_EQ(d["round_s"], std::string(mode) == "replace" ? 5 : 60) << mode;
        EXPECT_EQ(d["area_size"], 16) << mode;
        // This has to stop the test on a mismatch, because the loop below indexes TIMER_KEYS with
        // i++ and would read past its end if the timer had more keys.
        ASSERT_EQ(d["timer"].size(), std::size(TIMER_KEYS)) << mode;
        std::size_t i = 0;
        for (const auto& [key, value] : d["timer"].items()) EXPECT_EQ(key, TIMER_KEYS[i++]) << mode;
        // A stored real number equal to a size stays as stored.
        const Json real = blocks::settings(config_of(mode, {{"area_size", 25.0}}));
        // The type is checked on its own because JSON numbers compare by value: 25 equals 25.0, so
        // the equality below would also pass after a conversion to an integer.
        EXPECT_TRUE(real["area_size"].is_number_float()) << mode;
        EXPECT_EQ(real["area_size"], 25.0) << mode;
    }
    const Json r = replace::settings(config_of("replace", Json(Json::value_t::discarded)));
    EXPECT_EQ(r["disabled"], Json::array({"tnt"}));
    // Both thresholds lie inside this mode's default round of 5 s: the warning at 3, then danger
    // at 2.
    EXPECT_EQ(r["timer"]["warn_s"], 3);
    EXPECT_EQ(r["timer"]["danger_s"], 2);
}

TEST(BlockSettingsTest, EveryResultIsItsOwnCopy) {
    for (const char* mode : {"replace", "blocks"}) {
        const Json cfg = config_of(mode, Json::object());
        // A copy, not a reference: defaults() returns a reference to the mode's table, and a
        // reference here would compare a changed table with itself and notice nothing.
        const Json defaults = blocks::defaults(cfg);
        Json first = blocks::settings(cfg);
        // One change goes into a nested list and one into a nested object, so a result that shared
        // only its inner values with the defaults would be caught as well.
        first["disabled"].push_back("dirt");
        first["timer"]["size"] = 999;
        EXPECT_EQ(blocks::settings(cfg), defaults) << mode;
        EXPECT_EQ(blocks::defaults(cfg), defaults) << mode;
    }
}

TEST(BlockSettingsTest, OnlyTheModeReplaceHandsOver) {
    struct Case {
        // The type is Json rather than text so that modes of the wrong kind can be tried. Only the
        // exact text "replace" hands over: "Replace", 5 and the list ["replace"] do not.
        Json mode;  // discarded: no "mode" key
        bool replace;
    } cases[] = {
        {"replace", true}, {"blocks", false},  {Json(Json::value_t::discarded), false}, {"survival", false},
        {5, false},        {"Replace", false}, {Json::array({"replace"}), false}};
    // Both sections present, so the result shows which one was read.
    Json cfg = Json{{"replace", {{"round_s", 7}}}, {"blocks", {{"round_s", 70}}}};
    for (const auto& c : cases) {
        // `cfg` is shared by all the cases, so the key left by the previous one has to be removed
        // here, not merely left unset.
        if (c.mode.is_discarded())
            cfg.erase("mode");
        else
            cfg["mode"] = c.mode;
        const std::string what = c.mode.is_discarded() ? "no mode" : c.mode.dump();
        EXPECT_EQ(blocks::hands_over(cfg), c.replace) << what;
        // The addresses are compared, so returning an equal copy would fail: callers get the
        // mode's own table.
        EXPECT_EQ(&blocks::defaults(cfg),
                  c.replace ? &replace::DEFAULT_SETTINGS() : &blocks::DEFAULT_SETTINGS())
            << what;
        EXPECT_EQ(blocks::settings(cfg)["round_s"], c.replace ? 7 : 70) << what;
        // Neither stored section holds lucky_help, so its presence shows which defaults were used,
        // whereas round_s above shows which section was read.
        EXPECT_EQ(blocks::settings(cfg).contains("lucky_help"), !c.replace) << what;
    }
}

TEST(BlockSettingsTest, ChunkTables) {
    EXPECT_EQ(replace::lookup(replace::FILLS, "lava"), "lava");
    // The two tables do not hold the same names: black_hole has a title but no fill. A name that
    // is not found gives nullopt, not an empty text.
    EXPECT_EQ(replace::lookup(replace::FILLS, "black_hole"), std::nullopt);
    EXPECT_EQ(replace::lookup(replace::TITLES, "black_hole"), "BLACK HOLE!");
    EXPECT_EQ(replace::lookup(replace::TITLES, "vote"), std::nullopt);
}

}  // namespace
