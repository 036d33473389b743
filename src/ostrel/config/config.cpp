/*
 * Turns the configuration file into a checked JSON object and derives the gift table and the RCON
 * settings from it. Loading reads and parses the text, notes the file's path inside the object,
 * brings the actions up to date and only then validates, because gifts may name actions that are
 * added on the way. The object itself is the shared state: revision markers in it stop an upgrade
 * from being applied twice. Most faults leave as ConfigError naming the place, while an unreadable
 * port leaves as std::invalid_argument.
 */
#include "ostrel/config/config.hpp"
#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "ostrel/config/items.hpp"
#include "ostrel/config/modes/horror.hpp"
#include "ostrel/config/mobs.hpp"
#include "ostrel/config/nuke_limits.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/config/modes/replace.hpp"
#include "ostrel/config/setup_advice.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel {
namespace {

// ---- JSON values read the way the configuration's rules read them ---------------------------

// A number, booleans counted as 0 and 1 where `with_bool`.
std::optional<double> number_of(const Json& v, bool with_bool) {
    // Text is not converted: "5" gives no number.
    if (v.is_number()) return v.get<double>();
    if (with_bool && v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    return std::nullopt;
}

// A whole number in [lo, hi]: a JSON integer, or a boolean as 0/1 where `with_bool`.
bool whole_in(const Json& v, std::int64_t lo, std::int64_t hi, bool with_bool) {
    // Fractions are refused by kind, not by value, so 5.0 fails where 5 passes.
    if (v.is_boolean()) {
        if (!with_bool) return false;
        std::int64_t b = v.get<bool>() ? 1 : 0;
        return lo <= b && b <= hi;
    }
    // Must come before the signed case: the JSON library also reports unsigned values as integers,
    // and 18446744073709551615 read as signed would become -1. The tests on the signs of hi and lo
    // keep a negative bound from turning into a huge unsigned one in the cast.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        return hi >= 0 && u <= static_cast<std::uint64_t>(hi) &&
               (lo <= 0 || u >= static_cast<std::uint64_t>(lo));
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        return lo <= i && i <= hi;
    }
    return false;
}

// Numeric equality as the upgrade rules compare (180.0 equals 180; true equals 1).
bool num_equals(const Json& v, double x) {
    auto n = number_of(v, true);
    return n && *n == x;
}

bool starts_with_underscore(const std::string& key) { return !key.empty() && key[0] == '_'; }

// Marked noreturn, so code after a failed check can count on the condition it tested.
[[noreturn]] void fail(const std::string& message) { throw ConfigError(message); }

// The file a configuration's messages name: the one it was read from ("_path"), so a fault in a
// mode file is not sent to config.json; "config.json" for one built in memory.
std::string file_name_of(const Json& cfg) {
    // Only the last part of the path is used; the messages do not show the folder.
    if (cfg.is_object()) {
        const Json& path = json_member(cfg, "_path");
        if (path.is_string() && !path.get_ref<const std::string&>().empty())
            return std::filesystem::path(path.get<std::string>()).filename().string();
    }
    return CONFIG_FILE;
}

// at() throws the JSON library's own exception for an absent key, so callers first make sure that
// the section exists.
const Json& section_object(const Json& cfg, const char* name) {
    const Json& s = cfg.at(name);
    if (!s.is_object())
        fail(file_name_of(cfg) + ": the '" + name + "' section must be a JSON object, not " + json_kind(s));
    return s;
}

// ---- Whole-number conversion of the RCON port -------------------------------------------------

int int_from_text(const std::string& text) {
    // Accepts white space around the number, one sign, decimal digits and single underscores
    // between digits: " +2_5 " gives 25. Other text throws std::invalid_argument, not ConfigError,
    // and callers have to expect that.
    const auto bad = [&]() -> std::invalid_argument {
        return std::invalid_argument("invalid literal for int() with base 10: " + quoted(Json(text)));
    };
    std::string t = py_strip(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i == t.size()) throw bad();
    long long value = 0;
    bool prev_digit = false;
    for (; i < t.size(); ++i) {
        char c = t[i];
        // An underscore needs a digit on both sides. "25_575" is read as 25575, while "_25", "25_"
        // and "25__575" fall through to the digit test and are refused.
        if (c == '_' && prev_digit && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9') {
            prev_digit = false;
            continue;
        }
        if (c < '0' || c > '9') throw bad();
        prev_digit = true;
        value = value * 10 + (c - '0');
        // Tested after every digit: the value is at most the int maximum before it is multiplied
        // by ten, so the long long cannot overflow however long the text is.
        if (value > std::numeric_limits<int>::max())
            throw std::invalid_argument("port out of range: " + text);
    }
    return static_cast<int>(negative ? -value : value);
}

// Text goes through the parser above, a boolean is 0 or 1, and a number loses its fraction, so
// 25575.9 gives 25575. Null, lists and objects are refused.
int port_from(const Json& v) {
    if (v.is_string()) return int_from_text(v.get<std::string>());
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer() || v.is_number_unsigned() || v.is_number_float()) {
        double d = v.get<double>();
        // Tested before the conversion, since casting an infinity or NaN to int is undefined in
        // C++.
        if (!std::isfinite(d))
            throw std::invalid_argument("cannot convert float " + py::float_repr(d) + " to integer");
        d = std::trunc(d);
        // Compared while still a double, because casting a value outside the range of int is
        // undefined as well.
        if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            throw std::invalid_argument("port out of range: " + v.dump());
        return static_cast<int>(d);
    }
    throw std::invalid_argument("int() argument must be a string or a number, not " + json_kind(v));
}

// ---- Upgrade helpers ----------------------------------------------------------------------------

// A revision marker: absent counts as 0; a marker that is not a number leaves its object alone.
std::optional<double> marker(const Json& obj, const char* key) {
    // Callers must test the optional before comparing it: no value means "do not upgrade", which
    // differs from revision 0, "upgrade everything".
    auto it = obj.find(key);
    if (it == obj.end()) return 0.0;
    return number_of(*it, true);
}

// The action names a gift value names: a text itself; a list its text elements; a mapping its
// keys (when `keys_of_objects`).
std::vector<std::string> named_actions(const Json& value, bool keys_of_objects) {
    // Elements that are not text are dropped without a message; validate() is what reports them.
    // Order and duplicates are kept: ["a", 3, "a"] gives a, a.
    std::vector<std::string> names;
    if (value.is_string()) {
        names.push_back(value.get<std::string>());
    } else if (value.is_array()) {
        for (const auto& e : value)
            if (e.is_string()) names.push_back(e.get<std::string>());
    } else if (value.is_object() && keys_of_objects) {
        for (const auto& [k, v] : value.items()) names.push_back(k);
    }
    return names;
}

bool contains(const std::vector<std::string>& xs, const std::string& x) {
    return std::find(xs.begin(), xs.end(), x) != xs.end();
}

// The static null lets the function return a reference even for an entry that is not an object.
const Json& item_of(const Json& entry) {
    static const Json null_value;
    return entry.is_object() ? json_member(entry, "item") : null_value;
}

// The kit upgrades leave an entry alone when its equip is set: absent, null, false, 0 and "" are
// "not set"; an empty list or object counts as set (unlike the truth rule of the checks).
bool equip_unset(const Json& equip) {
    if (equip.is_null()) return true;
    if (equip.is_boolean()) return !equip.get<bool>();
    if (equip.is_number()) return equip.get<double>() == 0;
    if (equip.is_string()) return equip.get_ref<const std::string&>().empty();
    return false;
}

bool item_is(const Json& entry, std::string_view id) {
    return entry.is_object() && json_is_text(json_member(entry, "item"), id);
}

// The god kit's steps below revisions 2, 3 and 4, on its item list.
void upgrade_god_kit(Json& items, double rev) {
    // The steps build on each other, so a kit at revision 0 passes through all three. The bed
    // entries removed here come back as one entry with count 2 in the next step; a kit already at
    // revision 2 keeps the bed entry it has.
    if (rev < 2) {
        Json kept = Json::array();
        for (auto& e : items)
            if (!item_is(e, "red_bed")) kept.push_back(std::move(e));
        items = std::move(kept);

        // Maps each id to the position of its last entry. The inserts below shift positions, so
        // after the pearl is handled the map serves only to tell which ids are present.
        std::map<std::string, std::size_t> have;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Json& id = item_of(items[i]);
            if (id.is_string()) have[id.get<std::string>()] = i;
        }
        if (auto it = have.find("ender_pearl"); it != have.end()) {
            Json& pearl = items[it->second];
            const Json& count = json_member(pearl, "count");
            // Only counts of 1 and 17 become 16. Another count, or none, is taken as the
            // streamer's own choice and kept.
            if (num_equals(count, 1) || num_equals(count, 17)) pearl["count"] = 16;
        }
        // New entries go right behind the first pearl entry, or at the end of the list when there
        // is none.
        std::size_t at = items.size();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (item_is(items[i], "ender_pearl")) {
                at = i + 1;
                break;
            }
        }
        const std::pair<const char*, int> added[] = {
            {"oak_planks", 64}, {"ender_eye", 17}, {"enchanted_golden_apple", 2}};
        for (const auto& [id, count] : added) {
            if (have.contains(id)) continue;
            // The position moves on with each insert, which keeps the order of the table: behind a
            // pearl at index 4 the three land at 5, 6 and 7.
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(at),
                         Json{{"item", id}, {"count", count}});
            ++at;
        }
    }
    if (rev < 3) {
        // Collected afresh, because the step above may have removed and added entries.
        std::set<std::string> have;
        for (const auto& e : items)
            if (item_of(e).is_string()) have.insert(item_of(e).get<std::string>());
        const Json appended[] = {PICKAXE(), Json{{"item", "red_bed"}, {"count", 2}},
                                 Json{{"item", "totem_of_undying"}, {"count", 1}}};
        for (const auto& e : appended)
            if (!have.contains(e["item"].get<std::string>())) items.push_back(e);
        // Runs after the additions, so they get their places too. An existing slot is overwritten
        // for ids in the table, such as 3 for "bow"; worn items and unlisted ids are left as they
        // are.
        for (auto& e : items) {
            if (!e.is_object() || !equip_unset(json_member(e, "equip"))) continue;
            const Json& id = json_member(e, "item");
            if (!id.is_string()) continue;
            auto slot = KIT_SLOTS().find(id.get<std::string>());
            if (slot != KIT_SLOTS().end()) e["slot"] = *slot;
        }
    }
    if (rev < 4) {
        for (auto& e : items) {
            if (!(item_is(e, "diamond_pickaxe") || item_is(e, "netherite_pickaxe")) ||
                !equip_unset(json_member(e, "equip")))
                continue;
            const Json& old = json_member(e, "enchantments");
            if (py_truthy(old) && !old.is_object()) continue;  // left for the checks to report
            Json ench = old.is_object() ? old : Json::object();
            // The built-in levels replace those of the same id, and other enchantments stay.
            // {"efficiency": 3, "silk_touch": 1} becomes efficiency 5, silk_touch 1, unbreaking 3,
            // mending 1, fortune 3.
            for (const auto& [id, level] : PICKAXE()["enchantments"].items()) ench[id] = level;
            e["item"] = "netherite_pickaxe";
            e["special"] = "god_pickaxe";
            e["enchantments"] = std::move(ench);
            // Only fills a gap, so a slot given by the previous step or by the streamer stays.
            if (!e.contains("slot")) e["slot"] = "inventory";
        }
    }
}

// ---- The checks of one action -------------------------------------------------------------------

// The gifts that name an action, for a message: " (gift 'Lion')", " (gifts 'Lion', 'Rose')";
// empty when none does.
std::string named_by(const Json& cfg, const std::string& action) {
    // Takes a gifts value of the wrong kind as "no gifts", since validate() calls this before it
    // has checked that section.
    std::string names;
    int n = 0;
    const Json& gifts = json_member(cfg, "gifts");
    if (!gifts.is_object()) return names;
    for (const auto& [key, value] : gifts.items()) {
        if (starts_with_underscore(key)) continue;
        bool names_it = json_is_text(value, action) || (value.is_object() && value.contains(action));
        if (value.is_array())
            for (const auto& v : value) names_it = names_it || json_is_text(v, action);
        if (!names_it) continue;
        names += (n++ ? ", " : "") + quoted(Json(key));
    }
    return n == 0 ? names : (n == 1 ? " (gift " : " (gifts ") + names + ")";
}

// `gifts`: the gifts that name the action, for the checks that the game itself would refuse at
// every delivery (the configuration's shapes pass, the server does not).
void check_give(const std::string& name, const Json& action, const std::string& gifts) {
    // Both helpers end in a throw, so the lines after each call can rely on what was tested.
    const auto suffix = [&](const std::string& s) { fail("action " + name + s); };
    const auto refused = [&](const std::string& s) { fail("action " + name + gifts + s); };
    auto items_it = action.find("items");
    if (items_it == action.end()) return;  // a give of nothing
    const Json& items = *items_it;
    if (!items.is_array()) suffix(": items must be a list of item entries, not " + json_kind(items));
    for (const auto& spec : items) {
        if (!spec.is_object())
            suffix(": each item must be a JSON object like {\"item\": \"stone\", \"count\": 1}, not " +
                   json_kind(spec));
        const Json& item = json_member(spec, "item");
        // A whole number is turned into text and tried against the same pattern; other kinds fail
        // without being tried.
        std::string text;
        bool has_text = true;
        if (item.is_string())
            text = item.get<std::string>();
        else if (item.is_number_integer())
            text = std::to_string(item.get<std::int64_t>());
        else if (item.is_number_unsigned())
            text = std::to_string(item.get<std::uint64_t>());
        else
            has_text = false;
        if (!has_text || !ITEM_RE.matches(text)) suffix(": bad item id " + quoted(item));

        auto count = spec.find("count");
        // Accepts true as 1 but not false, which is 0. It must come before the count is read as an
        // integer below, because text and fractions have been ruled out only from here on.
        if (count != spec.end() && !whole_in(*count, 1, 1000, true)) suffix(": count must be 1..1000");

        const Json& equip = json_member(spec, "equip");
        // A false, null or empty equip means "not worn" and passes; anything else must be one of
        // the known slots.
        if (py_truthy(equip) && !(equip.is_string() && SLOTS().contains(equip.get<std::string>()))) {
            Json sorted = Json::array();
            for (const auto& s : SLOTS()) sorted.push_back(s);
            suffix(": equip slot must be one of " + quoted(sorted));
        }

        const Json& slot = json_member(spec, "slot");
        // Booleans are not accepted here, so true is not read as slot 1.
        if (!(slot.is_null() || json_is_text(slot, "inventory") || whole_in(slot, 1, 9, false)))
            suffix(": slot must be a hotbar slot 1..9 or \"inventory\"");

        // What the game gives at once: 100 stacks, and one stack into an equipment slot.
        const long long n = count == spec.end() || count->is_boolean() ? 1 : count->get<long long>();
        const int stack = items::max_stack(text);
        // Narrower than the range above. For an item that stacks to 1 the limit is 100, so a count
        // of 101 passes 1..1000 and is refused here.
        if (n > items::most_at_once(text, false))
            refused(": count " + std::to_string(n) + " of " + text +
                    " is more than the game gives at once (" +
                    std::to_string(stack * items::STACKS_PER_GIVE) + ", 100 stacks of " +
                    std::to_string(stack) + ")");
        // Worn items have one slot to go to, so the limit falls from a hundred stacks to one.
        if (py_truthy(equip) && n > items::most_at_once(text, true))
            refused(": count " + std::to_string(n) + " of " + text + " does not fit into " +
                    equip.get<std::string>() + " (one stack holds " + std::to_string(stack) + ")");

        auto ench_it = spec.find("enchantments");
        // Leaves the loop pass early, so a check meant for every item has to stand above this
        // line.
        if (ench_it == spec.end()) continue;
        if (!ench_it->is_object()) suffix(": enchantments must be like {\"sharpness\": 5}");
        for (const auto& [id, level] : ench_it->items()) {
            // The shape of the id and the level are tested first; whether the game knows the
            // enchantment is a separate question with its own message below.
            if (!ENCH_RE.matches(id) || !whole_in(level, 1, 255, true))
                suffix(": bad enchantment " + quoted(Json(id)) + ": " + quoted(level) +
                       " (id like 'sharpness', level 1..255)");
            if (!items::is_known_enchantment(id))
                refused(": the game has no enchantment " + quoted(Json(id)) + " (on " + text + ")");
        }
    }
}

void check_chunk(const std::string& name, const Json& action) {
    // The fill is required: a missing one reads as null and matches none of the four words. The
    // other two options may be left out, but fatal must be a real boolean and not 0 or 1.
    const Json& fill = json_member(action, "fill");
    if (!(json_is_text(fill, "air") || json_is_text(fill, "lava") || json_is_text(fill, "cobweb") ||
          json_is_text(fill, "black_hole")))
        fail("action " + name + ": fill must be 'air', 'lava', 'cobweb' or 'black_hole'");
    auto fatal = action.find("fatal");
    if (fatal != action.end() && !fatal->is_boolean())
        fail("action " + name + ": fatal must be true or false");
    const Json& radius = json_member(action, "radius");
    if (!radius.is_null() && !whole_in(radius, 32, 96, false))
        fail("action " + name + ": radius must be a whole number from 32 to 96");
}

void check_nuke(const std::string& name, const Json& action) {
    // Looks only at the options in the limits table, so a new numeric option is checked as soon as
    // it has a row there. Null counts as absent, and a boolean is not a number here.
    for (const auto& range : nuke::LIMITS) {
        const Json& v = json_member(action, range.name);
        if (v.is_null()) continue;
        auto n = number_of(v, false);
        if (!n || !(range.lo <= *n && *n <= range.hi))  // NaN fails too
            fail("action " + name + ": " + std::string(range.name) + " must be a number from " +
                 range.lo_text() + " to " + range.hi_text());
    }
}

void check_boss(const std::string& name, const Json& action) {
    // A missing mob reads as null and is refused, while a missing count is allowed.
    const Json& mob = json_member(action, "mob");
    if (!(mob.is_string() && mobs::is_known_mob(mob.get<std::string>())))
        fail("action " + name + ": unknown mob " + quoted(mob));
    auto count = action.find("count");
    if (count != action.end() && !whole_in(*count, 1, 10, true))
        fail("action " + name + ": count must be 1..10");
}

void check_mode_action(const std::string& name, const Json& action, const std::set<std::string>& ops,
                       std::int64_t top) {
    // Shared by the three modes that use operations; they differ in the set of operations and in
    // `top`, the highest n allowed. The operation is required and n is optional.
    const Json& op = json_member(action, "op");
    if (!(op.is_string() && ops.contains(op.get<std::string>()))) {
        Json sorted = Json::array();
        for (const auto& o : ops) sorted.push_back(o);  // std::set: sorted by character codes
        fail("action " + name + ": op must be one of " + quoted(sorted));
    }
    auto n = action.find("n");
    if (n != action.end() && !whole_in(*n, 1, top, false))
        fail("action " + name + ": n must be 1.." + std::to_string(top));
}

void check_action(const std::string& name, const Json& action, const std::string& gifts) {
    if (!action.is_object())
        fail("action " + name + " must be a JSON object with a \"type\", not " + json_kind(action));
    // A type that is missing or not text becomes an empty string and ends in the last branch,
    // which lists the accepted types. A new action type needs its own branch here, or every
    // configuration using it is refused.
    const Json& type_value = json_member(action, "type");
    std::string type = type_value.is_string() ? type_value.get<std::string>() : std::string();
    if (type == "give") {
        check_give(name, action, gifts);
    } else if (type == "clear" || type == "tp_end" || type == "lucky" || type == "sound") {
        // no options
    } else if (type == "chunk") {
        check_chunk(name, action);
    } else if (type == "nuke") {
        check_nuke(name, action);
    } else if (type == "boss") {
        check_boss(name, action);
    } else if (type == "parkour") {
        check_mode_action(name, action, parkour::OPS(), 100);
    } else if (type == "horror") {
        check_mode_action(name, action, horror::OPS(), horror::LEVELS);
    } else if (type == "playrooms") {
        check_mode_action(name, action, playrooms::OPS(), playrooms::MAX_AMOUNT);
    } else {
        fail(
            "action " + name +
            ": type must be 'give', 'boss', 'clear', 'tp_end', 'nuke', 'lucky', 'chunk', 'sound', 'parkour', "
            "'horror' or 'playrooms'");
    }
}

}  // namespace

int port_from_text(const std::string& text) { return int_from_text(text); }

// ---- Tables -------------------------------------------------------------------------------------

const std::set<std::string, std::less<>>& SLOTS() {
    static const std::set<std::string, std::less<>> slots{"armor.head", "armor.chest", "armor.legs",
                                                          "armor.feet", "weapon.offhand"};
    return slots;
}

const Json& KIT_SLOTS() {
    // Numbers are hotbar slots 1 to 9 and everything else is "inventory", the same two forms that
    // check_give() accepts for a slot. The upgrade copies these values as they are.
    static const Json slots = Json::parse(R"({
        "water_bucket": 1, "diamond_sword": 2, "bow": 3, "oak_planks": 4, "ender_pearl": 5,
        "enchanted_golden_apple": 6, "ender_eye": 7, "bread": 8, "totem_of_undying": 9,
        "diamond_axe": "inventory", "diamond_pickaxe": "inventory", "netherite_pickaxe": "inventory",
        "red_bed": "inventory", "arrow": "inventory"})");
    return slots;
}

const Json& PICKAXE() {
    // Serves twice in the kit upgrade: as a whole entry to append, and as the list of enchantments
    // for a pickaxe already there. A change here affects both.
    static const Json pickaxe = Json::parse(R"({
        "item": "netherite_pickaxe", "count": 1, "special": "god_pickaxe",
        "enchantments": {"efficiency": 5, "unbreaking": 3, "mending": 1, "fortune": 3}})");
    return pickaxe;
}

const Json& BUILTIN_ACTIONS() {
    // Added only where the name is not taken. The added actions are validated like the streamer's
    // own, so the nuke's numbers have to stay within the limits of check_nuke().
    static const Json actions = Json::parse(R"({
        "tp_to_end": {"type": "tp_end"},
        "nuke": {"type": "nuke", "radius": 32, "height": 45, "fall_s": 5, "blast_view_s": 2.5,
                 "camera_distance": 7}})");
    return actions;
}

// ---- Loading ------------------------------------------------------------------------------------

Json load_config(const std::filesystem::path& path) {
    // An empty path means the standard file under ROOT.
    const std::filesystem::path file = path.empty() ? ROOT() / CONFIG_FILE : path;
    const std::string shown = file.string();

    const std::string name = file.filename().string();

    // A folder, a FIFO, a device, an oversize file or one without read permission is the
    // streamer's to put right, as a broken one is: said in the reader's text, which names the file.
    std::string text;
    // std::filesystem::filesystem_error derives from std::runtime_error, so its handler has to
    // come first; in the other order a missing file would be reported as bad UTF-8.
    try {
        text = read_text(file, /*skip_bom=*/true);
    } catch (const std::filesystem::filesystem_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory)
            throw ConfigError("Config file not found: " + shown);
        throw ConfigError(unreadable_text(e));
    } catch (const std::runtime_error& e) {
        // Only the decoder throws anything else: the bytes were read, their text is the fault.
        throw ConfigError(name + " is not valid UTF-8: " + e.what());
    }

    Json cfg;
    try {
        cfg = parse_json(text);
    } catch (const JsonSyntaxError& e) {
        throw ConfigError(name + " is not valid JSON (line " + std::to_string(e.line) + ", col " +
                          std::to_string(e.column) + "): " + e.description);
    }
    // Needed before the path is stored below, as a list or a plain value cannot take a named key.
    if (!cfg.is_object())
        throw ConfigError(name + " must hold one JSON object { ... }, not " + json_kind(cfg));

    // The order of these three steps matters. The path is stored first because the messages of the
    // checks name the file by it, and it replaces a "_path" found in the file. The built-in
    // actions come before the checks, since a gift may refer to one and retired kinds would be
    // refused.
    cfg["_path"] = shown;
    add_builtin_actions(cfg);
    validate(cfg);
    return cfg;
}

// ---- Built-in actions ---------------------------------------------------------------------------

std::vector<std::string> add_builtin_actions(Json& cfg) {
    // Removes retired actions, adds missing ones and upgrades old ones, in that order. The result
    // lists what happened to the actions: "-name" for a removed one, the plain name for one added
    // or upgraded.
    std::vector<std::string> result;
    if (!cfg.is_object()) return result;
    if (!cfg.contains("actions")) cfg["actions"] = Json::object();
    Json& actions = cfg["actions"];
    if (!actions.is_object()) return result;  // the checks report it

    const Json& mode_value = json_member(cfg, "mode");
    const std::string mode = mode_value.is_string() ? mode_value.get<std::string>() : std::string();

    // Retired kinds: guardians, bosses in Chunk Replacement, removed chunk fills.
    std::vector<std::string> gone;
    // Names are only collected here and erased later, since erasing from the object during the
    // walk would invalidate the iterator. A boss action is retired in just one mode; the other two
    // kinds go in every mode.
    for (const auto& [name, action] : actions.items()) {
        if (!action.is_object()) continue;
        const Json& type = json_member(action, "type");
        const Json& fill = json_member(action, "fill");
        bool removed_fill = fill.is_string() && std::find(REMOVED_FILLS.begin(), REMOVED_FILLS.end(),
                                                          fill.get<std::string>()) != REMOVED_FILLS.end();
        if (json_is_text(type, "guardian") || (json_is_text(type, "boss") && mode == "replace") ||
            (json_is_text(type, "chunk") && removed_fill))
            gone.push_back(name);
    }

    auto gifts_it = cfg.find("gifts");
    const bool have_gifts = gifts_it != cfg.end() && gifts_it->is_object() && !gifts_it->empty();
    // Only names given as text or in a list count as used; the keys of a mapping do not at this
    // point.
    std::vector<std::string> used;
    if (have_gifts) {
        for (const auto& [key, value] : gifts_it->items()) {
            if (starts_with_underscore(key)) continue;
            for (auto& n : named_actions(value, false)) used.push_back(std::move(n));
        }
    }
    // These names are retired only where a gift still uses one, whether or not the action exists.
    // The second test keeps a name found above from being listed twice.
    for (auto name : REMOVED_ACTIONS) {
        std::string n(name);
        if (contains(used, n) && !contains(gone, n)) gone.push_back(n);
    }

    if (!gone.empty()) {
        for (const auto& name : gone) actions.erase(name);
        if (have_gifts) {
            Json& gifts = *gifts_it;
            // A gift goes as a whole if even one of its actions is gone: with "old" retired, a
            // gift of ["diamonds", "old"] is removed, not shortened. Mapping keys count here, and
            // the keys are again collected before anything is erased.
            std::vector<std::string> doomed;
            for (const auto& [key, value] : gifts.items()) {
                if (starts_with_underscore(key)) continue;
                for (const auto& n : named_actions(value, true)) {
                    if (contains(gone, n)) {
                        doomed.push_back(key);
                        break;
                    }
                }
            }
            for (const auto& key : doomed) {
                // The gift's display name and its first entry in the disabled list, spelled
                // exactly like the key, go with it, so no trace of a removed gift is left there.
                gifts.erase(key);
                auto names = gifts.find("_names");
                if (names != gifts.end() && names->is_object()) names->erase(key);
                auto disabled = gifts.find("_disabled");
                if (disabled != gifts.end() && disabled->is_array()) {
                    for (std::size_t i = 0; i < disabled->size(); ++i) {
                        if (json_is_text((*disabled)[i], key)) {
                            // Needed because erasing moves the later elements down and changes the
                            // size the loop runs on.
                            disabled->erase(i);
                            break;
                        }
                    }
                }
            }
        }
        for (const auto& name : gone) result.push_back("-" + name);
    }

    // Stands ahead of the mode branches, so every mode gets this action.
    if (!actions.contains("sound_only")) {
        actions["sound_only"] = Json{{"type", "sound"}};
        result.push_back("sound_only");
    }

    const auto add_missing = [&](const Json& table) {
        for (const auto& [name, action] : table.items()) {
            // An action the streamer has under the same name is kept, whatever its content.
            if (actions.contains(name)) continue;
            actions[name] = action;  // a deep copy
            result.push_back(name);
        }
    };

    // The game modes outside Minecraft's survival rules get their own actions and nothing else.
    if (mode == "parkour" || mode == "dropper") {
        // The return also skips the kit, apple, boss and nuke upgrades below, as it does for the
        // next two modes.
        add_missing(parkour::ACTIONS());
        return result;
    }
    if (mode == "horror") {
        add_missing(horror::ACTIONS());
        return result;
    }
    if (mode == "playrooms") {
        add_missing(playrooms::ACTIONS());
        return result;
    }
    // Added before the general table: for a name in both, the version of this mode is kept,
    // because the second call finds it present.
    if (mode == replace::MODE) add_missing(replace::ACTIONS());
    add_missing(BUILTIN_ACTIONS());

    // The god kit.
    if (auto kit = actions.find("god_kit");
        kit != actions.end() && kit->is_object() && json_is_text(json_member(*kit, "type"), "give")) {
        // A kit without a marker is at revision 0 and gets all steps. One whose marker is not a
        // number, or whose items are not a list, is left untouched for the checks.
        auto rev = marker(*kit, "_rev");
        auto items_it = kit->find("items");
        bool items_ok = items_it == kit->end() || items_it->is_array();
        if (rev && *rev < ACTIONS_REV && items_ok) {
            // The steps work on a copy, and the finished list is stored together with the new
            // revision, which stops the next load from repeating them. A kit without items starts
            // from an empty list.
            Json items = items_it == kit->end() ? Json::array() : *items_it;
            upgrade_god_kit(items, *rev);
            (*kit)["items"] = std::move(items);
            (*kit)["_rev"] = ACTIONS_REV;
            result.push_back("god_kit");
        }
    }

    // Golden apples became enchanted golden apples.
    for (auto& [name, action] : actions.items()) {
        // The loop adds keys inside an action but none to the table it walks, so the iteration
        // stays valid.
        if (!action.is_object() || !json_is_text(json_member(action, "type"), "give")) continue;
        auto rev = marker(action, "_apple_rev");
        if (!rev || *rev >= 1) continue;
        // Also finds an action with another name whose "_base" says it was made from this one.
        if (!(name == "golden_apples" || json_is_text(json_member(action, "_base"), "golden_apples"))) continue;
        auto items = action.find("items");
        if (items != action.end() && !items->is_array()) continue;  // left for the checks
        if (items != action.end()) {
            // Only the id changes; count, slot and other settings of the entry stay.
            for (auto& e : *items)
                if (item_is(e, "golden_apple")) e["item"] = "enchanted_golden_apple";
        }
        action["_apple_rev"] = 1;
        result.push_back(name);
    }

    // Boss lifetimes: the old defaults of 180 s (warden) and 300 s (wither) became 120 s.
    if (auto bosses = cfg.find("bosses"); bosses != cfg.end() && bosses->is_object()) {
        // Two steps, each changing a lifetime only while it has its old default. Starting at
        // revision 0, a warden of 180 and a wither of 300 both end at 120, while a warden of 200
        // stays. No name is added to the result, which speaks of actions only.
        auto rev = marker(*bosses, "_rev");
        if (rev && *rev < 3) {
            auto per_type = bosses->find("lifetime_per_type");
            if (per_type != bosses->end() && per_type->is_object() &&
                num_equals(json_member(*per_type, "warden"), 180))
                (*per_type)["warden"] = 120;
            (*bosses)["_rev"] = 3;
            // Lets the next test see the revision just reached, so an old section takes both steps
            // in one load.
            rev = 3;
        }
        if (rev && *rev < BOSSES_REV) {
            auto per_type = bosses->find("lifetime_per_type");
            if (per_type != bosses->end() && per_type->is_object() &&
                num_equals(json_member(*per_type, "wither"), 300))
                (*per_type)["wither"] = 120;
            (*bosses)["_rev"] = BOSSES_REV;
        }
    }

    // The nuke.
    if (auto nuke = actions.find("nuke");
        nuke != actions.end() && nuke->is_object() && json_is_text(json_member(*nuke, "type"), "nuke")) {
        auto rev = marker(*nuke, "_rev");
        if (rev && *rev < ACTIONS_REV) {
            // Only the radii 16 and 48 are replaced; another number is kept as the streamer's
            // choice. The camera distance is filled in when absent and not changed otherwise.
            const Json& radius = json_member(*nuke, "radius");
            if (radius.is_number() && (radius.get<double>() == 16 || radius.get<double>() == 48))
                (*nuke)["radius"] = 32;
            if (!nuke->contains("camera_distance")) (*nuke)["camera_distance"] = 7;
            (*nuke)["_rev"] = ACTIONS_REV;
            result.push_back("nuke");
        }
    }
    return result;
}

// ---- Checks -------------------------------------------------------------------------------------

void validate(const Json& cfg) {
    // Stops at the first fault by throwing. The sections must all exist before the steps below
    // open them, even though the contents of some are not looked at here.
    if (!cfg.is_object()) fail("config.json must hold one JSON object { ... }, not " + json_kind(cfg));
    for (const char* name :
         {"tiktok", "minecraft", "voting", "mobs", "bosses", "performance", "actions", "gifts"}) {
        if (!cfg.contains(name)) fail(file_name_of(cfg) + " is missing the '" + name + "' section");
    }

    const Json& minecraft = section_object(cfg, "minecraft");
    const Json& player = json_member(minecraft, "player");
    // A null or empty name means "no fixed player" and passes without being matched.
    if (py_truthy(player) && !(player.is_string() && PLAYER_RE.matches(player.get<std::string>())))
        fail("minecraft.player " + quoted(player) + " is not a valid Minecraft name");

    const Json& mobs_section = section_object(cfg, "mobs");
    auto chat_allowed = mobs_section.find("chat_allowed");
    // The list is required but may be empty, which allows chat no mobs at all.
    if (chat_allowed == mobs_section.end())
        fail("mobs.chat_allowed is missing: list the mob ids chat may spawn");
    if (!chat_allowed->is_array())
        fail("mobs.chat_allowed must be a list of mob ids, not " + json_kind(*chat_allowed));
    // Unknown ids are gathered, so one message names them all and the streamer need not load the
    // file once per mistake.
    Json unknown = Json::array();
    for (const auto& id : *chat_allowed)
        if (!(id.is_string() && mobs::is_known_mob(id.get<std::string>()))) unknown.push_back(id);
    if (!unknown.empty()) fail("mobs.chat_allowed has unknown mob ids: " + quoted(unknown));

    if (auto aliases = mobs_section.find("extra_aliases"); aliases != mobs_section.end()) {
        if (!aliases->is_object())
            fail("mobs.extra_aliases must be a JSON object of alias to mob id, not " + json_kind(*aliases));
        // Only the target is checked; the alias may be any text.
        for (const auto& [alias, mob] : aliases->items()) {
            if (!(mob.is_string() && mobs::is_known_mob(mob.get<std::string>())))
                fail("mobs.extra_aliases[" + quoted(Json(alias)) + "] points to unknown mob " + quoted(mob));
        }
    }

    if (auto mode = mobs_section.find("cleanup_mode");
        mode != mobs_section.end() && !(json_is_text(*mode, "void") || json_is_text(*mode, "kill")))
        fail("mobs.cleanup_mode must be 'void' or 'kill'");

    const Json& actions = section_object(cfg, "actions");
    // The gifts naming the action are worked out beforehand because check_give() quotes them for
    // items the game would refuse.
    for (const auto& [name, action] : actions.items()) check_action(name, action, named_by(cfg, name));

    const Json& bosses = section_object(cfg, "bosses");
    if (auto per_type = bosses.find("lifetime_per_type"); per_type != bosses.end()) {
        if (!per_type->is_object())
            fail("bosses.lifetime_per_type must be a JSON object of boss id to seconds, not " +
                 json_kind(*per_type));
        for (const auto& [id, seconds] : per_type->items()) {
            // Zero is valid and stands for "never removed"; negative values and text are refused,
            // and true reads as 1.
            auto n = number_of(seconds, true);
            if (!mobs::is_boss(id) || !n || *n < 0)
                fail("bosses.lifetime_per_type: " + quoted(Json(id)) + ": " + quoted(seconds) +
                     " (boss id and seconds, 0 = never removed)");
        }
    }

    const Json& gifts = section_object(cfg, "gifts");
    for (const auto& [key, value] : gifts.items()) {
        if (starts_with_underscore(key)) continue;
        std::vector<const Json*> names;
        // Holds the keys of a mapping as JSON values so that all three forms can be checked
        // through one list of pointers.
        Json keys = Json::array();
        if (value.is_string()) {
            names.push_back(&value);
        } else if (value.is_array()) {
            for (const auto& n : value) names.push_back(&n);
        } else if (value.is_object()) {
            // All keys are stored before the next loop takes their addresses: adding to the array
            // can move its elements and would leave earlier pointers dangling.
            for (const auto& [k, v] : value.items()) keys.push_back(k);
            for (const auto& n : keys) names.push_back(&n);
        } else {
            fail("gift " + quoted(Json(key)) + " must map to an action name or a list of action names, not " +
                 json_kind(value));
        }
        for (const Json* n : names) {
            // Relies on the built-in actions being in the table already. A gift with an empty list
            // has nothing to look up and passes.
            if (!(n->is_string() && actions.contains(n->get<std::string>())))
                fail("gift " + quoted(Json(key)) + " maps to unknown action " + quoted(*n));
        }
    }
}

// Writes a value in Python notation for the messages, going into lists and objects by calling
// itself: {"a": [1, true, null]} becomes {'a': [1, True, None]}.
std::string quoted(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "None";
        case Json::value_t::boolean:
            return v.get<bool>() ? "True" : "False";
        case Json::value_t::number_integer:
            return std::to_string(v.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(v.get<std::uint64_t>());
        case Json::value_t::number_float:
            return py::float_repr(v.get<double>());
        case Json::value_t::string:
            return py::repr(py::Value(v.get_ref<const std::string&>()));
        case Json::value_t::array: {
            std::string out = "[";
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ", ";
                first = false;
                out += quoted(e);
            }
            return out + "]";
        }
        case Json::value_t::object: {
            std::string out = "{";
            bool first = true;
            for (const auto& [k, e] : v.items()) {
                if (!first) out += ", ";
                first = false;
                out += quoted(Json(k)) + ": " + quoted(e);
            }
            return out + "}";
        }
        default:
            return "None";
    }
}

// ---- Gift table ---------------------------------------------------------------------------------

std::string normalize_gift_key(std::string_view key) { return py_lower(py_strip(key)); }

// Gives the entries in the same form as the keys of gift_table(), which compares the two directly.
// A number becomes its digits, so 5655 switches off the gift with the key "5655". Fractions, null
// and nested values are ignored.
std::set<std::string> disabled_gifts(const Json& cfg) {
    std::set<std::string> off;
    if (!cfg.is_object()) return off;
    const Json& gifts = json_member(cfg, "gifts");
    if (!gifts.is_object()) return off;
    const Json& disabled = json_member(gifts, "_disabled");
    if (!disabled.is_array()) return off;
    for (const auto& e : disabled) {
        if (e.is_string())
            off.insert(normalize_gift_key(e.get<std::string>()));
        else if (e.is_number_integer())
            off.insert(std::to_string(e.get<std::int64_t>()));
        else if (e.is_number_unsigned())
            off.insert(std::to_string(e.get<std::uint64_t>()));
        else if (e.is_boolean())
            off.insert(e.get<bool>() ? "true" : "false");
    }
    return off;
}

// Compares exactly, so the caller must normalise the key first. The pointer leads into the table's
// own storage; use it only until the next put().
const std::vector<std::string>* GiftTable::find(std::string_view key) const {
    auto it = index_.find(std::string(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

// A key that is already there gets the new actions but keeps its old position, so the order is
// that of first appearance.
void GiftTable::put(std::string key, std::vector<std::string> actions) {
    auto it = index_.find(key);
    if (it != index_.end()) {
        entries_[it->second].second = std::move(actions);
        return;
    }
    // The index is written first: size() is the position the new entry is about to take, and the
    // next line moves the key away. Swapping the two lines would store an empty key with a
    // position one too high.
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(actions));
}

// Keys are normalised, so "Rose" and " rose " are one gift and the later one wins. Action names
// are not compared with the actions section here; validate() does that.
GiftTable gift_table(const Json& cfg, bool include_disabled) {
    GiftTable table;
    if (!cfg.is_object()) return table;
    const Json& gifts = json_member(cfg, "gifts");
    // An absent or null section gives an empty table, while another wrong kind throws.
    if (gifts.is_null()) return table;
    if (!gifts.is_object())
        fail(file_name_of(cfg) + ": the 'gifts' section must be a JSON object, not " + json_kind(gifts));
    const std::set<std::string> off = include_disabled ? std::set<std::string>{} : disabled_gifts(cfg);
    for (const auto& [key, value] : gifts.items()) {
        if (starts_with_underscore(key)) continue;
        std::string k = normalize_gift_key(key);
        if (off.contains(k)) continue;
        // Checked only for gifts that are not switched off, unless the caller asked for those as
        // well.
        if (!(value.is_string() || value.is_array() || value.is_object()))
            fail("gift " + quoted(Json(key)) + " must map to an action name or a list of action names, not " +
                 json_kind(value));
        table.put(std::move(k), named_actions(value, true));
    }
    return table;
}

// ---- RCON settings ------------------------------------------------------------------------------

std::map<std::string, std::string> read_server_properties(const std::filesystem::path& path) {
    const std::string bytes = read_file(path, SMALL_FILE_MB);

    std::map<std::string, std::string> props;
    // Bytes that are not valid UTF-8 are replaced instead of refused, so one odd character in a
    // comment does not make the whole file unreadable.
    for (const auto& raw : split_lines(decode_utf8_replacing(bytes))) {
        std::string line = py_strip(raw);
        if (line.empty() || line[0] == '#') continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Splits at the first equals sign only: "a=b=c" gives the key "a" and the value "b=c".
        // When a key occurs twice, the later line wins.
        props[py_strip(std::string_view(line).substr(0, eq))] =
            py_strip(std::string_view(line).substr(eq + 1));
    }
    return props;
}

bool rcon_enabled(const std::map<std::string, std::string>& props) {
    const auto on = props.find("enable-rcon");
    const auto pw = props.find("rcon.password");
    // An absent switch counts as off, and the word is compared without regard to case.
    return on != props.end() && py_lower(on->second) == "true" && pw != props.end() && !pw->second.empty();
}

namespace {

// The server.properties the minecraft section names (relative paths under ROOT).
std::filesystem::path server_properties_path(const Json& mc) {
    // Only an absent key selects the default file. A null that is present is refused as not being
    // text.
    const Json& props_value = json_member(mc, "server_properties");
    std::filesystem::path props_path = DEFAULT_SERVER_PROPERTIES;
    if (mc.contains("server_properties")) {
        if (!props_value.is_string())
            fail("minecraft.server_properties must be a text (a file path), not " + json_kind(props_value));
        props_path = props_value.get<std::string>();
    }
    if (props_path.is_relative()) props_path = ROOT() / props_path;
    return props_path;
}

// The server.properties of the folder the program runs its server in (minecraft.server_dir,
// "server" when absent, under ROOT when relative), where the server object reads its ports.
std::filesystem::path folder_properties_path(const Json& mc) {
    // More lenient than the function above: a value that is not text falls back to "server"
    // without a message. An empty text means ROOT itself.
    const Json& dir_value = json_member(mc, "server_dir");
    std::filesystem::path dir = "server";
    if (dir_value.is_string()) dir = dir_value.get<std::string>();
    if (dir.is_relative()) dir = dir.empty() ? ROOT() : ROOT() / dir;
    return dir / "server.properties";
}

}  // namespace

// Names the file that the password would be read from, so there is none when the configuration has
// a password itself. Faults in the section also give no value; rcon_settings() is where they are
// reported.
std::optional<std::filesystem::path> rcon_properties_file(const Json& cfg) {
    try {
        if (!cfg.is_object() || !cfg.contains("minecraft")) return std::nullopt;
        const Json& mc = section_object(cfg, "minecraft");
        if (py_truthy(json_member(mc, "rcon_password"))) return std::nullopt;
        return server_properties_path(mc);
    } catch (const ConfigError&) {
        return std::nullopt;
    }
}

std::string config_file_name(const Json& cfg) { return file_name_of(cfg); }

std::optional<RconSettings> named_server(const Json& cfg) {
    // Gives settings only when the password stands in the configuration and neither properties
    // file exists. The handler below takes std::exception because a bad port throws
    // std::invalid_argument, which a handler for ConfigError would miss.
    try {
        RconSettings s = configured_rcon(cfg);
        if (s.password.empty()) return std::nullopt;
        // Anything at either path (a damaged file, a folder) is the program's own server's place:
        // the file the password would come from, and the folder's own, whose ports the server
        // object plays on. Either one makes the folder's server the one every connection goes to.
        const Json& mc = section_object(cfg, "minecraft");
        for (const auto& file : {server_properties_path(mc), folder_properties_path(mc)}) {
            std::error_code ec;
            // An error while looking counts as "something is there", so a folder that cannot be
            // read does not make the server pass for a separate one.
            if (std::filesystem::exists(file, ec) || ec) return std::nullopt;
        }
        return s;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}


// Uses the configuration alone and reads no file. An empty password in the result means that none
// was set, and both callers test for that.
RconSettings configured_rcon(const Json& cfg) {
    if (!cfg.is_object() || !cfg.contains("minecraft"))
        fail(file_name_of(cfg) + " is missing the 'minecraft' section");
    const Json& mc = section_object(cfg, "minecraft");

    // The host is passed on as written; the RCON client refuses one that is not a loopback address.
    const auto text_of = [](const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
    RconSettings s;
    auto host = mc.find("rcon_host");
    s.host = host == mc.end() ? "127.0.0.1" : text_of(*host);
    auto port = mc.find("rcon_port");
    s.port = port == mc.end() ? 25575 : port_from(*port);
    const Json& password = json_member(mc, "rcon_password");
    // A false, null, 0 or empty password is treated as not set.
    if (py_truthy(password)) s.password = text_of(password);
    return s;
}

RconSettings rcon_settings(const Json& cfg) {
    // A password in the configuration settles everything: the properties file is then not opened,
    // and its port has no effect.
    RconSettings s = configured_rcon(cfg);
    if (!s.password.empty()) return s;
    const Json& mc = section_object(cfg, "minecraft");

    const std::filesystem::path props_path = server_properties_path(mc);
    const std::string shown = props_path.string();

    std::error_code ec;
    // A path that cannot be looked at is reported like a missing file, as exists() gives false on
    // an error.
    if (!std::filesystem::exists(props_path, ec))
        fail("No rcon_password in config and " + shown + " not found. " + setup_advice::server_step());
    auto props = read_server_properties(props_path);
    const auto prop = [&](const char* key, const char* fallback) {
        auto it = props.find(key);
        return it == props.end() ? std::string(fallback) : it->second;
    };
    // An absent setting reads as "false" through the fallback, so a file without the line stops
    // here too.
    if (py_lower(prop("enable-rcon", "false")) != "true") fail("enable-rcon is not true in " + shown);
    s.password = prop("rcon.password", "");
    // The file's port replaces the configured one, because it belongs to the same server as the
    // password; the host stays as configured. Text that is not a number throws
    // std::invalid_argument.
    if (auto p = props.find("rcon.port"); p != props.end()) s.port = int_from_text(p->second);
    // Also catches an absent password line, which the fallback turned into an empty text.
    if (s.password.empty()) fail("rcon.password is empty in " + shown);
    return s;
}

}  // namespace ostrel
