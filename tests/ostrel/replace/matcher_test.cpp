// The Chunk Replacement vote matcher: what chat can and cannot vote, in both match modes.

#include "ostrel/replace/matcher.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "ostrel/replace/vocabulary.hpp"

namespace ostrel::replace {
namespace {

// Checks how a chat message becomes a block id or no vote. The text helpers come first
// (normalising, singular forms, one-typo distance, the premium and never-votable lists), then
// ReplaceMatcher, which builds its names and ids from a settings object and an optional block list
// of the server. In "exact" mode the whole message has to be a name, give or take a plural or a
// typo; in "contains" mode a name inside a longer message is enough. The settings returned here
// are the base that the tests copy and change one value at a time.
Json tnt_off() { return Json{{"match_mode", "exact"}, {"typo_tolerance", true}, {"disabled", {"tnt"}}}; }

// "-" marks no vote. It cannot be mistaken for a block, because ids consist of lower-case letters,
// digits and underscores.
std::string vote(const ReplaceMatcher& m, std::string_view text) { return m.match(text).value_or("-"); }

TEST(ReplaceVocabulary, TablesHaveTheirSizesAndOrder) {
    EXPECT_EQ(ALIASES.front().first, "grass");
    EXPECT_EQ(ALIASES.back(), (NamePair{"sea lantern block", "sea_lantern"}));
    EXPECT_EQ(FALLBACK.front(), "stone");
    EXPECT_EQ(FALLBACK.back(), "iron_bars");
    int never = 0;
    for (auto id : FALLBACK) never += never_votable(id) ? 1 : 0;
    EXPECT_EQ(never, 7);
}

TEST(ReplaceVocabulary, PureFunctions) {
    // Underscores become spaces, but other punctuation vanishes without leaving one, so
    // "o'Lantern" turns into "olantern". Letters outside ASCII are dropped after lower-casing,
    // which is why the Kelvin sign survives as "k" and the accented letter does not. A message of
    // punctuation alone ends up empty.
    EXPECT_EQ(norm("Grass_Block"), "grass block");
    EXPECT_EQ(norm("Sand!!!"), "sand");
    EXPECT_EQ(norm("?!... ,"), "");
    EXPECT_EQ(norm(""), "");
    EXPECT_EQ(norm("\u212Aelp"), "kelp");  // the Kelvin sign lower-cases to "k"
    EXPECT_EQ(norm("  Jack o'Lantern\t"), "jack olantern");
    EXPECT_EQ(norm("caf\u00e9 block"), "caf block");

    // Returns every candidate, not one answer, and leaves it to the caller to look them up: "ies"
    // to "y", without "es", without "s". A word in "ss" such as "grass" has none, and in a phrase
    // only the last word changes.
    EXPECT_EQ(singular("berries"), (std::vector<std::string>{"berry", "berri", "berrie"}));
    EXPECT_EQ(singular("grass"), std::vector<std::string>{});
    EXPECT_EQ(singular("grass blocks"), std::vector<std::string>{"grass block"});
    EXPECT_EQ(singular("turtle eggs"), std::vector<std::string>{"turtle egg"});
    EXPECT_EQ(singular("cobwebs"), std::vector<std::string>{"cobweb"});

    struct Case {
        const char* a;
        const char* b;
        bool near;
    };
    // True for at most one edit: a letter added, removed or changed, or two neighbours swapped.
    // "ab" and "ba" are one swap; "abcd" and "badc" need two, so they are not near. Equal words
    // count as near.
    for (const Case& c : std::vector<Case>{{"ab", "ba", true},
                                           {"abcd", "badc", false},
                                           {"watter", "water", true},
                                           {"glass", "galss", true},
                                           {"sandstone", "sand stone", true},
                                           {"abc", "abc", true},
                                           {"abc", "abcde", false},
                                           {"abc", "axc", true},
                                           {"abc", "xbz", false},
                                           {"abcd", "acbe", false},
                                           {"", "a", true}}) {
        // Both orders are tried, since the two lengths may differ either way and the result must
        // not depend on which word comes first.
        EXPECT_EQ(dist1(c.a, c.b), c.near) << c.a << " / " << c.b;
        EXPECT_EQ(dist1(c.b, c.a), c.near) << c.b << " / " << c.a;
    }

    EXPECT_EQ(display_name("red_mushroom_block"), "Red Mushroom Block");
    // Capitalising each word would give "Jack O Lantern" here and "Tnt" below, so both need names
    // of their own.
    EXPECT_EQ(display_name("jack_o_lantern"), "Jack o'Lantern");
    EXPECT_EQ(display_name("tnt"), "TNT");

    for (const char* text :
         {"lava", "Cobwebs", "cave air", "lava cauldron", "delete chunk", "AIR!", "cave_air"}) {
        EXPECT_TRUE(is_premium_text(text)) << text;
    }
    // The whole message has to be premium: "lava stone" also names an ordinary block and is left
    // to the vote matching.
    for (const char* text : {"lava stone", "", "!!", "stone"}) EXPECT_FALSE(is_premium_text(text)) << text;

    for (const char* id : {"oak_fence", "crimson_fence_gate", "glass_pane", "chain", "iron_chain",
                           "iron_bars", "end_rod", "TNT ", "scaffolding", "resin_clump"}) {
        EXPECT_TRUE(never_votable(id)) << id;
    }
    // Near misses of the list above: a bare "fence" or "rod" is not blocked, although "oak_fence"
    // and "end_rod" are.
    for (const char* id : {"stone", "fence", "chains", "rod"}) EXPECT_FALSE(never_votable(id)) << id;
}

TEST(ReplaceMatcher, FallbackMatcherHasTheStatedShape) {
    const ReplaceMatcher m(tnt_off());
    EXPECT_EQ(m.types.size(), 93u);
    EXPECT_EQ(m.names.size(), 153u);
    std::vector<std::string> banned = m.banned();
    std::sort(banned.begin(), banned.end());
    EXPECT_EQ(banned, (std::vector<std::string>{"glass pane", "honey block", "iron bars", "magma block",
                                                "oak fence", "powder snow", "tnt"}));
    // An empty server list counts as no list. Taken literally, it would leave nothing to vote for.
    const ReplaceMatcher empty_list(tnt_off(), std::vector<std::string>{});
    EXPECT_EQ(empty_list.names.items(), m.names.items());
    EXPECT_EQ(empty_list.types.items(), m.types.items());
    EXPECT_EQ(m.type_count(), 93u);
    EXPECT_EQ(m.name_count(), 153u);
    // No name may lead to an id outside `types`, for instance one that was removed while its
    // aliases stayed.
    for (const auto& [name, id] : m.names.items()) EXPECT_TRUE(m.types.contains(id)) << name;
}

TEST(ReplaceMatcher, VotesTable) {
    struct Row {
        const char* text;
        const char* exact;     // "-" for no vote
        const char* contains;  // nullptr: as in exact
    };
    // "stone " has 6 characters, so 54 more make 60 and 55 make 61. The first still votes in
    // "contains" mode and the second does not, which puts the limit at 60. The strings must
    // outlive the rows, which keep only their c_str().
    const std::string long60 = "stone " + std::string(54, 'x');
    const std::string long61 = "stone " + std::string(55, 'x');
    // Short words get no typo allowance: "umd" is one swap from "mud" and "icex" one letter from
    // "ice", yet neither votes, while the plural "ices" does. Blocked names hold against plurals
    // and typos too ("tnts", "lavva"). In "contains" mode a blocked phrase must not vote through
    // its tail, so "powder snow block" does not become "snow block". "sand stone" differs by mode:
    // whole, it is one space away from "sandstone"; searched for names, it yields "stone".
    const std::vector<Row> rows{
        {"watter", "water", nullptr},
        {"galss", "glass", nullptr},
        {"sstone", "stone", nullptr},
        {"grass blocks", "grass_block", nullptr},
        {"turtle eggs", "turtle_egg", nullptr},
        {"diamonds", "diamond_block", nullptr},
        {"cobble", "cobblestone", nullptr},
        {"dirt block", "dirt", nullptr},
        {"Jack o'Lantern", "jack_o_lantern", nullptr},
        {"jack o lantern", "jack_o_lantern", nullptr},
        {"jackolantern", "jack_o_lantern", nullptr},
        {"JACK_O_LANTERN", "jack_o_lantern", nullptr},
        {"snow", "snow_block", nullptr},
        {"snow block", "snow_block", nullptr},
        {"lava", "-", nullptr},
        {"Lava", "-", nullptr},
        {"air", "-", nullptr},
        {"cobwebs", "-", nullptr},
        {"webs", "-", nullptr},
        {"delete chunk", "-", nullptr},
        {"lava chunk", "-", nullptr},
        {"nothing", "-", nullptr},
        {"none", "-", nullptr},
        {"lavva", "-", nullptr},
        {"tnt", "-", nullptr},
        {"tnts", "-", nullptr},
        {"powder snow", "-", nullptr},
        {"powder snows", "-", nullptr},
        {"oak fence", "-", nullptr},
        {"oak fences", "-", nullptr},
        {"glass pane", "-", nullptr},
        {"glass panes", "-", nullptr},
        {"iron bar", "-", nullptr},
        {"honey", "-", nullptr},
        {"magma", "-", nullptr},
        {"dynamite", "-", nullptr},
        {"sand stone", "sandstone", "stone"},
        {"lava stone", "-", "stone"},
        {"powder snow block", "-", "-"},
        {"mud", "mud", nullptr},
        {"umd", "-", nullptr},
        {"icex", "-", nullptr},
        {"ices", "ice", nullptr},
        {"I vote stone please", "-", "stone"},
        {"lava lava", "-", "-"},
        {long61.c_str(), "-", "-"},
        {long60.c_str(), "-", "stone"},
    };
    const ReplaceMatcher exact(tnt_off());
    Json contains_settings = tnt_off();
    contains_settings["match_mode"] = "contains";
    const ReplaceMatcher contains(contains_settings);
    for (const Row& r : rows) {
        EXPECT_EQ(vote(exact, r.text), r.exact) << "exact: " << r.text;
        EXPECT_EQ(vote(contains, r.text), r.contains ? r.contains : r.exact) << "contains: " << r.text;
    }
}

TEST(ReplaceMatcher, SettingsAndBlockListsChangeTheVotes) {
    Json no_typos = tnt_off();
    no_typos["typo_tolerance"] = false;
    EXPECT_EQ(vote(ReplaceMatcher(no_typos), "watter"), "-");

    Json disabled = tnt_off();
    // Entries may be aliases or written as display names; both resolve to an id, so 93 becomes 91.
    // With grass gone, the word "grass" is one letter from "glass" and votes for that.
    disabled["disabled"] = {"grass", "Stone Block"};
    const ReplaceMatcher without(disabled);
    EXPECT_EQ(without.types.size(), 91u);
    EXPECT_EQ(vote(without, "grass"), "glass");
    EXPECT_EQ(vote(without, "stone"), "-");

    for (const char* mode : {"exact", "contains"}) {
        Json aliased = tnt_off();
        aliased["match_mode"] = mode;
        // Pairs in braces become a JSON object here. An alias may point to another alias
        // ("pebbles" to "cobble" to cobblestone), but it can neither take over a premium word
        // ("web") nor lead to a premium block ("lavas").
        aliased["extra_aliases"] = {
            {"rocks", "stone"}, {"web", "stone"}, {"pebbles", "cobble"}, {"lavas", "lava"}};
        const ReplaceMatcher m(aliased);
        EXPECT_EQ(vote(m, "rocks"), "stone") << mode;
        EXPECT_EQ(vote(m, "web"), "-") << mode;
        EXPECT_EQ(vote(m, "pebbles"), "cobblestone") << mode;
        EXPECT_EQ(vote(m, "lavas"), "-") << mode;
    }

    const ReplaceMatcher server_list(tnt_off(), {"stone", "Dirt", "air", "lava", "oak_fence", "chain",
                                                 "end_rod", "minecraft:sand", std::string(65, 'a')});
    // Only "stone" is left of nine entries. "Dirt", "minecraft:sand" and the 65-letter name do not
    // have the form of an id, air and lava are premium, and the fence, chain and rod are never
    // votable.
    EXPECT_EQ(server_list.types.size(), 1u);
    for (const char* text : {"dirt", "sand", "chains", "end rod", "lava"}) {
        EXPECT_EQ(vote(server_list, text), "-") << text;
    }
    EXPECT_EQ(vote(server_list, "stone"), "stone");

    // A hand-edited file with values of the wrong kind still gives a matcher.
    const Json odd = {{"match_mode", 3}, {"disabled", {1, nullptr, "tnt"}}, {"extra_aliases", {{"x", 5}}}};
    const ReplaceMatcher tolerant(odd);
    EXPECT_EQ(tolerant.types.size(), 93u);
    EXPECT_EQ(vote(tolerant, "stone"), "stone");
    // Here the settings themselves have the wrong kind, a string for a list and a list for an
    // object, and the usual 93 ids remain.
    EXPECT_EQ(ReplaceMatcher(Json{{"disabled", "tnt"}, {"extra_aliases", {1, 2}}}).types.size(), 93u);
}

TEST(ReplaceMatcher, NamesAndBlocks) {
    const ReplaceMatcher m(tnt_off());
    // Names can be asked for blocks that nobody can vote for, such as tnt and lava, while blocks()
    // returns an empty list for tnt.
    EXPECT_EQ(m.name("tnt"), "TNT");
    EXPECT_EQ(m.name("lava"), "Lava");
    EXPECT_EQ(m.name("jack_o_lantern"), "Jack o'Lantern");
    EXPECT_EQ(m.blocks("stone"), std::vector<std::string>{"stone"});
    EXPECT_TRUE(m.blocks("tnt").empty());
    EXPECT_EQ(m.exact("dirt blocks"), "dirt");
}

TEST(ReplaceMatcher, FuzzedMessagesOnlyEverVoteVotableIds) {
    Json settings = tnt_off();
    const ReplaceMatcher exact(settings);
    settings["match_mode"] = "contains";
    const ReplaceMatcher contains(settings);
    std::vector<std::string> parts;
    for (const auto& [n, id] : exact.names.items()) parts.push_back(n);
    for (auto w : PREMIUM_WORDS) parts.emplace_back(w);
    // Banned names and premium words are mixed in among the votable ones, so that the pieces can
    // join into forbidden phrases.
    for (const auto& b : exact.banned()) parts.push_back(b);
    for (const char* p : {"!!", "'", "_", " ", "\u00e9", "\u212A", "\u00df", "  ", "?", "LAVA", "Tnt"})
        parts.emplace_back(p);
    // The id is placed as one word in the "ttblocks replace" command, so a space or other sign in
    // it would change the command's arguments.
    const std::regex id_re("^[a-z0-9_]{1,64}$");
    // The fixed seed repeats the same messages on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<std::size_t> pick(0, parts.size() - 1);
    std::uniform_int_distribution<int> count(1, 8);
    int votes = 0;
    for (int i = 0; i < 5000; ++i) {
        std::string msg;
        for (int k = count(rng); k > 0 && msg.size() < 80; --k) {
            msg += parts[pick(rng)];
            // A space follows only about half of the parts, so names also run into each other.
            if (rng() % 2) msg += ' ';
        }
        // The last part may go past 80 bytes. The cut can fall inside a multi-byte character, so
        // the matchers also meet broken UTF-8.
        if (msg.size() > 80) msg.resize(80);
        for (const ReplaceMatcher* m : {&exact, &contains}) {
            const auto id = m->match(msg);
            if (!id) continue;
            ++votes;
            EXPECT_TRUE(m->types.contains(*id)) << msg;
            EXPECT_FALSE(is_premium_id(*id)) << msg;
            EXPECT_FALSE(never_votable(*id)) << msg;
            EXPECT_TRUE(std::regex_match(*id, id_re)) << msg;
        }
    }
    EXPECT_GT(votes, 1000);  // the mix does reach the vote paths
}

}  // namespace
}  // namespace ostrel::replace
