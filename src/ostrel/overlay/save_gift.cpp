/*
 * Finds which gift triggers the SAVE action and describes it by id, name and cached picture. The
 * gift table from the configuration gives the key; the key itself supplies either the id or the
 * name, and the catalogue on disk is opened only for the half still lacking. gifts_key turns the
 * gift table into a text that callers compare to learn when that lookup is due again.
 */
#include "ostrel/overlay/save_gift.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/config/config.hpp"
#include "ostrel/gifts/catalog.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::overlay {

namespace {

// The result refers into cfg or to the shared empty object, so it must not outlive cfg. Callers
// can search it without checking its type first.
const Json& section(const Json& cfg, const char* key) {
    static const Json EMPTY = Json::object();
    if (!cfg.is_object()) return EMPTY;
    const auto it = cfg.find(key);
    return it != cfg.end() && it->is_object() ? *it : EMPTY;
}

// A gift may name an action that no longer exists or is not an object; that counts as no SAVE
// action.
bool is_save_action(const Json& actions, const std::string& name) {
    const auto def = actions.find(name);
    if (def == actions.end() || !def->is_object()) return false;
    const auto type = def->find("type");
    const auto op = def->find("op");
    return type != def->end() && *type == "parkour" && op != def->end() && *op == "save";
}

std::string text_at(const Json& object, const std::string& key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Json save_gift(const Json& cfg, const std::optional<std::filesystem::path>& catalog_dir) {
    const std::filesystem::path dir = catalog_dir ? *catalog_dir : ROOT() / "state";
    const Json& actions = section(cfg, "actions");
    const Json& gifts = section(cfg, "gifts");
    const auto names_it = gifts.find("_names");
    const Json names = names_it != gifts.end() && names_it->is_object() ? *names_it : Json::object();

    // The table must stay alive to the end: key below refers into it.
    const GiftTable table = gift_table(cfg);
    // With several gifts on SAVE actions, the first in table order wins.
    const auto found = std::find_if(table.begin(), table.end(), [&](const GiftTable::Entry& e) {
        return std::any_of(e.second.begin(), e.second.end(),
                           [&](const std::string& a) { return is_save_action(actions, a); });
    });
    if (found == table.end()) return nullptr;
    const std::string& key = found->first;

    std::string id, name;
    // A key of digits only is an id: "123" gives id "123" and its name from _names. A key such as
    // "Rose" is the name, and its id comes from the catalogue.
    if (all_digits(key)) {
        id = key;
        name = text_at(names, key);
    } else {
        name = key;
    }

    if (id.empty() || name.empty()) {
        // A catalogue that is missing, unreadable or of an unexpected shape tells nothing more;
        // what was found before the error stands.
        try {
            const gift_catalog::Catalog catalog(dir);
            if (id.empty()) {
                // The ids of the gifts of that name in plain text order: "10" before "9".
                const gift_catalog::IdsByName by_name = catalog.ids_by_name();
                if (const std::set<std::string>* ids = by_name.find(key); ids && !ids->empty())
                    id = *ids->begin();
            } else {
                const auto by_id = catalog.by_id();
                if (const auto it = by_id.find(id); it != by_id.end() && it->second) {
                    const Json& entry = *it->second;
                    // A name that is not text throws here; the catch keeps the id already found.
                    if (const auto n = entry.find("name"); n != entry.end() && !n->is_null())
                        name = n->get<std::string>();
                }
            }
        } catch (const std::exception&) {
        }
    }

    std::string icon;
    if (!id.empty()) {
        const std::filesystem::path picture = dir / "gift_icons" / (id + ".png");
        std::error_code ec;
        // The error_code form reports a failed check as no picture instead of throwing.
        if (std::filesystem::exists(picture, ec)) icon = picture.string();
    }
    return Json{{"id", id}, {"name", name.empty() ? key : name}, {"icon", icon}};
}

std::string gifts_key(const Json& gifts) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (gifts.is_object()) {
        for (const auto& [k, v] : gifts.items()) pairs.emplace_back(k, dump_line(v));
    }
    // Sorted, so the order of the entries alone never changes the key.
    std::sort(pairs.begin(), pairs.end());
    std::string key;
    for (const auto& [k, v] : pairs) {
        // The key is written as JSON, so a colon or line break inside it stays within its quotes
        // and cannot pass for a separator.
        key += dump_line(Json(k));
        key += ':';
        key += v;
        key += '\n';
    }
    return key;
}

}  // namespace ostrel::overlay
