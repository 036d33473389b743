/*
 * Reads and stores the gameplay switches and deletes the data pack folder they no longer need. All
 * switch readers share one lookup with a default, while the pickaxe query searches the follow
 * action and the gift table. A write changes the running configuration first and then edits the
 * file it came from, so a failed file edit still leaves the new value in memory.
 */
#include "ostrel/config/brightness.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#include "ostrel/config/config.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::brightness {

namespace fs = std::filesystem;

namespace {

// The default covers only an absent key or section. A key that is present with null reads as off,
// even where the default is true.
bool flag(const Json& cfg, const char* key, bool fallback) {
    if (!cfg.is_object()) return fallback;
    auto section = cfg.find("gameplay");
    if (section == cfg.end() || !section->is_object()) return fallback;
    auto it = section->find(key);
    return it == section->end() ? fallback : py_truthy(*it);
}

// Removes `p` and, for a real folder, everything below it, going on past entries that cannot be
// removed. Links are removed themselves, never followed.
void remove_tree_ignoring_errors(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec) return;
    if (fs::is_directory(st)) {
        fs::directory_iterator it(p, ec), end;
        // The error-code overloads keep the walk from throwing. An iteration error ends the loop
        // for this folder only.
        while (!ec && it != end) {
            remove_tree_ignoring_errors(it->path());
            it.increment(ec);
        }
    }
    // Children go first because a folder must be empty to be removed; if one stayed, this fails
    // quietly and the folder stays.
    fs::remove(p, ec);
}

}  // namespace

bool enabled(const Json& cfg) { return flag(cfg, "mining_brightness", false); }

bool bright_end(const Json& cfg) { return flag(cfg, "bright_end", false); }

bool god_pickaxe_3x3(const Json& cfg) { return flag(cfg, "god_pickaxe_3x3", true); }

bool god_pickaxe_given(const Json& cfg) {
    const Json& actions = json_member(cfg, "actions");
    const auto gives_pickaxe = [&actions](const std::string& name) {
        const Json& action = json_member(actions, name);
        if (!action.is_object() || !json_is_text(json_member(action, "type"), "give")) return false;
        const Json& items = json_member(action, "items");
        if (!items.is_array()) return false;
        for (const Json& item : items)
            if (item.is_object() && json_is_text(json_member(item, "special"), "god_pickaxe")) return true;
        return false;
    };
    // Checked first because it needs no gift table and so cannot throw a ConfigError.
    const Json& follow = json_member(json_member(cfg, "follow"), "action");
    if (follow.is_string() && gives_pickaxe(follow.get<std::string>())) return true;
    try {
        for (const auto& [gift, names] : gift_table(cfg, true))
            for (const std::string& name : names)
                if (gives_pickaxe(name)) return true;
    } catch (const ConfigError&) {
        return true;  // unreadable here: the switch stays offered, as before
    }
    return false;
}

void save(Json& cfg, bool on) { save_gameplay(cfg, "mining_brightness", on); }

void save_gameplay(Json& cfg, const std::string& key, const Json& value) {
    Json& section = cfg["gameplay"];
    if (!section.is_object()) section = Json::object();
    section[key] = value;

    // A configuration built in memory has no path, and the change then stays in memory.
    auto path_it = cfg.find("_path");
    if (path_it == cfg.end() || !path_it->is_string()) return;
    const std::string& path_text = path_it->get_ref<const std::string&>();
    if (path_text.empty()) return;

    const fs::path path(path_text);
    edit_config(path, [&](Json& doc) {
        Json& gameplay = doc["gameplay"];
        // Null is treated like a missing section. Another kind of value is refused, not replaced
        // as in memory, so the streamer's file does not lose it.
        if (gameplay.is_null()) gameplay = Json::object();
        if (!gameplay.is_object()) {
            throw ConfigError("\"gameplay\" in " + path.string() + " is not a JSON object; the setting " +
                              key + " was not saved");
        }
        gameplay[key] = value;
    });
}

void apply_end_pack(const fs::path& world, bool on) {
    if (on) return;
    const fs::path pack = world / "datapacks" / END_PACK;
    // Throws for a path that cannot be looked at; a missing one is simply not there.
    if (!fs::exists(fs::symlink_status(pack))) return;
    remove_tree_ignoring_errors(pack);
}

}  // namespace ostrel::brightness
