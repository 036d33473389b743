/*
 * Reads the Lucky Block table and its two shares from the configuration, computes each outcome's
 * real chance and lists what is wrong with a table. Both the chances and the checks first boil an
 * outcome down to the same small set of facts, so they agree on which outcomes are on. Stored
 * values may have any JSON kind, so they pass through tolerant readers that follow Python's
 * conversions. No call changes its input or keeps state for the next one.
 */
#include "ostrel/blocks/lucky.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "ostrel/blocks/lucky_values.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::blocks::lucky {

namespace detail {

// Null, arrays and objects have no reading, which callers must tell apart from a real 0 where it
// matters.
std::optional<double> read_float(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return py::parse_float(v.get_ref<const std::string&>());
    return std::nullopt;
}

std::optional<long long> read_int(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(u);
    }
    if (v.is_number_float()) {
        // Drops the fraction towards zero, as int() does: 2.9 becomes 2 and -2.9 becomes -2.
        const double d = std::trunc(v.get<double>());
        // The bound lies just under 2^63, so the cast below can't overflow; NaN and infinity are
        // turned away too.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
        return static_cast<long long>(d);
    }
    if (!v.is_string()) return std::nullopt;
    // int(text): white space around, a sign, digits with single "_" between them.
    const std::string text = py_strip(v.get_ref<const std::string&>());
    // Collects the sign and the digits without the underscores, so "1_000" is parsed as "1000".
    std::string digits;
    std::size_t i = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) digits += text[i++];
    // Starting at false makes a leading "_" fail, and resetting it after each "_" makes "1__0"
    // fail.
    bool last_digit = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            last_digit = true;
        } else if (c == '_' && last_digit && i + 1 < text.size()) {
            last_digit = false;
        } else {
            return std::nullopt;
        }
    }
    // Rejects an empty text and a lone sign. It also guarantees that digits[0] below exists.
    if (!last_digit) return std::nullopt;
    long long n = 0;
    // std::from_chars accepts a leading "-" but not a "+", so the plus is stepped over.
    const char* begin = digits.data() + (digits[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(begin, digits.data() + digits.size(), n);
    // A number too large for long long sets `ec` and ends up as unreadable instead of being
    // clamped.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

// A string comes back as it is, without quotes; other kinds get the text Python's str() would
// show.
std::string text_of(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return py::str(to_py(v));
}

}  // namespace detail

namespace {

using detail::is_text;
using detail::read_float;
using detail::text_of;

// The "blocks" section; null when there is none.
const Json& blocks_section(const Json& cfg) { return json_member(cfg, "blocks"); }

// One lasting null stands in for missing keys, so the pointers in Facts can be followed without a
// check.
const Json& null_json() {
    static const Json none;
    return none;
}

// What the rules read of one outcome, gathered in one pass over its keys (the editor asks at
// every change, so each key is looked up once).
struct Facts {
    // These pointers lead into the outcome itself, so a Facts must not outlive the table it was
    // read from.
    const Json* id = &null_json();
    const Json* name = &null_json();
    const Json* type = &null_json();
    const Json* weight = &null_json();
    bool enabled = true;  // a missing `enabled` counts as true
    bool helpful = false;
    double weight_or_zero = 0.0;  // an unreadable weight counts as 0: the outcome is off
    bool on() const { return enabled && weight_or_zero > 0; }
};

Facts facts_of(const Json& e) {
    Facts f;
    // An entry that isn't an object keeps the defaults: its id is null and it is off, but it still
    // counts as a row.
    if (!e.is_object()) return f;
    for (const auto& [key, value] : e.get_ref<const Json::object_t&>()) {
        if (key == "id")
            f.id = &value;
        else if (key == "name")
            f.name = &value;
        else if (key == "type")
            f.type = &value;
        else if (key == "weight")
            f.weight = &value;
        else if (key == "enabled")
            f.enabled = py_truthy(value);
        else if (key == "helpful")
            f.helpful = py_truthy(value);
    }
    // Done after the loop because the weight may be missing, in which case the shared null reads
    // as 0.
    f.weight_or_zero = read_float(*f.weight).value_or(0.0);
    return f;
}

// An id as Python's == compares them: 1, 1.0 and true are one id; "1" is another.
std::string id_key(const Json& id) {
    // The first character marks the kind and keeps kinds apart: the text "1" begins with "s", the
    // number 1 with "n".
    std::string key(1, 'j');
    if (id.is_string()) {
        key[0] = 's';
        key += id.get_ref<const std::string&>();
    } else if (id.is_number() || id.is_boolean()) {
        key[0] = 'n';
        key += py::float_repr(read_float(id).value_or(0.0));
    } else if (id.is_null()) {
        key[0] = 'z';
    } else {
        key += id.dump();
    }
    return key;
}

// A whole number from `low` to `high` given as a JSON integer (2.0 is not one).
bool whole_in(const Json& v, long long low, long long high) {
    const auto n = json_whole(v);
    return n && *n >= low && *n <= high;
}

bool is_mob(const Json& mob) {
    // Must come first, since get_ref throws on a value that isn't a string.
    if (!mob.is_string()) return false;
    const auto& text = mob.get_ref<const std::string&>();
    return std::find(MOBS.begin(), MOBS.end(), text) != MOBS.end();
}

void item_problems(const Json& e, const std::string& quoted, std::vector<std::string>& errors) {
    const Json& items = json_member(e, "items");
    if (!py_truthy(items)) errors.push_back(quoted + " gives nothing");
    if (!items.is_array()) {
        // Only a hand-edited file holds anything else: one message names it.
        if (py_truthy(items))
            errors.push_back(quoted + ": '" + text_of(items) + "' is not a Minecraft item id");
        return;
    }
    for (const Json& pair : items) {
        // The size check protects the accesses to pair[0] and pair[1] below, which are not
        // bounds-checked.
        if (!pair.is_array() || pair.size() != 2) {
            errors.push_back(quoted + ": '" + text_of(pair) + "' is not a Minecraft item id");
            continue;
        }
        if (!item_id_ok(text_of(pair[0])))
            errors.push_back(quoted + ": '" + text_of(pair[0]) + "' is not a Minecraft item id");
        if (!whole_in(pair[1], 1, 576)) errors.push_back(quoted + ": quantity must be 1 to 576");
    }
}

}  // namespace

const Preset* preset(std::string_view key) {
    for (const auto& p : PRESETS) {
        if (p.key == key) return &p;
    }
    return nullptr;
}

// Judges the form alone: "oak_log" passes, while "Oak_Log" and "minecraft:oak_log" fail on the
// capitals and the colon.
bool item_id_ok(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

Json defaults() { return DEFAULTS(); }

Json table(const Json& cfg) {
    const Json& stored = json_member(blocks_section(cfg), "lucky_table");
    if (stored.is_array() && !stored.empty()) return stored;
    return defaults();
}

Shares shares(const Json& cfg) {
    const Json& section = blocks_section(cfg);
    auto share = [&](const char* key, double fallback) {
        // A missing key falls back alone, so a lone harm of 50 gives 70 and 50. A key that is
        // present but unreadable resets both shares to 70 and 30.
        if (!(section.is_object() && section.contains(key))) return std::optional<double>(fallback);
        return read_float(section[key]);
    };
    const auto help = share("lucky_help", HELP);
    const auto harm = share("lucky_harm", HARM);
    // The sum is tested before negatives are clamped: -10 and 50 give 0 and 50, but -50 and 20
    // give the defaults. The negated comparison also catches NaN.
    if (!help || !harm || !(*help + *harm > 0)) return {};
    return {std::max(0.0, *help), std::max(0.0, *harm)};
}

// With shares 70 and 30, helpful weights 3 and 1 and one harmful weight 2, the chances are 0.525,
// 0.175 and 0.3. Without the harmful outcome they are 0.75 and 0.25.
Json odds(const Json& tbl, Shares sh) {
    Json out = Json::object();
    if (!tbl.is_array()) return out;
    std::vector<Facts> rows;
    rows.reserve(tbl.size());
    double th = 0, tx = 0;
    for (const Json& e : tbl) {
        const Facts& f = rows.emplace_back(facts_of(e));
        if (f.enabled) (f.helpful ? th : tx) += f.weight_or_zero;
    }
    // A group without enabled weight hands its share to the other.
    const double hs = th > 0 ? sh.help : 0.0;
    const double xs = tx > 0 ? sh.harm : 0.0;
    // The editor asks at every change: the map is built on its vector, a repeated id found by
    // an index instead of the object's own linear search.
    Json::object_t& entries = out.get_ref<Json::object_t&>();
    // Holds positions, not iterators, because the vector may move its entries as it grows.
    std::unordered_map<std::string, std::size_t> place;
    for (const Facts& f : rows) {
        const double total = f.helpful ? th : tx;
        const double share = f.helpful ? hs : xs;
        double chance = 0.0;
        // The two tests on the sums prevent a division by zero; an outcome that is off stays
        // listed with 0.
        if (f.on() && total > 0 && hs + xs > 0) chance = share / (hs + xs) * f.weight_or_zero / total;
        std::string id = text_of(*f.id);
        if (const auto [it, fresh] = place.emplace(id, entries.size()); !fresh) {
            (entries.begin() + static_cast<std::ptrdiff_t>(it->second))->second = chance;  // the later chance
        } else {
            entries.emplace_back(std::move(id), chance);
        }
    }
    return out;
}

Problems problems(const Json& tbl, Shares sh) {
    Problems p;
    const Json empty = Json::array();
    // Anything but a list is treated as a table without rows and so ends in the error that every
    // outcome is disabled.
    const Json& rows = tbl.is_array() ? tbl : empty;
    std::unordered_set<std::string> seen;
    bool any = false, any_help = false, any_harm = false;
    for (const Json& e : rows) {
        const Facts f = facts_of(e);
        if (f.on()) {
            any = true;
            (f.helpful ? any_help : any_harm) = true;
        }
        std::string quoted = "'";
        quoted += text_of(*f.name);
        quoted += '\'';
        // Outcomes without an id share the null key, so the second of them is reported as well.
        if (!seen.insert(id_key(*f.id)).second) p.errors.push_back(quoted + " appears twice");
        const Json& type = *f.type;
        if (is_text(type, "item")) {
            item_problems(e, quoted, p.errors);
        } else if (is_text(type, "mob")) {
            if (!is_mob(json_member(e, "mob")))
                p.errors.push_back(quoted + ": unsupported mob '" + text_of(json_member(e, "mob")) + "'");
            if (!whole_in(json_member(e, "count"), 1, 20)) p.errors.push_back(quoted + ": 1 to 20 mobs");
        } else {
            // A missing or unknown type lands here too and is reported unless a valid preset is
            // named.
            const Json& key = json_member(e, "preset");
            if (!key.is_string() || !preset(key.get_ref<const std::string&>()))
                p.errors.push_back(quoted + ": unknown built-in outcome '" + text_of(key) + "'");
        }
        // Read again because weight_or_zero hides the difference between an unreadable weight and
        // a real 0, which is allowed.
        const auto w = read_float(*f.weight);
        if (!w)
            p.errors.push_back(quoted + ": the weight must be a number");
        else if (*w < 0)
            p.errors.push_back(quoted + ": the weight can't be negative");
    }

    if (!any) {
        p.errors.push_back("Every outcome is disabled: at least one must stay on");
    } else {
        // With a share of 0 the group is meant to stay out, so its absence needs no warning.
        if (sh.help > 0 && !any_help)
            p.warnings.push_back("No helpful outcome is enabled: every Lucky Block will be harmful");
        if (sh.harm > 0 && !any_harm)
            p.warnings.push_back("No harmful outcome is enabled: every Lucky Block will be helpful");
    }
    if (!(sh.help + sh.harm > 0)) p.errors.push_back("The helpful and harmful shares can't both be 0");
    return p;
}

}  // namespace ostrel::blocks::lucky
