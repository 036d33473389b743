// Chat names: word splitting, plurals, the alias table and both matching modes.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ostrel/config/mobs.hpp"

namespace ostrel::mobs {
namespace {

using Words = std::vector<std::string>;
using Allowed = std::set<std::string, std::less<>>;

// Checks the path from a chat comment to a mob id, stage by stage. Text is normalised into words,
// an alias table maps phrases of such words to ids, and the matcher looks up phrases of the
// comment in that table. Phrases and comments must go through the same normalising, or an alias
// spelled with hyphens or capitals could not be found. The table tests compare whole tables or
// exact counts, so a new mob or alias changes the expected numbers here.
std::vector<std::string> all_ids() { return {ALL_MOBS().begin(), ALL_MOBS().end()}; }

// Lower-casing comes before splitting, which is why the Kelvin sign survives as a "k". What is
// then not an ASCII letter or digit ends a word, including accented letters, emoji and invalid
// bytes: "pigé 2" gives "pig" and "2".
TEST(Normalize, SplitsLowerCasedWordsOfLettersAndDigits) {
    // The literal with \xFF is written in two pieces because the "b" of "byte" is a hex digit and
    // would otherwise be read as part of the escape.
    const std::vector<std::pair<std::string, Words>> cases = {
        {"I want a WITHER-skeleton, pls!", {"i", "want", "a", "wither", "skeleton", "pls"}},
        {"Zombie_Pigman!!", {"zombie", "pigman"}},
        {"", {}},
        {"pigé 2", {"pig", "2"}},
        {"🐷🐷 !!", {}},
        {"  PIG\tcow\n", {"pig", "cow"}},
        {"\xE2\x84\xAAITTY", {"kitty"}},  // KELVIN SIGN lower-cases to "k"
        {"P\xC4\xB0G", {"pi", "g"}},      // İ lower-cases to "i" + a combining dot
        {"bad\xFF"
         "byte",
         {"bad", "byte"}},
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(normalize(text), words) << text;
}

// Endings such as x, ch, sh and s take "es", and a consonant before y gives "ies". The two-letter
// "by" is the exception and only gets an "s". Irregular forms are not attempted: "wolf" gives
// "wolfs", and "wolves" has to come from the alias table.
TEST(Plurals, OneNaiveFormPerWord) {
    const std::map<std::string, std::string> cases = {
        {"fox", "foxes"},    {"witch", "witches"}, {"fish", "fishes"},  {"nautilus", "nautiluses"},
        {"sheep", "sheeps"}, {"wolf", "wolfs"},    {"allay", "allays"}, {"stray", "strays"},
        {"spy", "spies"},    {"by", "bys"},        {"pig", "pigs"},     {"", "s"},
    };
    for (const auto& [word, plural] : cases) EXPECT_EQ(_plurals(word), Words{plural}) << word;
}

TEST(AliasTable, FullTableHasTheExpectedPhrasesAndNoCollisions) {
    const Allowed every(ALL_MOBS().begin(), ALL_MOBS().end());
    const AliasTable full = build_alias_table(every);
    EXPECT_EQ(full.size(), 254u);
    for (const auto& [phrase, id] : full) {
        // A built-in alias with a misspelled target would fail here or be missing from the count
        // above.
        EXPECT_TRUE(is_known_mob(id));
        EXPECT_LE(normalize(phrase).size(), 2u) << phrase;
    }

    // Each id alone: its 2 (one word) or 4 (two words) generated names, plus the aliases that name
    // it. No generated name is claimed by two ids, and 220 of them exist in all.
    std::map<std::string, std::set<std::string>> generated;
    for (const auto& id : ALL_MOBS()) {
        // Building the table for one id at a time shows which names that id produces by itself. In
        // the full table a phrase has just one owner, so a clash between two ids would be hidden.
        const AliasTable own = build_alias_table(Allowed{id});
        std::size_t aliases = 0;
        for (const auto& [alias, target] : MANUAL_ALIASES) aliases += target == id;
        const std::size_t words = id.find('_') == std::string::npos ? 1 : 2;
        EXPECT_GE(own.size(), 2 * words) << id;
        // An upper bound only, because an alias may equal a generated name and then adds no entry.
        // A two-word id with one alias has 4 or 5 phrases.
        EXPECT_LE(own.size(), 2 * words + aliases) << id;
        for (const auto& [phrase, target] : own) {
            EXPECT_EQ(target, id);
            EXPECT_EQ(full.at(phrase), id) << phrase;
            // The table does not say whether a phrase was generated or came from an alias, so
            // phrases that match an alias are left out here. The nine that are both are put back
            // below.
            const bool alias = std::any_of(MANUAL_ALIASES.begin(), MANUAL_ALIASES.end(),
                                           [&phrase = phrase](const auto& a) { return a.first == phrase; });
            if (!alias) generated[phrase].insert(id);
        }
    }
    // The nine built-in aliases that equal a generated name.
    for (const char* same : {"irongolem", "sheep", "enderdragon", "witches", "foxes", "chickens", "cows",
                             "bees", "copper golem"})
        generated[same].insert(full.at(same));
    EXPECT_EQ(generated.size(), 220u);
    for (const auto& [phrase, ids] : generated) EXPECT_EQ(ids.size(), 1u) << phrase;
    // Aliases that equal a generated name add nothing to the table, so they are subtracted. 254 -
    // 220 = 34 phrases exist only as aliases, which makes 43 built-in aliases in all.
    EXPECT_EQ(full.size() - generated.size(), MANUAL_ALIASES.size() - 9);
}

// Extra aliases are applied before ids outside the allowed set are dropped. With only the pig
// allowed, pointing "pig" at the cow first takes the phrase from the pig and then loses it
// altogether. An alias of punctuation alone normalises to the empty phrase and stays in the table.
TEST(AliasTable, AllowedSetsAndExtraAliases) {
    struct Case {
        const char* name;
        Allowed allowed;
        ExtraAliases extra;
        std::map<std::string, std::string> want;  // the whole table
    };
    const std::vector<Case> cases = {
        {"pig only", {"pig"}, {}, {{"pig", "pig"}, {"pigs", "pig"}, {"piggy", "pig"}}},
        {"extra takes a generated phrase",
         {"pig", "cow"},
         {{"pig", "cow"}},
         {{"pig", "cow"}, {"pigs", "pig"}, {"piggy", "pig"}, {"cow", "cow"}, {"cows", "cow"}}},
        {"taken phrase of a mob outside allowed disappears",
         {"pig"},
         {{"pig", "cow"}},
         {{"pigs", "pig"}, {"piggy", "pig"}}},
        {"extra with messy spelling",
         {"wolf"},
         {{"Big-Boss_Man", "wolf"}, {"!!", "wolf"}},
         {{"wolf", "wolf"},
          {"wolfs", "wolf"},
          {"wolves", "wolf"},
          {"dog", "wolf"},
          {"dogs", "wolf"},
          {"doggo", "wolf"},
          {"puppy", "wolf"},
          {"big boss man", "wolf"},
          {"", "wolf"}}},
        {"unknown target ignored, built-in alias retargeted",
         {"cat", "pig"},
         {{"oink", "pigg"}, {"kitty", "pig"}},
         {{"cat", "cat"},
          {"cats", "cat"},
          {"kitten", "cat"},
          {"kitty", "pig"},
          {"pig", "pig"},
          {"pigs", "pig"},
          {"piggy", "pig"}}},
        {"empty allowed", {}, {{"x", "pig"}}, {}},
    };
    for (const auto& c : cases) {
        const AliasTable t = build_alias_table(c.allowed, c.extra);
        // Copied into a std::map so that one comparison catches both missing and surplus phrases.
        const std::map<std::string, std::string> got(t.begin(), t.end());
        EXPECT_EQ(got, c.want) << c.name;
    }

    // Both ids share the word "wither", so the shorter name must not take over the longer phrases.
    const AliasTable wither = build_alias_table({"wither", "wither_skeleton"});
    for (const char* p : {"wither", "withers", "the wither"}) EXPECT_EQ(wither.at(p), "wither") << p;
    for (const char* p :
         {"wither skeleton", "witherskeleton", "wither skeletons", "witherskeletons", "wither skelly"})
        EXPECT_EQ(wither.at(p), "wither_skeleton") << p;
}

TEST(AliasTable, LaterAliasWithTheSamePhraseWins) {
    // Both normalise to "big cat": the later entry wins.
    const AliasTable t = build_alias_table({"cat", "ocelot"}, {{"Big Cat", "cat"}, {"big-cat", "ocelot"}});
    EXPECT_EQ(t.at("big cat"), "ocelot");
}

std::optional<std::string> id(const char* s) { return std::string(s); }
constexpr std::nullopt_t none = std::nullopt;

// Contains mode takes the leftmost phrase, and the longest one at that position, so "zombie
// villager" is not read as a zombie. Matching goes by whole words: "pig2" is a single word and
// finds nothing. An unrecognised mode behaves like contains.
TEST(MobMatcher, CommentsAgainstAllowedListsInBothModes) {
    const std::string sixty_fillers = [] {
        std::string s;
        for (int i = 0; i < 60; ++i) s += "blah ";
        return s;
    }();
    // Only the first 60 words count. After 59 fillers the pig is word 60 and is found; after 60 it
    // is word 61 and is not. Joining it to the last filler with a hyphen does not help, since the
    // hyphen splits words too.
    std::string fifty_nine_fillers;
    for (int i = 0; i < 59; ++i) fifty_nine_fillers += "blah ";

    struct Case {
        std::vector<std::string> allowed;
        const char* mode;
        std::string comment;
        std::optional<std::string> want;
    };
    const std::vector<std::string> all = all_ids();
    const std::vector<Case> cases = {
        // contains: case, hyphens, plurals, aliases; leftmost, then longest
        {all, "contains", "Spawn a WITHER-skeleton please!", id("wither_skeleton")},
        {all, "contains", "cow or pig", id("cow")},
        {all, "contains", "pig cow", id("pig")},
        {all, "contains", "I love my doggo", id("wolf")},
        {all, "contains", "irongolem", id("iron_golem")},
        {all, "contains", "two IRON GOLEMS pls", id("iron_golem")},
        {all, "contains", "more foxes!!", id("fox")},
        {all, "contains", "spiders everywhere", id("spider")},
        {all, "contains", "zombie pigmen attack", id("zombified_piglin")},
        {all, "contains", "zombie villager", id("zombie_villager")},
        {all, "contains", "pig2", none},
        {all, "contains", "pig 2", id("pig")},
        {all, "contains", "", none},
        {all, "contains", "?!? 🐷🐷", none},
        {{"wither"}, "contains", "wither skeleton", id("wither")},
        {{"pig"}, "contains", "cow or pig", id("pig")},
        {all, "contains", fifty_nine_fillers + "pig", id("pig")},
        {all, "contains", sixty_fillers + "pig", none},
        {all, "contains", sixty_fillers.substr(0, sixty_fillers.size() - 1) + "-pig", none},
        {all, "anything-else", "a pig please", id("pig")},
        // exact: the whole comment is one phrase
        {all, "exact", "Pig!", id("pig")},
        {all, "exact", "a pig", none},
        {all, "exact", "pig pig", none},
        {all, "exact", "Zombie-Pigman", id("zombified_piglin")},
        {all, "exact", "  WITHER_skeletons ", id("wither_skeleton")},
        {{"cow"}, "exact", "Pig!", none},
        {all, "exact", "", none},
        {all, "exact", sixty_fillers + "pig", none},
        {{}, "contains", "pig", none},
        {{}, "exact", "pig", none},
    };
    for (const auto& c : cases) {
        MobMatcher m(c.allowed, {}, c.mode);
        EXPECT_EQ(m.match(c.comment), c.want) << c.mode << ": " << c.comment.substr(0, 60);
    }
}

// Contains mode does not find this four-word alias even when the comment consists of nothing else.
// Exact mode looks up the whole normalised comment, so length does not matter there, but one extra
// word spoils the match.
TEST(MobMatcher, LongExtraAliasOnlyInExactMode) {
    const ExtraAliases extra = {{"Big Bad Pink Oinker", "pig"}};
    MobMatcher contains({"pig", "cow"}, extra, "contains");
    MobMatcher exact({"pig", "cow"}, extra, "exact");
    EXPECT_EQ(contains.match("big bad pink oinker"), none);
    EXPECT_EQ(exact.match("Big-Bad pink OINKER!"), id("pig"));
    EXPECT_EQ(exact.match("a big bad pink oinker"), none);
}

TEST(MobMatcher, DisableRemovesEveryNameOfTheMob) {
    MobMatcher m({"pig", "cow"});
    m.disable("pig");
    for (const char* c : {"pig", "pigs", "piggy"}) EXPECT_EQ(m.match(c), none) << c;
    EXPECT_EQ(m.match("cows"), id("cow"));
    // A copy taken by value, so it keeps the earlier contents while the matcher goes on changing
    // its own table. Disabling a mob that is not allowed, or an id that does not exist, must leave
    // the table as it was.
    const AliasTable before = m.table();
    m.disable("zombie");
    m.disable("not_a_mob");
    EXPECT_EQ(m.table(), before);
    EXPECT_EQ(m.allowed(), (Allowed{"cow"}));
}

// The message names each unknown id once, in sorted order, however often the config repeats it.
// Ids are case-sensitive, so "Pig" is unknown, and it sorts before lower-case names. An id
// containing an apostrophe is put in double quotes instead of single ones.
TEST(MobMatcher, UnknownIdsFailWithTheSortedList) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"pig", "zombiee", "dragon", "zombiee"}, "Unknown mob ids in config: ['dragon', 'zombiee']"},
        {{"dragon"}, "Unknown mob ids in config: ['dragon']"},
        {{"Pig", "it's"}, "Unknown mob ids in config: ['Pig', \"it's\"]"},
    };
    for (const auto& [allowed, text] : cases) {
        try {
            MobMatcher m(allowed);
            // Reached only if the constructor accepted the bad list. Without this line a missing
            // exception would let the test pass unnoticed.
            ADD_FAILURE() << "no error for " << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    }
    EXPECT_NO_THROW(MobMatcher({}));
}

}  // namespace
}  // namespace ostrel::mobs
