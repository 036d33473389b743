// The Lucky Block outcomes in words, and the file through which the table reaches the plugin.

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/blocks/lucky.hpp"
#include "ostrel/blocks/lucky_values.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::blocks::lucky {

namespace {

using detail::is_text;
using detail::read_float;
using detail::read_int;
using detail::text_of;

// The characters a title keeps after upper-casing.
bool title_char(char c) {
    // Works byte by byte on ASCII, so the bytes of an accented letter or a symbol in UTF-8 match
    // neither range nor the list and are dropped.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    for (const char k : std::string_view(" !?.,'+&:-")) {
        if (c == k) return true;
    }
    return false;
}

// The payload reads what the editor guarantees; a hand-edited outcome without it stops the write.
[[noreturn]] void unreadable(const Json& e, const std::string& what) {
    throw std::invalid_argument("Lucky Block outcome '" + text_of(json_member(e, "id")) + "': " + what);
}

// The check comes before the lookup because operator[] on a constant Json must not be asked for an
// absent key. A key that is present but null passes here.
const Json& required(const Json& e, const char* key) {
    if (!e.is_object() || !e.contains(key)) unreadable(e, std::string("no '") + key + "'");
    return e[key];
}

long long whole(const Json& e, const Json& v, const char* what) {
    const auto n = read_int(v);
    if (!n) unreadable(e, std::string("the ") + what + " " + text_of(v) + " is not a whole number");
    return *n;
}

// Builds the plugin's form of one outcome. The fields are checked in the order they are written,
// so the first missing one is the one the error names.
Json payload_item(const Json& e) {
    Json out = Json::object();
    out["id"] = required(e, "id");
    out["name"] = required(e, "name");
    out["title"] = title(e);
    out["type"] = required(e, "type");
    out["helpful"] = py_truthy(required(e, "helpful"));
    // The weight goes out as a real number whatever its stored form: the text "55" becomes 55.0.
    const auto w = read_float(required(e, "weight"));
    if (!w) unreadable(e, "the weight " + text_of(e["weight"]) + " is not a number");
    out["weight"] = *w;
    const Json& type = e["type"];
    if (is_text(type, "item")) {
        const Json& items = required(e, "items");
        if (!items.is_array()) unreadable(e, "'items' is not a list");
        Json list = Json::array();
        for (const Json& pair : items) {
            if (!pair.is_array() || pair.size() != 2)
                unreadable(e, "the item " + text_of(pair) + " is not a pair");
            // The quantity is normalised and the id passes unchanged, so ["bread", "3"] becomes
            // ["bread", 3].
            list.push_back(Json::array({pair[0], whole(e, pair[1], "quantity")}));
        }
        out["items"] = std::move(list);
        // Read without required(), so an outcome that lacks `equip` can still be written.
        out["equip"] = py_truthy(json_member(e, "equip"));
    } else if (is_text(type, "mob")) {
        out["mob"] = required(e, "mob");
        out["count"] = whole(e, required(e, "count"), "count");
    } else {
        // Any type other than "item" and "mob" ends up here and has to name a preset.
        out["preset"] = required(e, "preset");
    }
    return out;
}

}  // namespace

// Underscores become blanks first, so that title_letters sees "iron_sword" as two words.
std::string item_name(std::string_view it) {
    std::string spaced(it);
    for (char& c : spaced) {
        if (c == '_') c = ' ';
    }
    return title_letters(spaced);
}

// Unlike payload_item, this never throws for an incomplete outcome: malformed pairs are skipped
// and missing parts still give some text. [["diamond", 3], ["bread", 5]] reads as "3 Diamond, 5
// Bread".
std::string describe(const Json& e) {
    const Json& type = json_member(e, "type");
    if (is_text(type, "item")) {
        std::string out;
        const Json& items = json_member(e, "items");
        if (items.is_array()) {
            for (const Json& pair : items) {
                if (!pair.is_array() || pair.size() != 2) continue;
                if (!out.empty()) out += ", ";
                out += text_of(pair[1]) + " " + item_name(text_of(pair[0]));
            }
        }
        if (py_truthy(json_member(e, "equip"))) out += " (put on if that armour slot is free)";
        return out;
    }
    if (is_text(type, "mob")) {
        const Json& count = json_member(e, "count");
        const std::string mob = text_of(json_member(e, "mob"));
        std::string out = "spawns " + text_of(count) + " " + item_name(mob);
        // Only the id's last letter decides: "Silverfishs".
        if (count.is_number() && count.get<double>() > 1 && (mob.empty() || mob.back() != 's')) out += 's';
        return out;
    }
    // An outcome without a preset gives an empty text. A key that preset() does not know is shown
    // as it stands.
    if (!(e.is_object() && e.contains("preset"))) return "";
    const Json& key = e["preset"];
    if (key.is_string()) {
        if (const Preset* p = preset(key.get_ref<const std::string&>())) return std::string(p->description);
    }
    return text_of(key);
}

// Upper-casing has to come before the filter, since title_char keeps no small letters: "Pig (x2)"
// becomes "PIG (X2)", then "PIG X2", then "PIG X2!".
std::string title(const Json& e) {
    const std::string upper = py_upper(text_of(json_member(e, "name")));
    std::string kept;
    for (const char c : upper) {
        if (title_char(c)) kept += c;
    }
    // Trimmed after the filter, because a dropped symbol can leave a blank at either end. When
    // nothing is left, the title is just "!".
    const std::size_t begin = kept.find_first_not_of(' ');
    const std::size_t end = kept.find_last_not_of(' ');
    return (begin == std::string::npos ? std::string() : kept.substr(begin, end - begin + 1)) + "!";
}

Json plugin_payload(const Json& cfg) {
    const Shares sh = shares(cfg);
    Json outcomes = Json::array();
    for (const Json& e : table(cfg)) {
        // `enabled` first: a switched-off outcome's weight is never read.
        if (e.is_object() && e.contains("enabled") && !py_truthy(e["enabled"])) continue;
        // A weight of zero or less drops the outcome before its other fields are checked, so an
        // incomplete one does no harm. An unreadable weight is not skipped: it goes on to
        // payload_item, which throws.
        const auto w = read_float(required(e, "weight"));
        if (w && *w <= 0) continue;
        outcomes.push_back(payload_item(e));
    }
    return Json{{"help", sh.help}, {"harm", sh.harm}, {"outcomes", std::move(outcomes)}};
}

// A relative folder is taken from ROOT(), not from the working directory. Without a text in
// `server_dir`, "blocks_server" is used.
std::filesystem::path plugin_file(const Json& cfg) {
    const Json& dir = json_member(json_member(cfg, "minecraft"), "server_dir");
    std::filesystem::path server = dir.is_string() ? dir.get<std::string>() : std::string("blocks_server");
    if (!server.is_absolute()) server = ROOT() / server;
    return server / "plugins" / "Felnor" / "lucky_outcomes.json";
}

std::filesystem::path write_plugin_file(const Json& cfg) {
    const std::filesystem::path path = plugin_file(cfg);
    // The payload first: an outcome that cannot be written stops everything before the disk.
    const std::string text = dump_indented(plugin_payload(cfg), 1);
    std::filesystem::create_directories(path.parent_path());
    write_atomic(path, text);
    return path;
}

}  // namespace ostrel::blocks::lucky
