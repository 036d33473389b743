/*
 * Turns the "gifts" and "actions" sections of the configuration into editable rows, checks those
 * rows and writes them back. A quantity that differs from an action's default is stored as a
 * separate variant definition marked "_base"; load_rows folds such a variant into base action plus
 * quantity, and build_sections unfolds it again. save_to_config runs the whole path under one file
 * lock: re-read, fold, validate, build, splice the two sections into the existing text, parse the
 * result and compare, then back up and replace. It leaves the cfg it was given unchanged and
 * returns the sections, which apply_to_running can put into the live configuration and the
 * processor's table.
 */
#include "ostrel/gifts/settings.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ostrel/config/limits.hpp"
#include "ostrel/gifts/catalog_log.hpp"
#include "ostrel/gifts/gifts.hpp"
#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::gift_settings {

// The order here is the order action_choices offers. Labels are not unique ("RESET" stands for
// pk_reset, vorn_reset and pr_reset), so an action cannot be found from its label. The size must
// grow with the list; a list shorter than the size still compiles and ends in blank entries.
const std::array<ActionLabel, 43> LABELS{{
    {"god_kit", "God Kit"},
    {"golden_apples", "Enchanted Golden Apples"},
    {"totem", "Totem of Undying"},
    {"wither_1", "1 Wither"},
    {"wither_2", "2 Withers"},
    {"warden_1", "1 Warden"},
    {"warden_2", "2 Wardens"},
    {"dragon_1", "1 Ender Dragon"},
    {"dragon_2", "2 Ender Dragons"},
    {"dragon_3", "3 Ender Dragons"},
    {"delete_inventory", "Delete Inventory"},
    {"tp_to_end", "TP to End"},
    {"nuke", "Nuke"},
    {"lucky_block", "Lucky Block"},
    {"ghast_1", "1 Ghast"},
    {"wither_skeleton_1", "1 Wither Skeleton"},
    {"air_chunk", "AIR CHUNK"},
    {"lava_chunk", "LAVA CHUNK"},
    {"cobweb_chunk", "COBWEB CHUNK"},
    {"black_hole", "BLACK HOLE"},
    {"pk_up_1", "UP 1"},
    {"pk_down_1", "DOWN 1"},
    {"pk_up_5", "UP 5"},
    {"pk_down_5", "DOWN 5"},
    {"pk_reset", "RESET"},
    {"pk_save", "SAVE RESET"},
    {"pk_punch", "PUNCH"},
    {"pk_punch_toggle", "PUNCHES ON/OFF"},
    {"pk_final", "TO FINAL LEVEL"},
    {"pk_instant_reset", "INSTANT RESET"},
    {"vorn_up_1", "UP 1"},
    {"vorn_down_1", "DOWN 1"},
    {"vorn_up_5", "UP 5"},
    {"vorn_down_5", "DOWN 5"},
    {"vorn_reset", "RESET"},
    {"vorn_save", "SAVE RESET"},
    {"vorn_punch", "PUNCH (crow)"},
    {"pr_add_balls", "ADD BALLS"},
    {"pr_remove_balls", "REMOVE BALLS"},
    {"pr_reset", "RESET"},
    {"pr_save", "SAVE RESET"},
    {"pr_instant_reset", "INSTANT RESET"},
    {"sound_only", "Sound Only (no gameplay action)"},
}};

namespace {

const Json& empty_object() {
    // Static, so that definition can hand out a reference that outlives the call.
    static const Json empty = Json::object();
    return empty;
}

// The definition of `action` in cfg's "actions" section; an empty object when there is none.
const Json& definition(const Json& cfg, std::string_view action) {
    // The reference returned points into cfg and is good only until that section is changed.
    const Json& def = json_member(json_member(cfg, "actions"), action);
    // A definition that is a string, a number or a list counts as none, so callers can look up
    // members without checking its kind.
    return def.is_object() ? def : empty_object();
}

// int() of a configuration number; `missing` when the value is absent or of another kind (the
// configuration check lets only whole numbers through).
std::int64_t whole(const Json& v, std::int64_t missing) {
    // Booleans come first and count as Python's int() counts them: true is 1, false is 0.
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (auto n = json_whole(v)) return *n;
    // The cast drops the fraction towards zero: 2.9 gives 2.
    if (v.is_number_float()) return static_cast<std::int64_t>(v.get<double>());
    return missing;
}

// The "_base" member decides, not the spelling of the name: an action merely called "something_x5"
// is no variant.
bool is_variant(const Json& def) { return py_truthy(json_member(def, "_base")); }

// Keys with a leading underscore ("_names", "_disabled" and others) hold data about the section,
// not a gift. An empty key is not one of them.
bool starts_with_underscore(std::string_view key) { return !key.empty() && key.front() == '_'; }

// 1000 -> "1,000".
std::string grouped(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in front of a digit when the number of digits still to come is a multiple
        // of three. For 1234567 that is at i = 1 (six left) and i = 4 (three left), giving
        // 1,234,567. Without i > 0, 100 would become ",100".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

bool ascii_digits(std::string_view s) {
    // The empty check is needed because all_of is true for an empty range. Digits of other scripts
    // are refused.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Ascending numeric order for ids in digits (shorter without leading zeros is smaller), other
// texts after them in byte order.
bool id_less(const std::string& a, const std::string& b) {
    const bool da = ascii_digits(a), db = ascii_digits(b);
    // Exactly one of the two is in digits: that one goes first.
    if (da != db) return da;
    if (da) {
        std::string_view x(a), y(b);
        // With zeros only, find_first_not_of gives npos; min cuts that to the length, so "000"
        // becomes empty and sorts below any other number.
        x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
        y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
        // Comparing lengths first orders numbers of any length without converting them, so nothing
        // can overflow: "9" comes before "10" because 1 < 2.
        if (x.size() != y.size()) return x.size() < y.size();
        if (x != y) return x < y;
    }
    // Also reached by ids equal as numbers, such as "7" and "007". Byte order then decides, so two
    // different texts never tie.
    return a < b;
}

std::string variant_name(const std::string& base, std::int64_t qty) {
    // row_actions and build_sections both name variants through here, so an action built in memory
    // has the name it gets in the file: "totem" with 5 is "totem_x5".
    return base + "_x" + std::to_string(qty);
}

// A row that names a quantity variant itself is folded back into base action and quantity, as
// loading does, so it is checked and saved like any other row: its own quantity wins.
std::vector<GiftRow> folded(const std::vector<GiftRow>& rows, const Json& cfg) {
    std::vector<GiftRow> out = rows;
    for (auto& row : out) {
        std::optional<std::int64_t> split_qty;
        for (auto& action : row.actions) {
            auto [base, qty] = _split(cfg, action);
            action = std::move(base);
            // Overwritten by each action in turn, which does no harm: it is used below only when
            // the row has a single action.
            split_qty = qty;
        }
        if (row.actions.size() == 1 && !row.qty) row.qty = split_qty;
    }
    return out;
}

// JSON values compared as values: object members in any order, lists in order, 1 == 1.0.
bool same_value(const Json& a, const Json& b) {
    if (a.is_object() && b.is_object()) {
        // Equal sizes, plus every key of a being found in b, prove that both objects have the same
        // keys; no second pass from b to a is needed.
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a.items()) {
            auto it = b.find(key);
            if (it == b.end() || !same_value(value, *it)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same_value(a[i], b[i])) return false;
        }
        return true;
    }
    return a == b;
}

// Null means no hook. Atomic, so it can be set while another thread saves.
std::atomic<FormatHook> format_hook{nullptr};

}  // namespace

// ---- the row ----------------------------------------------------------------------------------

bool GiftRow::is_id() const { return ascii_digits(py_strip(gift)); }

std::string GiftRow::title() const {
    // A named numeric gift reads "Rose (ID 123)"; a gift assigned by name, or an id without a
    // display name, shows the key as it was typed.
    if (is_id() && !name.empty()) return name + " (ID " + gift + ")";
    return gift;
}

bool NamePattern::matches(std::string_view text) const {
    // The length limit counts code points, not bytes, so 64 accented letters or emoji code points
    // are accepted.
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        // utf8_next moves i on, which is why the loop header has no increment. A negative result
        // refuses the whole text, as do control characters, quotes and backslashes.
        const std::int32_t cp = utf8_next(text, i);
        if (cp < 0 || cp <= 0x1F || cp == '"' || cp == '\\') return false;
        if (++count > 64) return false;
    }
    return count >= 1;
}

// ---- action rules -----------------------------------------------------------------------------

bool is_sound_only(const std::vector<ActionPair>& actions) {
    // all_of would call an empty list sound-only, so a row without actions is ruled out first.
    if (actions.empty()) return false;
    return std::all_of(actions.begin(), actions.end(),
                       [](const ActionPair& p) { return json_is_text(json_member(p.second, "type"), "sound"); });
}

std::string label(std::string_view action) {
    for (const auto& entry : LABELS) {
        if (entry.action == action) return std::string(entry.label);
    }
    // An action without an entry in LABELS, such as one added to the configuration by hand, is
    // shown under its own name.
    return std::string(action);
}

const Json* qty_item(const Json& cfg, std::string_view action) {
    const Json& def = definition(cfg, action);
    const Json& items = json_member(def, "items");
    // Only a "give" with exactly one item has one count that a quantity can stand for; with
    // several items it would be unclear which count to change.
    if (!json_is_text(json_member(def, "type"), "give") || !items.is_array() || items.size() != 1) return nullptr;
    const Json& item = items[0];
    if (py_truthy(json_member(item, "equip"))) return nullptr;
    // Points into cfg, so it must not be kept across a change to "actions".
    return &item;
}

bool amount_action(const Json& cfg, std::string_view action) {
    const Json& def = definition(cfg, action);
    const Json& op = json_member(def, "op");
    // These actions keep their amount in "n" on the definition itself, not in an item's "count".
    // default_qty, _split and _with_qty all follow that difference and must be changed together.
    return json_is_text(json_member(def, "type"), "playrooms") && (json_is_text(op, "add") || json_is_text(op, "remove"));
}

// No value means the action has no editable quantity; validate_row relies on this to refuse one. A
// missing "n" or "count" means 1.
std::optional<std::int64_t> default_qty(const Json& cfg, std::string_view action) {
    if (amount_action(cfg, action)) return whole(json_member(definition(cfg, action), "n"), 1);
    if (const Json* item = qty_item(cfg, action)) return whole(json_member(*item, "count"), 1);
    return std::nullopt;
}

std::int64_t max_qty(const Json& cfg, std::string_view action) {
    // The ceiling depends on the kind of action, so a check against MAX_QTY alone would apply the
    // wrong limit to ball amounts.
    if (!action.empty() && amount_action(cfg, action)) return playrooms::MAX_AMOUNT;
    return MAX_QTY;
}

Json _with_qty(const Json& act, std::int64_t qty) {
    // Works on a copy, so the base definition keeps its default. Call it only for an action that
    // default_qty gives a value for: the else branch below writes to items[0] without checking
    // that it is there.
    Json copy = act;
    if (json_is_text(json_member(copy, "type"), "playrooms")) {
        copy["n"] = qty;
    } else {
        copy["items"][0]["count"] = qty;
    }
    return copy;
}

std::vector<std::string> action_choices(const Json& cfg) {
    const Json& actions = json_member(cfg, "actions");
    std::vector<std::string> out;
    if (!actions.is_object()) return out;
    std::set<std::string, std::less<>> listed;
    // Known actions first, in the order of LABELS, and only those the configuration defines.
    for (const auto& entry : LABELS) {
        if (actions.contains(entry.action)) {
            out.emplace_back(entry.action);
            listed.emplace(entry.action);
        }
    }
    for (const auto& [name, def] : actions.items()) {
        // Variants stay out of the list because a user picks the base action and sets the quantity
        // on the row.
        if (listed.count(name) || is_variant(def)) continue;
        out.push_back(name);
        listed.insert(name);
    }
    return out;
}

// Takes a stored action name apart by its definition. "totem_x5" with "_base": "totem" and an item
// count of 5 gives {"totem", 5}; a plain action comes back unchanged without a quantity.
std::pair<std::string, std::optional<std::int64_t>> _split(const Json& cfg, const std::string& action) {
    const Json& def = definition(cfg, action);
    const Json& base = json_member(def, "_base");
    if (py_truthy(base) && base.is_string()) {
        const std::string& base_name = base.get_ref<const std::string&>();
        // The base must still be defined. Otherwise the variant keeps its own name and is treated
        // as an ordinary action, since folding it would point the row at nothing.
        if (json_member(cfg, "actions").contains(base_name)) {
            if (amount_action(cfg, action)) return {base_name, whole(json_member(def, "n"), 1)};
            // A hand-edited variant whose item lacks "count" holds 1, as a missing count does
            // everywhere else.
            if (const Json* item = qty_item(cfg, action))
                return {base_name, whole(json_member(*item, "count"), 1)};
            // The base is known, but this definition has no quantity that can be edited.
            return {base_name, std::nullopt};
        }
    }
    return {action, std::nullopt};
}

// ---- loading and checking ---------------------------------------------------------------------

const char* when_active(bool controller_running) {
    return controller_running ? "active immediately" : "active when the mode starts";
}

std::vector<std::string> gift_keys(const Json& cfg) {
    std::vector<std::string> keys;
    const Json& gifts = json_member(cfg, "gifts");
    if (!gifts.is_object()) return keys;
    for (auto it = gifts.begin(); it != gifts.end(); ++it)
        if (!it.key().starts_with('_')) keys.push_back(it.key());
    return keys;
}

std::vector<GiftRow> load_rows(const Json& cfg) {
    const Json& gifts = json_member(cfg, "gifts");
    const Json& names = json_member(gifts, "_names");
    // The set is compared with normalized keys further down, so a gift counts as disabled even if
    // "_disabled" spells it differently from its key in "gifts".
    const std::set<std::string> off = disabled_gifts(cfg);
    std::vector<GiftRow> rows;
    if (!gifts.is_object()) return rows;
    for (const auto& [key, value] : gifts.items()) {
        if (starts_with_underscore(key)) continue;
        GiftRow row{key, {}, std::nullopt, "", true};
        std::vector<std::string> stored;
        if (value.is_array()) {
            // An entry that is not a string is kept as its JSON text, so validation can report it
            // as an unknown action instead of the entry vanishing unseen.
            for (const auto& a : value) stored.push_back(a.is_string() ? a.get<std::string>() : dump_line(a));
        } else if (value.is_string()) {
            // A value that is neither a list nor a string leaves the row without actions, which
            // validate_row reports.
            stored.push_back(value.get<std::string>());
        }
        std::optional<std::int64_t> qty;
        for (const auto& a : stored) {
            auto [base, q] = _split(cfg, a);
            row.actions.push_back(std::move(base));
            qty = q;
        }
        // A quantity belongs only to a row with exactly one action; qty holds the last action's
        // value and would be ambiguous for more.
        if (row.actions.size() == 1) row.qty = qty;
        if (names.is_object()) {
            auto it = names.find(key);
            if (it != names.end()) row.name = py::str(to_py(*it));
        }
        row.enabled = off.count(normalize_gift_key(key)) == 0;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Gives the definitions a row would run with, without adding anything to cfg. A row not yet saved
// can thus be used before its variant exists in the configuration.
std::vector<ActionPair> row_actions(const GiftRow& row, const Json& cfg) {
    const Json& actions = json_member(cfg, "actions");
    std::vector<ActionPair> out;
    for (const auto& a : row.actions) {
        auto it = actions.is_object() ? actions.find(a) : actions.end();
        if (!actions.is_object() || it == actions.end())
            throw UnknownActionError("Unknown action '" + a + "'.");
        ActionPair pair{a, *it};
        if (row.qty && row.actions.size() == 1) {
            auto dflt = default_qty(cfg, a);
            // A quantity equal to the default keeps the base action: with a default of 1, quantity
            // 1 stays "totem" and quantity 5 becomes "totem_x5". build_sections applies the same
            // rule.
            if (dflt && *row.qty != *dflt) {
                pair.second = _with_qty(pair.second, *row.qty);
                pair.first = variant_name(a, *row.qty);
            }
        }
        out.push_back(std::move(pair));
    }
    return out;
}

// Gathers every problem rather than stopping at the first; an empty result means the row is valid.
std::vector<std::string> validate_row(const GiftRow& row, const Json& cfg) {
    std::vector<std::string> problems;
    const std::string g = py_strip(row.gift);
    if (g.empty()) {
        problems.emplace_back("Enter a TikTok gift name or a numeric gift ID.");
    } else if (g.front() == '_') {
        // Such a key would be taken for the section's own data, and load_rows would skip it at the
        // next load.
        problems.emplace_back("A gift name can't start with '_'.");
    } else if (!NAME_RE.matches(g)) {
        problems.emplace_back("The gift name contains characters that aren't allowed (quotes, backslashes).");
    }
    if (!row.name.empty() && !NAME_RE.matches(row.name)) {
        problems.emplace_back("The gift's display name contains characters that aren't allowed.");
    }
    if (row.actions.empty()) problems.push_back("Choose an action for '" + g + "'.");
    const Json& actions = json_member(cfg, "actions");
    for (const auto& a : row.actions) {
        if (!actions.is_object() || !actions.contains(a)) problems.push_back("Unknown action '" + a + "'.");
    }
    if (row.qty) {
        const std::string first = row.actions.empty() ? std::string() : row.actions.front();
        // The default is asked for only to learn whether the action has a quantity at all. The
        // test must precede the range check, since max_qty returns a limit even for actions
        // without one.
        if (row.actions.size() != 1 || !default_qty(cfg, first)) {
            problems.push_back("'" + (row.actions.empty() ? std::string("?") : label(first)) +
                               "' has no editable quantity.");
        } else if (std::int64_t hi = max_qty(cfg, first); *row.qty < 1 || *row.qty > hi) {
            problems.push_back("Quantity must be between 1 and " + grouped(hi) + ".");
        }
    }
    return problems;
}

std::vector<std::string> validate_rows(const std::vector<GiftRow>& rows, const Json& cfg,
                                       const KnownGifts* known) {
    std::vector<std::string> problems;
    // Holds pointers to the elements of rows, which stays valid because rows is not changed here.
    // Of two rows with the same key, the first is kept.
    std::map<std::string, const GiftRow*> seen;
    for (const auto& row : rows) {
        auto own = validate_row(row, cfg);
        problems.insert(problems.end(), own.begin(), own.end());
        // Duplicates are found by normalized key, so two spellings that normalize alike count as
        // one gift.
        std::string key = normalize_gift_key(row.gift);
        if (seen.count(key)) {
            std::string message = "'";
            message += row.title();
            message += "' is assigned twice. Each gift can only appear once.";
            problems.push_back(std::move(message));
        } else {
            seen.emplace(std::move(key), &row);
        }
    }
    // Without a list of known gifts there is no telling which id belongs to which name, so only
    // the checks above apply.
    if (known == nullptr) return problems;
    // Catches one gift assigned twice, by name and by id. With "rose" known under id 123, rows
    // "rose" and "123" are both found in seen and reported. Names in known are looked up as they
    // stand, so they must already be in normalized form.
    for (const auto& [name, ids] : *known) {
        auto by_name = seen.find(name);
        if (by_name == seen.end()) continue;
        std::vector<std::string> ordered(ids.begin(), ids.end());
        // Numeric order makes the messages come out the way a reader expects, with id 9 before id
        // 10.
        std::sort(ordered.begin(), ordered.end(), id_less);
        for (const auto& id : ordered) {
            if (id.empty()) continue;
            auto by_id = seen.find(id);
            // A gift whose name is its own id is one row, not two assignments of one gift.
            if (by_id == seen.end() || by_id->second == by_name->second) continue;
            problems.push_back("'" + by_name->second->gift + "' and its gift ID " + id + " (" +
                               by_id->second->title() + ") are both assigned; keep only one of them.");
        }
    }
    return problems;
}

KnownGifts seen_gifts(const std::filesystem::path& state_dir) {
    const std::filesystem::path file = state_dir / "seen_gifts.txt";
    KnownGifts seen;
    std::error_code ec;
    // A file that does not exist yet is normal and means no gifts seen. Any other trouble is left
    // to read_file.
    if (std::filesystem::status(file, ec).type() == std::filesystem::file_type::not_found) return seen;
    const std::string bytes = read_file(file, TEXT_FILE_MB);
    for (const auto& line : split_lines(decode_utf8_replacing(bytes))) {
        // A line "Rose", tab, "id=123" becomes seen["rose"] = {"123"}; lines without the separator
        // are skipped. The 4 below is the length of the separator, tab included.
        const auto sep = line.find("\tid=");
        if (sep == std::string::npos) continue;
        std::string name = py_strip(std::string_view(line).substr(0, sep));
        std::string id = py_strip(std::string_view(line).substr(sep + 4));
        if (name.empty() || id.empty()) continue;
        // Lower case, to suit the lookup in validate_rows. A name may collect several ids, and
        // repeated lines add nothing.
        seen[py_lower(name)].insert(std::move(id));
    }
    return seen;
}

// Accepts a list or object of ids as well as a single id; null leaves the name with no ids.
// Numbers become text, so 123 is stored as "123". Unlike seen_gifts, it takes names over without
// lower-casing them.
KnownGifts _known(const Json& known) {
    KnownGifts out;
    if (!known.is_object()) return out;
    const auto text = [](const Json& v) { return v.is_string() ? v.get<std::string>() : dump_line(v); };
    for (const auto& [name, ids] : known.items()) {
        auto& set = out[name];
        if (ids.is_array() || ids.is_object()) {
            for (const auto& id : ids) set.insert(text(id));
        } else if (!ids.is_null()) {
            set.insert(text(ids));
        }
    }
    return out;
}

// ---- writing the sections ---------------------------------------------------------------------

Sections build_sections(const std::vector<GiftRow>& rows, const Json& cfg) {
    Json actions_out = Json::object();
    Json gifts_out = Json::object();
    const Json& old_actions = json_member(cfg, "actions");
    if (old_actions.is_object()) {
        for (const auto& [name, def] : old_actions.items()) {
            // Old variants are dropped and only those the rows still need are made again below, so
            // changing a quantity leaves no unused definition behind.
            if (!is_variant(def)) actions_out[name] = def;
        }
    }
    const Json& old_gifts = json_member(cfg, "gifts");
    if (old_gifts.is_object()) {
        for (const auto& [key, value] : old_gifts.items()) {
            // "_names" and "_disabled" are rebuilt from the rows; other underscore entries are not
            // shown in any row and would be lost if not copied here.
            if (starts_with_underscore(key) && key != "_names" && key != "_disabled") gifts_out[key] = value;
        }
    }
    Json names = Json::object();
    Json disabled = Json::array();
    for (const auto& row : rows) {
        std::vector<std::string> actions = row.actions;
        const auto dflt = actions.size() == 1 ? default_qty(cfg, actions[0]) : std::nullopt;
        if (row.qty && dflt && *dflt != *row.qty) {
            const std::string& base = actions[0];
            std::string variant = variant_name(base, *row.qty);
            // The base is looked up among the definitions kept above, where variants are gone.
            // Rows must therefore come in folded and validated; at() throws for a name that is not
            // there.
            Json def = _with_qty(actions_out.at(base), *row.qty);
            // This mark is what lets _split recognize the variant at the next load, and lets the
            // next save drop it.
            def["_base"] = base;
            // Two rows with the same action and quantity produce the same variant, so writing it
            // twice changes nothing.
            actions_out[variant] = std::move(def);
            actions = {std::move(variant)};
        }
        const std::string key = py_strip(row.gift);
        // One action is stored as a plain string, several as a list; load_rows reads both forms.
        gifts_out[key] = actions.size() == 1 ? Json(actions[0]) : Json(actions);
        // Only a numeric id needs a separate display name; a gift assigned by name already shows
        // it in its key.
        if (row.is_id() && !row.name.empty()) names[key] = row.name;
        if (!row.enabled) disabled.push_back(key);
    }
    if (!names.empty()) gifts_out["_names"] = std::move(names);
    if (!disabled.empty()) gifts_out["_disabled"] = std::move(disabled);
    return {std::move(actions_out), std::move(gifts_out)};
}

namespace {

std::string section_text(const std::vector<std::string>& entries) {
    std::string out = "{\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ",\n";
        out += entries[i];
    }
    // The closing brace is indented for a section one level deep. No newline follows, because the
    // text replaces exactly the span from "{" to "}".
    out += "\n  }";
    return out;
}

}  // namespace

std::string _fmt_actions(const Json& actions) {
    std::vector<std::string> entries;
    for (const auto& [name, def] : actions.items()) {
        std::string entry = "    " + dump_line(Json(name)) + ": ";
        const Json& items = json_member(def, "items");
        // Only a "give" with several items is spread over lines, one item each; every other
        // definition stays on one line.
        if (json_is_text(json_member(def, "type"), "give") && items.is_array() && items.size() > 1) {
            // "items" is taken out and added again at the end. The comma put before it is valid
            // because the head still has at least "type". The member order may change, which
            // same_value ignores.
            Json head = def;
            head.erase("items");
            std::string head_text = dump_line(head);
            head_text.pop_back();  // the closing brace: "items" follows
            entry += head_text + ", \"items\": [\n";
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i > 0) entry += ",\n";
                entry += "      " + dump_line(items[i]);
            }
            entry += "\n    ]}";
        } else {
            entry += dump_line(def);
        }
        entries.push_back(std::move(entry));
    }
    return section_text(entries);
}

std::string _fmt_gifts(const Json& gifts) {
    std::vector<std::string> entries;
    for (const auto& [key, value] : gifts.items()) {
        entries.push_back("    " + dump_line(Json(key), true) + ": " + dump_line(value, false));
    }
    return section_text(entries);
}

// Finds where a section's object lies in the raw text, from its "{" to just past its "}". Working
// on the text leaves the layout of all other sections as the user wrote it. The offsets hold only
// until the text is changed.
TextSpan _section_span(std::string_view text, std::string_view key) {
    using json_text::npos;
    const auto missing = [&]() {
        return ConfigError("config.json has no '" + std::string(key) + "' section");
    };
    const auto not_closed = [&]() {
        return ConfigError("config.json: '" + std::string(key) + "' section is not closed");
    };
    // Only members of the outermost object are candidates: the sound board's "sounds" section
    // holds a "gifts" object of its own, which must never be taken for the gift assignments.
    std::size_t i = json_text::skip_ws(text, 0);
    if (i >= text.size() || text[i] != '{') throw missing();
    ++i;
    for (;;) {
        i = json_text::skip_ws(text, i);
        if (i >= text.size() || text[i] == '}') throw missing();
        if (text[i] != '"') {  // ',' between members, or stray text the read-back will refuse
            std::size_t next = json_text::skip_value(text, i);
            if (next == npos) throw missing();
            // At a comma skip_value may stay where it is; stepping at least one character keeps
            // the loop from hanging.
            i = next > i ? next : i + 1;
            continue;
        }
        const std::size_t key_at = i;
        const std::size_t key_end = json_text::skip_string(text, i);
        if (key_end == npos) throw missing();
        const std::size_t colon = json_text::skip_ws(text, key_end);
        if (colon >= text.size() || text[colon] != ':') {
            // A string without a colon after it is no key, so the search goes on behind it.
            i = key_end;
            continue;
        }
        const std::size_t value = json_text::skip_ws(text, colon + 1);
        // The key is matched as written, and must start a line (white space before it allowed).
        const bool named = text.substr(key_at + 1, key_end - key_at - 2) == key;
        // The quotes are left out of the comparison above: with the opening quote at 10, "gifts"
        // ends at 17, so five characters from 11 are compared. From here the scan walks back over
        // blanks to see whether the key is the first thing on its line.
        std::size_t before = key_at;
        while (before > 0 &&
               (text[before - 1] == ' ' || text[before - 1] == '\t' || text[before - 1] == '\r'))
            --before;
        const bool starts_line = before > 0 && text[before - 1] == '\n';
        // Skipping the value as a whole is what keeps keys nested inside it from being looked at.
        const std::size_t value_end = json_text::skip_value(text, value);
        // A key that matches but shares its line with earlier text, or whose value is not an
        // object, is passed over like any other member; if no later one fits, the section counts
        // as missing.
        if (named && starts_line && value < text.size() && text[value] == '{') {
            if (value_end == npos) throw not_closed();
            return TextSpan{value, value_end};
        }
        if (value_end == npos) throw missing();  // the rest of the text is inside this value
        i = value_end > value ? value_end : value + 1;
    }
}

void set_format_hook_for_tests(FormatHook hook) { format_hook.store(hook); }

Sections save_to_config(const Json& cfg, const std::vector<GiftRow>& rows, const KnownGifts* known) {
    const std::filesystem::path path = limits::get_path(cfg, {"_path"}).get<std::string>();
    const std::string path_text = path.string();
    // Held to the rename: no other writer of this file (the sound board, the gameplay switches,
    // the limits, the TikTok name) can interleave its own re-read and rename with this one.
    FileWriteLock lock(path);
    // Read again under the lock, so changes other writers made to the rest of the file since cfg
    // was loaded are carried over.
    const std::string text = read_text(path, /*skip_bom=*/true);

    // The actions as the file holds them now, brought up to date: the checks and variants follow
    // them, and upgrades the loader made only in memory reach the file with this save. A file that
    // cannot serve is passed over silently; the read-back test below still guards the result.
    Json work = cfg;
    try {
        Json on_disk = parse_json(text);
        if (on_disk.is_object()) {
            on_disk["_path"] = path_text;
            add_builtin_actions(on_disk);
            validate(on_disk);
            // Only the actions come from the file. The underscore entries of "gifts" that
            // build_sections keeps are those of cfg.
            if (on_disk.contains("actions")) work["actions"] = on_disk["actions"];
        }
    } catch (const std::exception&) {
        work = cfg;
    }

    // Folded against work rather than cfg, because the variant definitions that decide the split
    // are the ones used for the rest of this save.
    const std::vector<GiftRow> checked = folded(rows, work);
    {
        std::vector<std::string> problems = validate_rows(checked, work, known);
        if (!problems.empty()) {
            std::vector<std::string> distinct;
            for (auto& p : problems) {
                // The same message can come from several rows, such as two rows naming one unknown
                // action; each is shown once, in order of first appearance.
                if (std::find(distinct.begin(), distinct.end(), p) == distinct.end()) distinct.push_back(p);
            }
            std::string message;
            for (const auto& p : distinct) {
                if (!message.empty()) message += '\n';
                message += p;
            }
            throw ConfigError(message);
        }
    }

    Sections sections = build_sections(checked, work);
    std::string gifts_text = _fmt_gifts(sections.second);
    std::string actions_text = _fmt_actions(sections.first);
    // Loaded once into a local, so clearing the hook in the meantime cannot turn the call into one
    // through null. It runs before the splice, so any change it makes to the texts meets the
    // read-back checks below.
    if (FormatHook hook = format_hook.load()) hook(gifts_text, actions_text);

    std::string new_text = text;
    for (const auto& [key, body] : {std::pair<const char*, const std::string*>{"gifts", &gifts_text},
                                    std::pair<const char*, const std::string*>{"actions", &actions_text}}) {
        // Searched anew for each section: replacing the first one moves everything behind it, so
        // offsets taken beforehand would be wrong for the second.
        TextSpan span = _section_span(new_text, key);
        new_text.replace(span.begin, span.end - span.begin, *body);
    }

    Json parsed;
    try {
        parsed = parse_json(new_text);
    } catch (const JsonSyntaxError& e) {
        throw ConfigError(std::string("internal error writing config.json: ") + e.what());
    }
    if (!parsed.is_object()) throw ConfigError("internal error writing config.json: not a JSON object");
    // Set for validate only. What gets written is new_text, so the path does not end up in the
    // file.
    parsed["_path"] = path_text;
    validate(parsed);
    // Parsing without an error is not enough: a splice at the wrong place could still be valid
    // JSON. The file is replaced only if reading it back yields exactly the sections that were
    // built.
    if (!same_value(json_member(parsed, "gifts"), sections.second) ||
        !same_value(json_member(parsed, "actions"), sections.first)) {
        throw ConfigError("internal error: config.json round-trip mismatch");
    }

    // The backup is always refreshed, even when the new text equals the old one.
    write_atomic(bak_path_for(path), read_text(path, /*skip_bom=*/true));
    // Comes after the backup, so the previous text is copied before it is replaced. Every check
    // that can refuse the rows has run by now, and a refusal leaves config.json as it was.
    write_atomic(path, new_text);
    // first holds the actions and second the gifts, the order in which apply_to_running takes
    // them.
    return sections;
}

// ---- applying and preferences -----------------------------------------------------------------

void apply_to_running(Json& cfg, GiftProcessor* processor, const Json& actions, const Json& gifts) {
    // Copies first: were a caller to pass a section itself, emptying it would empty the source.
    Json new_actions = actions;
    Json new_gifts = gifts;
    // The processor's table is built before anything changes: sections it cannot be built from
    // leave the running configuration and the processor as they were.
    std::optional<GiftTable> table;
    if (processor != nullptr) {
        // A full copy of cfg, so the table is built with the same other settings that will apply
        // afterwards, and a throw here touches only the copy.
        Json trial = cfg;
        trial["actions"] = new_actions;
        trial["gifts"] = new_gifts;
        table = gift_table(trial);
    }
    // Assigning to the existing member keeps the section's node, so every holder of a reference
    // to it (the processor reads "actions" and "_disabled" through cfg) sees the new entries.
    cfg["actions"] = std::move(new_actions);
    cfg["gifts"] = std::move(new_gifts);
    // table has a value exactly when there is a processor, so the same condition makes this access
    // valid.
    if (processor != nullptr) processor->table = std::move(*table);
}

Json load_prefs(const std::filesystem::path& state_dir) {
    const std::filesystem::path file = state_dir / "gui_prefs.json";
    try {
        Json prefs = parse_json(read_text(file));
        // Thrown inside the try on purpose: a file holding a list or a number takes the same path
        // as one that cannot be parsed, with a warning and an empty object as the result.
        if (!prefs.is_object()) throw std::runtime_error("not a JSON object");
        return prefs;
    } catch (const std::exception& e) {
        warn_ignored_file(gift_catalog::logger(), file, e, "the Gifts page's own defaults apply");
    }
    return Json::object();
}

// Saving preferences is best effort: each failure handled here returns without a message, and the
// caller is not told.
void save_prefs(const std::filesystem::path& state_dir, const Json& prefs) {
    std::error_code ec;
    std::filesystem::create_directories(state_dir, ec);
    if (ec) return;
    std::string bytes;
    try {
        // Turned into text before the file is opened, since opening truncates it: preferences that
        // cannot be dumped, for instance because of invalid UTF-8, leave the old file as it is.
        bytes = dump_line(prefs, true);
    } catch (const std::exception&) {
        return;
    }
    std::ofstream out(state_dir / "gui_prefs.json", std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ostrel::gift_settings
