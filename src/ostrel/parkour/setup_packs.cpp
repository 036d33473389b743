// The two companion data packs of a downloaded map: its AFK functions without their chat lines, and
// its functions that use old game-rule names, rewritten with today's names.

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/parkour/setup.hpp"
#include "ostrel/server/setup_stream.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::parkour {

namespace fs = std::filesystem;

// Old names on the left, today's names on the right. Lookup compares whole names, so the order of
// entries does not matter. A pair here changes the name only; doFireTick and disableRaids also
// need their value changed, which _new_gamerule does by the old name, so another rule whose value
// changes its form or sense needs a branch there too.
const std::array<std::pair<std::string_view, std::string_view>, 32> GAMERULES{{
    {"doDaylightCycle", "advance_time"},
    {"doWeatherCycle", "advance_weather"},
    {"doImmediateRespawn", "immediate_respawn"},
    {"doInsomnia", "spawn_phantoms"},
    {"doPatrolSpawning", "spawn_patrols"},
    {"doMobSpawning", "spawn_mobs"},
    {"doMobLoot", "mob_drops"},
    {"doTraderSpawning", "spawn_wandering_traders"},
    {"doVinesSpread", "spread_vines"},
    {"doWardenSpawning", "spawn_wardens"},
    {"keepInventory", "keep_inventory"},
    {"mobGriefing", "mob_griefing"},
    {"playersNetherPortalCreativeDelay", "players_nether_portal_creative_delay"},
    {"projectilesCanBreakBlocks", "projectiles_can_break_blocks"},
    {"randomTickSpeed", "random_tick_speed"},
    {"commandBlockOutput", "command_block_output"},
    {"spawnRadius", "respawn_radius"},
    {"announceAdvancements", "show_advancement_messages"},
    {"tntExplodes", "tnt_explodes"},
    {"doFireTick", "fire_spread_radius_around_player"},
    {"doTileDrops", "block_drops"},
    {"doEntityDrops", "entity_drops"},
    {"fallDamage", "fall_damage"},
    {"fireDamage", "fire_damage"},
    {"drowningDamage", "drowning_damage"},
    {"freezeDamage", "freeze_damage"},
    {"naturalRegeneration", "natural_health_regeneration"},
    {"sendCommandFeedback", "send_command_feedback"},
    {"showDeathMessages", "show_death_messages"},
    {"disableRaids", "raids"},
    {"doLimitedCrafting", "limited_crafting"},
    {"maxEntityCramming", "max_entity_cramming"},
}};

namespace {

// The trailing space is part of the pattern: the rule name must start right after it, and
// _new_gamerule puts the same text back in front of the new name.
constexpr std::string_view GAMERULE = "gamerule ";
// Used for both ends of the compat pack's format range, and in the clean chat pack for an end that
// the map's own pack.mcmeta does not give.
constexpr int PACK_FORMAT = 107;

// The pointer leads into the static GAMERULES table, so it stays valid after the return; null
// means the name is not an old one.
const std::string_view* new_name(std::string_view old) {
    for (const auto& [from, to] : GAMERULES)
        if (from == old) return &to;
    return nullptr;
}

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The code point that ends just before byte `at`; -1 at the start.
std::int32_t previous_char(std::string_view text, std::size_t at) {
    if (at == 0) return -1;
    // Steps back over at most three continuation bytes to the lead byte. For a two-byte character
    // in bytes 3 and 4 and `at` = 5, begin goes from 4 to 3 and decoding ends at 5 again.
    std::size_t begin = at - 1;
    while (begin > 0 && at - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t i = begin;
    const std::int32_t cp = utf8_next(text, i);
    // Decoding that does not end exactly at `at` means the bytes before it are no whole character,
    // which gives -1 as at the start.
    return i == at ? cp : -1;
}

// `at` is a copy, so the advance made by utf8_next does not reach the caller; -1 stands for the
// end of the text.
std::int32_t next_char(std::string_view text, std::size_t at) {
    if (at >= text.size()) return -1;
    return utf8_next(text, at);
}

fs::path world_of(const fs::path& sd, std::string_view map_id) { return sd / map_info(map_id).world; }

// The formats come as Json rather than int, so a value taken from a map's pack.mcmeta is passed on
// in whatever JSON form it had there.
std::string pack_mcmeta(const Json& min_format, const Json& max_format, std::string_view description) {
    Json pack = Json::object();
    pack["min_format"] = min_format;
    pack["max_format"] = max_format;
    pack["description"] = description;
    Json meta = Json::object();
    meta["pack"] = std::move(pack);
    return dump_indented(meta, 1);
}

// Whether the text names an old rule right after "gamerule " (a longer name beginning with one
// counts too).
bool names_old_rule(std::string_view text) {
    for (std::size_t at = text.find(GAMERULE); at != std::string_view::npos;
         at = text.find(GAMERULE, at + 1)) {
        const std::string_view rest = text.substr(at + GAMERULE.size());
        for (const auto& [old, _] : GAMERULES)
            if (rest.substr(0, old.size()) == old) return true;
    }
    return false;
}

// Path parts below `root`, for ordering and the function id.
std::vector<std::string> parts_of(const fs::path& rel) {
    std::vector<std::string> parts;
    for (const auto& p : rel) parts.push_back(p.string());
    return parts;
}

}  // namespace

// Finds the next command at or after `from`. The text is passed whole instead of cut at `from`, so
// the check of the character before a match still sees what really stands there. The views in the
// result point into `text`, which must outlive them.
std::optional<GameruleMatch> _GAMERULE_RE(std::string_view text, std::size_t from) {
    for (std::size_t at = text.find(GAMERULE, from); at != std::string_view::npos;
         at = text.find(GAMERULE, at + 1)) {
        // A word character in front makes this the tail of a longer word, as in "mygamerule
        // keepInventory".
        if (py_isword(previous_char(text, at))) continue;
        const std::size_t name_begin = at + GAMERULE.size();
        std::size_t name_end = name_begin;
        while (name_end < text.size() && ascii_letter(text[name_end])) ++name_end;
        // Backing off inside the run of letters never finds a word boundary, so only its end can.
        if (name_end == name_begin || py_isword(next_char(text, name_end))) continue;
        GameruleMatch m;
        m.begin = at;
        m.end = name_end;
        m.name = text.substr(name_begin, name_end - name_begin);
        // The value is optional. It is taken only after exactly one space and runs to the next
        // whitespace: "gamerule keepInventory true" gives the value "true", while a line end or a
        // second space after the name leaves it unset and the match ends with the name.
        if (name_end + 1 < text.size() && text[name_end] == ' ') {
            std::size_t value_end = name_end + 1;
            for (std::size_t i = value_end; i < text.size();) {
                if (py_isspace(utf8_next(text, i))) break;
                value_end = i;
            }
            if (value_end > name_end + 1) {
                m.value = text.substr(name_end + 1, value_end - name_end - 1);
                m.end = value_end;
            }
        }
        m.whole = text.substr(m.begin, m.end - m.begin);
        return m;
    }
    return std::nullopt;
}

// A name without an entry returns the matched text as it was, so a rule already under a new name
// such as "raids" passes through untouched.
std::string _new_gamerule(const GameruleMatch& m) {
    const std::string_view* name = new_name(m.name);
    if (!name) return std::string(m.whole);
    std::string out = std::string(GAMERULE) + std::string(*name);
    if (!m.value) return out;
    std::string value(*m.value);
    // The new rule takes a number where the old one took a boolean, so true becomes 6 and false
    // becomes 0; any other value is kept.
    if (m.name == "doFireTick") {
        if (value == "true")
            value = "6";
        else if (value == "false")
            value = "0";
    } else if (m.name == "disableRaids") {
        if (value == "true")
            value = "false";
        else if (value == "false")
            value = "true";
    }
    return out + " " + value;
}

std::string convert_gamerules(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    // Each search resumes at the end of the last match, which lies past its beginning, so the loop
    // advances. The text between matches is copied byte for byte.
    for (auto m = _GAMERULE_RE(text); m; m = _GAMERULE_RE(text, m->end)) {
        out.append(text.substr(copied, m->begin - copied));
        out += _new_gamerule(*m);
        copied = m->end;
    }
    out.append(text.substr(copied));
    return out;
}

bool install_clean_chat(const fs::path& sd, std::string_view map_id) {
    const fs::path time_pack = world_of(sd, map_id) / "datapacks" / "time";
    const fs::path afk = time_pack / "data" / "time" / "function" / "afk";
    // All the functions must exist before anything is written, so a map lacking one gets false and
    // no half-made pack.
    for (std::string_view name : AFK_FUNCTIONS)
        if (!fs::exists(afk / (std::string(name) + ".mcfunction"))) return false;

    const Json meta = parse_json(read_text(time_pack / "pack.mcmeta"));
    const fs::path meta_file = time_pack / "pack.mcmeta";
    if (!meta.is_object()) throw std::runtime_error(meta_file.string() + " is not a JSON object");
    // A missing "pack" counts as empty and both formats fall back to PACK_FORMAT; one that is
    // present but not an object is an error.
    const Json pack = meta.contains("pack") ? meta["pack"] : Json::object();
    if (!pack.is_object()) throw std::runtime_error(meta_file.string() + ": \"pack\" is not a JSON object");
    const auto format = [&](const char* key) { return pack.contains(key) ? pack[key] : Json(PACK_FORMAT); };

    const fs::path clean = world_of(sd, map_id) / "datapacks" / std::string(CLEAN_PACK);
    // The same path below the pack as in the map's time pack, so the functions keep their ids and
    // can take the place of the originals.
    const fs::path clean_afk = clean / "data" / "time" / "function" / "afk";
    fs::create_directories(clean_afk);
    detail::write_in_place(clean / "pack.mcmeta",
                           pack_mcmeta(format("min_format"), format("max_format"),
                                       "Velmora: the map's AFK functions without their chat messages"));
    for (std::string_view name : AFK_FUNCTIONS) {
        const std::string file = std::string(name) + ".mcfunction";
        std::string out;
        for (const std::string& line : split_lines(read_text(afk / file))) {
            // Drops the whole line wherever the word stands in it, so a tellraw run through
            // "execute" goes too.
            if (line.find("tellraw") != std::string::npos) continue;
            if (!out.empty()) out += '\n';
            out += line;
        }
        // A function made only of chat lines still becomes a file with a single newline, so calls
        // to it find a function.
        out += '\n';
        detail::write_in_place(clean_afk / file, out);
    }
    return true;
}

// Returns the ids of the rewritten functions in sorted path order. An empty result also means that
// no compat pack is left in the world.
std::vector<std::string> install_compat(const fs::path& sd, std::string_view map_id) {
    const fs::path world = world_of(sd, map_id);
    const fs::path root = world / "datapacks" / "main" / "data";
    const fs::path pack = world / "datapacks" / std::string(COMPAT_PACK);
    std::vector<std::string> done;
    if (fs::is_directory(root)) {
        std::vector<std::vector<std::string>> files;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
             ++it) {
            const fs::path& p = it->path();
            // Links are neither followed nor taken: a map's functions are its own regular files.
            if (!it->is_symlink() && it->is_regular_file() && p.filename().string().ends_with(".mcfunction"))
                files.push_back(parts_of(p.lexically_relative(root)));
        }
        // Part by part, by code point (UTF-8 bytes compare in that order).
        std::sort(files.begin(), files.end());
        for (const auto& parts : files) {
            fs::path rel;
            for (const auto& part : parts) rel /= part;
            const std::string text =
                normalize_newlines(decode_utf8_replacing(server_setup::detail::read_bytes(root / rel)));
            // Only functions that need rewriting enter the pack; the others go on being served
            // from the map's main pack.
            if (!names_old_rule(text)) continue;
            const fs::path target = pack / "data" / rel;
            fs::create_directories(target.parent_path());
            detail::write_in_place(target, convert_gamerules(text));
            std::string path;
            // Skips the namespace and the folder after it: main/function/game/start.mcfunction
            // gives "game/start.mcfunction", and with the 11 characters of ".mcfunction" cut off
            // the id is "main:game/start".
            for (std::size_t i = 2; i < parts.size(); ++i) path += (i > 2 ? "/" : "") + parts[i];
            // With fewer than three parts the path is empty, and the size check keeps the
            // subtraction from wrapping around.
            path = path.size() > 11 ? path.substr(0, path.size() - 11) : std::string();
            done.push_back(parts[0] + ":" + path);
        }
    }
    if (!done.empty()) {
        detail::write_in_place(pack / "pack.mcmeta",
                               pack_mcmeta(PACK_FORMAT, PACK_FORMAT,
                                           "Velmora: the map's functions with today's game rule names"));
        return done;
    }
    // Nothing was rewritten, so a pack from an earlier run must go. symlink_status also sees a
    // dangling link, and remove_all deletes a link itself, not its target.
    if (fs::exists(fs::symlink_status(pack))) fs::remove_all(pack);
    return done;
}

}  // namespace ostrel::parkour
