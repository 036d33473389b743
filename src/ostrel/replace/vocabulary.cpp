/*
 * Supplies the word tables and text rules that decide what a chat message or block id means.
 * norm() brings text to one spelling, singular() offers forms without a plural ending, and dist1()
 * tells whether two texts are one slip apart; callers combine them with the tables. Two spellings
 * of a block are in use: names have blanks between words, ids have underscores. A lookup with the
 * wrong one finds nothing, so the functions here convert or expect a given form. Nothing keeps
 * state between calls.
 */
#include "ostrel/replace/vocabulary.hpp"

#include <algorithm>

#include "ostrel/util/text.hpp"

namespace ostrel::replace {

// The left side must be written as norm() would leave it, in lower case with single blanks,
// because alias_target() compares it letter for letter; "Hay-Bale" as a key would not be found.
// The right side is an id with underscores. The size is part of the type: one entry too many does
// not compile, while one too few leaves an empty pair at the end.
const std::array<NamePair, 64> ALIASES{{
    {"grass", "grass_block"},
    {"grass block", "grass_block"},
    {"grassblock", "grass_block"},
    {"dirt block", "dirt"},
    {"log", "oak_log"},
    {"logs", "oak_log"},
    {"wood", "oak_log"},
    {"oak", "oak_log"},
    {"tree", "oak_log"},
    {"plank", "oak_planks"},
    {"planks", "oak_planks"},
    {"wood planks", "oak_planks"},
    {"wooden planks", "oak_planks"},
    {"leaf", "oak_leaves"},
    {"leaves", "oak_leaves"},
    {"wool", "white_wool"},
    {"concrete", "white_concrete"},
    {"diamond", "diamond_block"},
    {"diamonds", "diamond_block"},
    {"gold", "gold_block"},
    {"iron", "iron_block"},
    {"emerald", "emerald_block"},
    {"emeralds", "emerald_block"},
    {"netherite", "netherite_block"},
    {"coal", "coal_block"},
    {"redstone", "redstone_block"},
    {"lapis", "lapis_block"},
    {"lapis lazuli", "lapis_block"},
    {"copper", "copper_block"},
    {"quartz", "quartz_block"},
    {"amethyst", "amethyst_block"},
    {"slime", "slime_block"},
    {"honey", "honey_block"},
    {"hay", "hay_block"},
    {"hay bale", "hay_block"},
    {"bone", "bone_block"},
    {"snow", "snow_block"},
    {"moss", "moss_block"},
    {"magma", "magma_block"},
    {"brick", "bricks"},
    {"cobble", "cobblestone"},
    {"endstone", "end_stone"},
    {"egg", "turtle_egg"},
    {"eggs", "turtle_egg"},
    {"turtle eggs", "turtle_egg"},
    {"dynamite", "tnt"},
    {"mushroom", "red_mushroom_block"},
    {"dripstone", "dripstone_block"},
    {"melon block", "melon"},
    {"pumpkins", "pumpkin"},
    {"watermelon", "melon"},
    {"jackolantern", "jack_o_lantern"},
    {"jack o lantern", "jack_o_lantern"},
    {"nether rack", "netherrack"},
    {"soulsand", "soul_sand"},
    {"obby", "obsidian"},
    {"ice block", "ice"},
    {"glass block", "glass"},
    {"sand block", "sand"},
    {"stone block", "stone"},
    {"water block", "water"},
    {"honeycomb", "honeycomb_block"},
    {"prismarine block", "prismarine"},
    {"sea lantern block", "sea_lantern"},
}};

// Also holds ids that chat can never pick, such as tnt, glass_pane and oak_fence. They earn no
// votes, but the matcher takes their names from here to refuse them: without tnt in this list,
// "tnt" would be banned only when the server's own list has it. Keep the size in step with the
// entries, since a missing one would be an empty id.
const std::array<std::string_view, 100> FALLBACK{"stone",
                                                 "granite",
                                                 "diorite",
                                                 "andesite",
                                                 "deepslate",
                                                 "cobblestone",
                                                 "dirt",
                                                 "grass_block",
                                                 "coarse_dirt",
                                                 "podzol",
                                                 "mud",
                                                 "clay",
                                                 "sand",
                                                 "red_sand",
                                                 "gravel",
                                                 "sandstone",
                                                 "water",
                                                 "ice",
                                                 "packed_ice",
                                                 "blue_ice",
                                                 "snow_block",
                                                 "powder_snow",
                                                 "obsidian",
                                                 "crying_obsidian",
                                                 "netherrack",
                                                 "soul_sand",
                                                 "soul_soil",
                                                 "basalt",
                                                 "blackstone",
                                                 "end_stone",
                                                 "glowstone",
                                                 "magma_block",
                                                 "glass",
                                                 "tinted_glass",
                                                 "oak_log",
                                                 "spruce_log",
                                                 "birch_log",
                                                 "oak_planks",
                                                 "oak_leaves",
                                                 "white_wool",
                                                 "white_concrete",
                                                 "terracotta",
                                                 "bricks",
                                                 "stone_bricks",
                                                 "mossy_cobblestone",
                                                 "moss_block",
                                                 "honey_block",
                                                 "slime_block",
                                                 "hay_block",
                                                 "bone_block",
                                                 "sponge",
                                                 "wet_sponge",
                                                 "melon",
                                                 "pumpkin",
                                                 "jack_o_lantern",
                                                 "tnt",
                                                 "turtle_egg",
                                                 "diamond_block",
                                                 "gold_block",
                                                 "iron_block",
                                                 "emerald_block",
                                                 "netherite_block",
                                                 "coal_block",
                                                 "redstone_block",
                                                 "lapis_block",
                                                 "copper_block",
                                                 "quartz_block",
                                                 "amethyst_block",
                                                 "diamond_ore",
                                                 "iron_ore",
                                                 "gold_ore",
                                                 "coal_ore",
                                                 "emerald_ore",
                                                 "redstone_ore",
                                                 "lapis_ore",
                                                 "copper_ore",
                                                 "ancient_debris",
                                                 "prismarine",
                                                 "sea_lantern",
                                                 "sculk",
                                                 "tuff",
                                                 "calcite",
                                                 "dripstone_block",
                                                 "red_mushroom_block",
                                                 "brown_mushroom_block",
                                                 "mycelium",
                                                 "target",
                                                 "honeycomb_block",
                                                 "dried_kelp_block",
                                                 "nether_wart_block",
                                                 "warped_wart_block",
                                                 "shroomlight",
                                                 "purpur_block",
                                                 "prismarine_bricks",
                                                 "dark_prismarine",
                                                 "oak_slab",
                                                 "oak_stairs",
                                                 "oak_fence",
                                                 "glass_pane",
                                                 "iron_bars"};

namespace {

// Compared with the end of an id. "_fence" does not cover "oak_fence_gate", which ends differently
// and needs its own entry. "chain" has no underscore in front so that the bare id "chain" matches
// too, while "_rod" needs something before it, as in "end_rod".
constexpr std::array<std::string_view, 6> NEVER_ENDINGS{"_fence", "_fence_gate", "_pane",
                                                        "chain",  "_bars",       "_rod"};
// Shared by the endings and several single ids. Reasons are handed out as views, so they have to
// be text that lives as long as the program, as literals do.
constexpr std::string_view THIN = "it is too thin: you fall through";
// Each never-votable id with what it would do to the streamer standing on it.
constexpr std::array<NamePair, 9> NEVER_IDS{{{"glass_pane", THIN},
                                             {"magma_block", "it burns you"},
                                             {"powder_snow", "you sink in and freeze"},
                                             {"tnt", "it blows up under you"},
                                             {"honey_block", "it traps you"},
                                             {"scaffolding", "you sink through it"},
                                             {"sculk_vein", THIN},
                                             {"glow_lichen", THIN},
                                             {"resin_clump", THIN}}};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Plain ranges do not depend on the locale and give false for negative chars, which the bytes of
// non-ASCII letters are where char is signed. Capitals are not kept, so the text has to be lowered
// first.
bool kept_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// py_lower, with plain ASCII (nearly every chat message and every block id) lowered in place:
// the Unicode path costs more than the whole rest of the matching.
std::string lower(std::string_view text) {
    // The cast matters where char is signed: such a byte would be negative there and the
    // comparison with 0x80 would never hold.
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return py_lower(text);
    }
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

// "Grass_Block!!" becomes "grass block": the underscore turns into one blank and the closing marks
// into nothing. Text without a letter a-z or a digit comes out empty, so callers must expect that.
// Normalising a result again changes nothing, which lets is_premium_text() take raw and normalised
// text alike.
std::string norm(std::string_view text) {
    const std::string lowered = lower(text);
    std::string out;
    out.reserve(lowered.size());
    // After the replacements only a-z, 0-9 and blanks are left, so one pass that turns every
    // other character into a pending blank does steps 3 to 6 at once. Apostrophes vanish without
    // leaving a blank ("o'lantern" -> "olantern").
    bool blank = false;
    for (char c : lowered) {
        if (c == '\'') continue;
        if (kept_char(c)) {
            // A pending blank is written only when another kept character follows and something
            // stands before it. Runs therefore shrink to one blank, and none is left at either
            // end.
            if (blank && !out.empty()) out.push_back(' ');
            blank = false;
            out.push_back(c);
        } else {
            blank = true;
        }
    }
    return out;
}

// Lists possible singulars of the last word, leaving the words before it as they are: "diamond
// blocks" gives "diamond block". These are guesses to look up, not checked words: "berries" gives
// "berry", "berri" and "berrie", in that order. The text itself is not in the list, so callers try
// it first, and the list is empty when no ending fits.
std::vector<std::string> singular(std::string_view t) {
    std::vector<std::string> out;
    const std::size_t cut = t.rfind(' ');
    // Keeps the blank after the earlier words, so that add() can join the parts without one.
    const std::string_view head = cut == std::string_view::npos ? std::string_view{} : t.substr(0, cut + 1);
    const std::string_view word = cut == std::string_view::npos ? t : t.substr(cut + 1);
    auto add = [&](std::string_view stem, std::string_view tail) {
        std::string s;
        s.reserve(head.size() + stem.size() + tail.size());
        s.append(head).append(stem).append(tail);
        out.push_back(std::move(s));
    };
    // The length checks keep a stem in front of the ending; "ies" alone would otherwise turn into
    // "y".
    if (word.size() > 3 && word.ends_with("ies")) add(word.substr(0, word.size() - 3), "y");
    // Serves plurals such as "glasses", which gives "glass" here and "glasse" from the next rule.
    if (word.size() > 3 && word.ends_with("es")) add(word.substr(0, word.size() - 2), "");
    // Words in "ss" are left alone, so "glass" does not turn into "glas".
    if (word.size() > 2 && word.ends_with('s') && !word.ends_with("ss"))
        add(word.substr(0, word.size() - 1), "");
    return out;
}

// True for equal texts and for one slip: a letter changed, added or left out, or two neighbouring
// letters swapped. It works on bytes, which are whole characters in normalised text.
bool dist1(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // From here on `a` is the shorter text, so one branch covers both an added and a missing
    // letter. Only the local views are swapped.
    if (a.size() > b.size()) std::swap(a, b);
    if (b.size() - a.size() > 1) return false;
    if (a.size() == b.size()) {
        std::size_t first = std::string_view::npos;
        int diffs = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] == b[i]) continue;
            // One difference is a changed letter. A second is accepted only if it completes a swap
            // with the position just before it: "drit" and "dirt" differ at 1 and 2 with the
            // letters crossed. A third ends it.
            if (++diffs > 2) return false;
            if (diffs == 1) {
                first = i;
            } else if (i != first + 1 || a[first] != b[i] || a[i] != b[first]) {
                return false;
            }
        }
        return true;
    }
    // Skips the common start, then drops one letter of the longer text and compares what is left.
    // For "watter" and "water" the first difference is at 3, and "er" equals "er". If the shorter
    // text is a prefix, as "ston" of "stone", both remainders are empty and match.
    std::size_t i = 0;
    while (i < a.size() && a[i] == b[i]) ++i;
    return a.substr(i) == b.substr(i + 1);
}

std::string display_name(std::string_view id) {
    // The table comes first, for names that the spelling of the id would not give. An id that is
    // not in it still gets a name made from its words, so unknown blocks need no entry.
    for (const auto& [key, value] : DISPLAY) {
        if (key == id) return std::string(value);
    }
    std::string spaced(id);
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    return title_letters(spaced);
}

bool is_premium_id(std::string_view id) { return contains(PREMIUM_IDS, id); }

bool is_premium_word(std::string_view t) { return contains(PREMIUM_WORDS, t); }

// Judges the message as a whole, as typed and then in its singular forms. A gift-only phrase
// inside a longer message is not found here; ReplaceMatcher::contains_match() cuts those out
// itself.
bool is_premium_text(std::string_view text) {
    const std::string t = norm(text);
    if (t.empty()) return false;
    auto premium = [](std::string candidate) {
        if (is_premium_word(candidate)) return true;
        // The words are looked up with blanks and the ids with underscores, so the same text is
        // tried in both forms. The lambda takes its own copy because it rewrites it.
        std::replace(candidate.begin(), candidate.end(), ' ', '_');
        return is_premium_id(candidate);
    };
    if (premium(t)) return true;
    for (auto& candidate : singular(t)) {
        if (premium(std::move(candidate))) return true;
    }
    return false;
}

bool never_votable(std::string_view id) { return never_votable_reason(id).has_value(); }

// Expects an id, not a name: "glass_pane" is caught by its ending, "glass pane" with a blank is
// not. Case and outer blanks do not matter. Endings are tried before single ids, so glass_pane
// gets its answer from "_pane", with the same reason as its own entry.
std::optional<std::string_view> never_votable_reason(std::string_view id) {
    const std::string key = py_strip(lower(id));
    for (std::string_view ending : NEVER_ENDINGS) {
        if (key.ends_with(ending)) return THIN;
    }
    for (const auto& [never, why] : NEVER_IDS) {
        if (never == key) return why;
    }
    return std::nullopt;
}

// `name` must already be normalised. An empty result means there is no such alias, which is how
// resolve() knows to build the id from the text itself. If an alias were listed twice, the first
// entry would win.
std::string_view alias_target(std::string_view name) {
    for (const auto& [alias, id] : ALIASES) {
        if (alias == name) return id;
    }
    return {};
}

}  // namespace ostrel::replace
