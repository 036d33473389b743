#include "ostrel/config/limits.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ostrel/config/config.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/scan.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::limits {

namespace {

// C's %g: up to six significant digits, no trailing zeros, no point for whole values.
std::string general(double d) { return py::format("%g", {d}); }

std::string type_name(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null:
            return "NoneType";
        case Json::value_t::boolean:
            return "bool";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "int";
        case Json::value_t::number_float:
            return "float";
        case Json::value_t::string:
            return "str";
        case Json::value_t::array:
            return "list";
        default:
            return "object";
    }
}

// A decimal floating-point literal with optional surrounding white space, or one of the texts a
// general float reader takes for infinity or not-a-number (those then fail the range test).
// Scanned by hand: the text comes from a file and may be of any length, which never meets
// std::regex (see util/scan.hpp).
std::optional<double> parse_number_text(const std::string& text) {
    const std::string_view t(text);
    const std::size_t first = scan::run_end(t, 0, scan::space);
    std::size_t last = t.size();
    while (last > first && scan::space(t[last - 1])) --last;
    std::string_view body = t.substr(first, last - first);
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    const auto lower = py_lower(body);
    bool ok = lower == "inf" || lower == "infinity" || lower == "nan";
    if (!ok) {
        // \d+\.?\d* or \.\d+, then an optional exponent [eE][+-]?\d+, and nothing else.
        const std::size_t int_end = scan::run_end(body, 0, scan::digit);
        std::size_t i = int_end;
        std::size_t digits = int_end;
        if (i < body.size() && body[i] == '.') {
            const std::size_t frac_end = scan::run_end(body, i + 1, scan::digit);
            digits += frac_end - (i + 1);
            i = frac_end;
        }
        ok = digits > 0;
        if (ok && i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
            std::size_t e = i + 1;
            if (e < body.size() && (body[e] == '+' || body[e] == '-')) ++e;
            const std::size_t exp_end = scan::run_end(body, e, scan::digit);
            ok = exp_end > e;
            i = exp_end;
        }
        ok = ok && i == body.size();
    }
    if (!ok) return std::nullopt;
    return py::parse_float(text);
}

std::optional<double> as_double(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return parse_number_text(value.get<std::string>());
    return std::nullopt;  // booleans, null, lists, maps
}

std::string joined(const std::vector<std::string>& path) {
    std::string out;
    for (const auto& key : path) {
        if (!out.empty()) out += '.';
        out += key;
    }
    return out;
}

std::string number_text(const Json& value) {
    if (value.is_number_float()) return py::float_repr(value.get<double>());
    if (value.is_number_unsigned()) return std::to_string(value.get<unsigned long long>());
    return std::to_string(value.get<long long>());
}

// Every clean value written into `text`, then read back from the parsed result.
std::string edit_text(const std::string& text, const Json& clean) {
    std::string edited = text;
    for (const auto& [key, value] : clean.items()) {
        edited = set_number(edited, by_key(key)->path, value);
    }
    Json parsed = parse_json(edited);
    for (const auto& [key, value] : clean.items()) {
        const Json& stored = get_path(parsed, by_key(key)->path);
        if (!stored.is_number() || stored.get<double>() != value.get<double>()) {
            throw ConfigError("internal error writing " + key);
        }
    }
    return edited;
}

}  // namespace

const std::vector<Limit>& LIMITS() {
    static const std::vector<Limit> limits{
        {"max_active",
         {"mobs", "max_active"},
         "Maximum chat mobs",
         "mobs",
         1,
         200,
         120,
         true,
         "When it's reached, the oldest chat mob is removed first. Natural mobs and pets are never touched."},
        {"lifetime_s",
         {"mobs", "lifetime_s"},
         "Chat mob lifetime",
         "s",
         5,
         600,
         std::nullopt,
         true,
         "Each chat mob is removed after this time."},
        {"window_s",
         {"voting", "window_s"},
         "Spawn interval",
         "s",
         0.5,
         10,
         std::nullopt,
         false,
         "One voting round: the most-voted mob of each round spawns."},
        {"max_total",
         {"bosses", "max_total"},
         "Maximum bosses at once",
         "bosses",
         1,
         30,
         18,
         true,
         "Paid boss gifts above the limit wait in the queue and spawn as soon as a boss is gone."},
        {"wither", {"bosses", "max_per_type", "wither"}, "Withers at once", "", 1, 30, 10, true, ""},
        {"warden", {"bosses", "max_per_type", "warden"}, "Wardens at once", "", 1, 30, 10, true, ""},
        {"ender_dragon",
         {"bosses", "max_per_type", "ender_dragon"},
         "Ender Dragons at once",
         "",
         1,
         30,
         6,
         true,
         ""},
        {"min_interval_s",
         {"bosses", "min_interval_s"},
         "Pause between boss spawns",
         "s",
         0,
         30,
         std::nullopt,
         false,
         "Spreads out a burst of boss gifts a little; 0 = as fast as possible."},
    };
    return limits;
}

const Limit* by_key(std::string_view key) {
    for (const auto& limit : LIMITS()) {
        if (limit.key == key) return &limit;
    }
    return nullptr;
}

const Json& get_path(const Json& cfg, const std::vector<std::string>& path) {
    const Json* cur = &cfg;
    for (const auto& key : path) {
        if (cur->is_object()) {
            auto it = cur->find(key);
            if (it == cur->end()) throw KeyLookupError(py::repr(py::Value(key)));
            cur = &*it;
        } else if (cur->is_array()) {
            throw TypeLookupError("list indices must be integers or slices, not str");
        } else if (cur->is_string()) {
            throw TypeLookupError("string indices must be integers, not 'str'");
        } else {
            throw TypeLookupError("'" + type_name(*cur) + "' object is not subscriptable");
        }
    }
    return *cur;
}

Json read(const Json& cfg) {
    Json out = Json::object();
    for (const auto& limit : LIMITS()) {
        try {
            out[limit.key] = get_path(cfg, limit.path);
        } catch (const LookupError&) {
            out[limit.key] = nullptr;
        }
    }
    return out;
}

Json check(const Json& values, std::vector<std::string>& errors, std::vector<std::string>& warnings) {
    errors.clear();
    warnings.clear();
    Json clean = Json::object();
    if (!values.is_object()) return clean;

    for (const auto& [key, value] : values.items()) {
        const Limit* limit = by_key(key);
        if (limit == nullptr) {
            errors.push_back("unknown setting " + key);
            continue;
        }
        std::optional<double> number = as_double(value);
        if (!number) {
            errors.push_back(limit->label + ": enter a number");
            continue;
        }
        double d = *number;
        // The whole-number test comes first, so 2.5 is told "whole numbers only", not the range.
        // Infinity and not-a-number go on to the range test, which refuses them.
        if (limit->integer && std::isfinite(d) && d != std::trunc(d)) {
            errors.push_back(limit->label + ": whole numbers only");
            continue;
        }
        if (!(limit->lo <= d && d <= limit->hi)) {
            errors.push_back(limit->label + ": " + general(limit->lo) + " to " + general(limit->hi));
            continue;
        }
        if (limit->integer) {
            clean[key] = static_cast<long long>(d);
        } else {
            clean[key] = py::round_half_even(d, 2);
        }
        if (limit->warn && d > *limit->warn) {
            warnings.push_back(limit->label + " above " + general(*limit->warn) +
                               " can make the game lag on this PC.");
        }
    }

    if (!errors.empty()) return clean;

    if (clean.contains("max_total")) {
        long long total = clean["max_total"].get<long long>();
        for (const char* kind : {"wither", "warden", "ender_dragon"}) {
            long long n = clean.contains(kind) ? clean[kind].get<long long>() : 0;
            if (n > total) {
                warnings.push_back(by_key(kind)->label + " is higher than the total (" +
                                   std::to_string(total) + "); the total limit applies.");
            }
        }
    }
    return clean;
}

namespace {

constexpr std::size_t npos = std::string_view::npos;

// A depth-aware walk over the direct members of one object of JSON text. It looks only as far as
// it must, so a fault later in the file does not hide a section that is sound.
class MemberScan {
public:
    explicit MemberScan(std::string_view text) : s_(text) {}

    // The index of the top-level object's opening brace, npos when the text holds none.
    std::size_t top() const {
        std::size_t i = 0;
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
        i = skip_ws(i);
        return i < s_.size() && s_[i] == '{' ? i : npos;
    }

    // The direct member `key` of the object opening at `obj`, when its value satisfies `want`.
    // A repeated key names its last copy, the one the JSON reader keeps (as every text-preserving
    // writer takes it). Throws ConfigError "not closed" naming the member whose value runs to the
    // end of the text.
    template <class Want>
    std::optional<TextSpan> member(std::size_t obj, const std::string& key, Want want) const {
        std::optional<TextSpan> last;
        bool wanted = false;
        auto found = [&]() { return wanted ? last : std::nullopt; };
        std::size_t i = obj + 1;
        for (;;) {
            i = skip_ws(i);
            if (i >= s_.size()) return found();
            char c = s_[i];
            if (c == '}') return found();
            if (c != '"') {  // ',' between members, or stray text the JSON reader will refuse
                std::size_t next = skip_value(i);
                if (next == npos) return found();
                i = next > i ? next : i + 1;
                continue;
            }
            std::size_t key_end = skip_string(i);
            if (key_end == npos) return found();
            std::size_t colon = skip_ws(key_end);
            if (colon >= s_.size() || s_[colon] != ':') {
                i = key_end;
                continue;
            }
            std::string name = decode(i, key_end);
            std::size_t v = skip_ws(colon + 1);
            std::size_t v_end = skip_value(v);
            if (v_end == npos) not_closed(name);
            if (name == key) {
                last = TextSpan{v, v_end};
                wanted = want(v);
            }
            i = v_end > v ? v_end : v;
        }
    }

    bool starts_object(std::size_t i) const { return i < s_.size() && s_[i] == '{'; }

private:
    [[noreturn]] static void not_closed(const std::string& key) {
        throw ConfigError("config.json: '" + key + "' section is not closed");
    }

    std::size_t skip_ws(std::size_t i) const { return json_text::skip_ws(s_, i); }
    std::size_t skip_string(std::size_t i) const { return json_text::skip_string(s_, i); }
    std::size_t skip_value(std::size_t i) const { return json_text::skip_value(s_, i); }
    std::string decode(std::size_t begin, std::size_t end) const {
        return json_text::key_text(s_, begin, end);
    }

    std::string_view s_;
};

// The leading sign, digits and points of a number value at `i`: its end, or npos when the value
// is not written as such a number.
std::size_t number_prefix_end(std::string_view text, std::size_t i) {
    if (i < text.size() && text[i] == '-') ++i;
    std::size_t digits = i;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
    return i == digits ? npos : i;
}

}  // namespace

TextSpan object_span(std::string_view text, const std::vector<std::string>& path) {
    MemberScan scan(text);
    std::size_t obj = scan.top();
    std::optional<TextSpan> span;
    for (const auto& key : path) {
        span = obj == npos ? std::nullopt
                           : scan.member(obj, key, [&](std::size_t v) { return scan.starts_object(v); });
        if (!span) throw ConfigError("config.json has no '" + key + "' section");
        obj = span->begin;
    }
    if (!span) throw std::invalid_argument("object_span: empty path");
    return *span;
}

std::string set_number(std::string_view text, const std::vector<std::string>& path, const Json& value) {
    MemberScan scan(text);
    std::size_t obj = scan.top();
    if (path.size() > 1) {
        obj = object_span(text, std::vector<std::string>(path.begin(), path.end() - 1)).begin;
    }
    std::optional<TextSpan> span;
    if (obj != npos && !path.empty()) {
        span =
            scan.member(obj, path.back(), [&](std::size_t v) { return number_prefix_end(text, v) != npos; });
    }
    if (!span) throw ConfigError("config.json has no " + joined(path));

    // Only the leading sign, digits and points are replaced; anything after them (an exponent)
    // stays, and the read-back check of save() then refuses the result.
    std::size_t end = number_prefix_end(text, span->begin);
    std::string out;
    out.reserve(text.size() + 16);
    out.append(text.substr(0, span->begin));
    out.append(number_text(value));
    out.append(text.substr(end));
    return out;
}

Json save(const Json& cfg, const Json& values) {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;  // the caller has asked the user about them already
    Json clean = check(values, errors, warnings);
    if (!errors.empty()) {
        std::string message;
        for (const auto& e : errors) {
            if (!message.empty()) message += '\n';
            message += e;
        }
        throw ConfigError(message);
    }

    const std::filesystem::path path = get_path(cfg, {"_path"}).get<std::string>();
    const std::string text = read_text(path, /*skip_bom=*/true);
    const std::string edited = edit_text(text, clean);
    if (edited == text) return clean;  // nothing to write: no backup, no temporary file

    // The writer re-reads the file under its lock; the edit is made again should it have changed.
    patch_config_text(path, /*backup=*/true, [&](const std::string& old_text) {
        std::string base = normalize_newlines(strip_bom(old_text));
        return base == text ? edited : edit_text(base, clean);
    });
    return clean;
}

namespace {

// A value as the change texts print it: 60, 1.5, 2.0, a text as itself, None.
std::string change_text(const Json* value) {
    if (value == nullptr) return "None";
    return py::str(to_py(*value));
}

bool same_number(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
    return a == b;
}

}  // namespace

std::vector<std::string> apply(Json& cfg, const Json& values) {
    std::vector<std::string> changes;
    for (const auto& [key, value] : values.items()) {
        const Limit* limit = by_key(key);
        if (limit == nullptr) throw std::invalid_argument("unknown limit " + key);
        Json* node = &cfg;
        for (std::size_t i = 0; i + 1 < limit->path.size(); ++i) {
            Json& next = (*node)[limit->path[i]];
            if (!next.is_object()) next = Json::object();
            node = &next;
        }
        const std::string& last = limit->path.back();
        auto it = node->find(last);
        const Json* old = it == node->end() ? nullptr : &*it;
        if (old != nullptr && same_number(*old, value)) continue;
        changes.push_back(limit->label + " " + change_text(old) + " -> " + change_text(&value));
        (*node)[last] = value;
    }
    return changes;
}

}  // namespace ostrel::limits
