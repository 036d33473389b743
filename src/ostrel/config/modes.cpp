/*
 * Builds the configuration of each game mode and remembers which mode is chosen. load reads the
 * survival file first and, for a mode that has a ModeSpec, passes it to load_mode, which creates
 * the mode's own file when absent, reads it, fills in missing keys and stamps in the survival
 * account and paths. The choice itself is a small JSON file in the state folder: set_current
 * writes it, and current reads it back, falling back to Survival when it cannot be understood.
 * File system errors while preparing or writing state folders become a UserError through
 * unwritable.
 */
#include "ostrel/config/modes.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/horror.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/config/modes/replace.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/read.hpp"

namespace fs = std::filesystem;

namespace ostrel::modes {

namespace {

const log::Logger& logger() {
    static const log::Logger log("main");
    return log;
}

// How one mode's configuration is made and completed.
struct ModeSpec {
    const char* mode;
    const char* file;
    // Key of the object in the mode's file that holds its settings; defaults are merged into it.
    const char* section;
    // Held by reference, so the objects referred to must live as long as the static table in
    // spec_for.
    const Json& defaults;
    const Json& actions;
    // Receives the survival configuration and returns the whole content of a new mode file.
    std::function<Json(const Json&)> make;
    // A format text whose one %s takes the name of the created file.
    const char* created_line;
    bool merge_timer = false;  // the countdown-window map is completed key by key
    bool dropper = false;      // the Parkour engine with a Dropper map
    bool upgrade = false;      // the Parkour settings revision
};

// Returns a reference into parent, adding an empty object only when the key is absent. A value of
// another type, null included, is refused instead of overwritten, so what the streamer typed is
// not lost. `what` is the dotted name shown in the message.
Json& object_member(Json& parent, const char* key, const fs::path& file, const std::string& what) {
    if (!parent.contains(key)) parent[key] = Json::object();
    Json& member = parent[key];
    if (!member.is_object()) {
        throw ConfigError(file.filename().string() + ": '" + what + "' must be a JSON object");
    }
    return member;
}

// The section's "_rev" as a whole number; a missing or unreadable marker counts as revision 1,
// so the upgrade runs and writes a sound marker.
long long settings_rev(const Json& section) {
    auto it = section.find("_rev");
    if (it == section.end()) return 1;
    const Json& rev = *it;
    if (rev.is_boolean()) return rev.get<bool>() ? 1 : 0;
    if (rev.is_number_integer()) return rev.get<long long>();
    if (rev.is_number_unsigned()) return parkour::SETTINGS_REV;  // beyond any revision
    if (rev.is_number_float()) {
        double d = rev.get<double>();
        if (!std::isfinite(d)) return 1;
        if (d >= 1e18) return parkour::SETTINGS_REV;
        // The fraction is dropped, so 1.9 still counts as revision 1.
        return static_cast<long long>(std::trunc(d));
    }
    if (rev.is_string()) {
        const std::string& text = rev.get_ref<const std::string&>();
        std::size_t b = text.find_first_not_of(" \t\r\n\f\v");
        std::size_t e = text.find_last_not_of(" \t\r\n\f\v");
        if (b == std::string::npos) return 1;
        std::string digits = text.substr(b, e - b + 1);
        std::size_t i = (digits[0] == '+' || digits[0] == '-') ? 1 : 0;
        // Only an optional sign followed by digits is accepted: " +2 " reads as 2, while "2.0" and
        // a lone "-" count as revision 1.
        if (i == digits.size() || digits.find_first_not_of("0123456789", i) != std::string::npos) return 1;
        // strtoll leaves errno alone on success, so an old ERANGE would otherwise be taken for an
        // overflow of this number.
        errno = 0;
        long long value = std::strtoll(digits.c_str(), nullptr, 10);
        if (errno == ERANGE) return value > 0 ? parkour::SETTINGS_REV : 1;
        return value;
    }
    return 1;
}

// Overwrites these keys even where the streamer had set them. The revision is written along with
// them, which keeps the upgrade from running again.
void set_punch_defaults(Json& section) {
    section["punch_arrows"] = 1;
    section["punch_power"] = 2;
    section["punch_cooldown_s"] = 0.0;
    section["_rev"] = parkour::SETTINGS_REV;
}

// Revision 2 changed the PUNCH defaults: applied once per file, in memory and in the file.
void upgrade_settings(Json& cfg, const fs::path& file) {
    Json& section = cfg["parkour"];
    if (settings_rev(section) >= parkour::SETTINGS_REV) return;
    // Memory is changed before the file, so the new values hold for this session even if saving
    // fails. In that case the file keeps its old marker and the next load tries again.
    set_punch_defaults(section);
    try {
        // Only what is on disk is written back: no stamped keys, merged defaults or actions.
        edit_config(file, [](Json& on_disk) {
            if (!on_disk.is_object()) throw std::runtime_error("the file does not hold a JSON object");
            // A missing key comes back as null from operator[], so the next line gives a file
            // without the section a new one. The exceptions thrown in here end in the catch below
            // as a warning.
            Json& disk_section = on_disk["parkour"];
            if (disk_section.is_null()) disk_section = Json::object();
            if (!disk_section.is_object()) throw std::runtime_error("its 'parkour' section is not an object");
            set_punch_defaults(disk_section);
        });
    } catch (const std::exception& e) {
        logger().warning("Could not save the new Parkour PUNCH defaults (%s); they apply in this session",
                         std::string(e.what()));
        return;
    }
    logger().info("Parkour PUNCH defaults applied: 1 arrow, Punch II, no pause between PUNCH gifts");
}

// Only the creation and the revision upgrade write to the mode's file; the merges and stamps
// further down change just the returned configuration.
Json load_mode(const ModeSpec& spec, const Json& survival) {
    const fs::path file = ROOT() / spec.file;

    // Only existence counts: an existing file belongs to the streamer and is never replaced.
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        Json made = spec.make(survival);
        // The Dropper shares Parkour's default_config, so its map and mode have to be set before
        // the new file is written.
        if (spec.dropper) {
            made["parkour"]["map"] = "dropper";
            made["mode"] = DROPPER;
        }
        write_atomic(file, dump_indented(made, 2));
        logger().info(spec.created_line, file.filename().string());
    }

    Json cfg = load_config(file);

    Json& section = object_member(cfg, spec.section, file, spec.section);
    // Must run before the defaults are merged, so that settings_rev judges the marker the file
    // held and not one a default might supply.
    if (spec.upgrade) upgrade_settings(cfg, file);
    // Fills in absent keys only and does not look inside a value that is present, so a partly
    // written nested object stays partial.
    for (const auto& [key, value] : spec.defaults.items()) {
        if (!section.contains(key)) section[key] = value;
    }
    // Completes the timer one level deeper, since the loop above leaves an existing timer as it
    // is. When the section had none, the default was just copied whole and nothing is added here.
    if (spec.merge_timer) {
        Json& timer = object_member(section, "timer", file, std::string(spec.section) + ".timer");
        for (const auto& [key, value] : spec.defaults["timer"].items()) {
            if (!timer.contains(key)) timer[key] = value;
        }
    }
    if (spec.dropper) {
        // operator[] adds a null for a missing map, which then fails the test and becomes
        // "dropper" like every other value besides the two accepted ones.
        const Json& map = section["map"];
        if (!(map == "dropper" || map == "dropper_short")) section["map"] = "dropper";
    }

    // Actions are matched by name: one the file already defines is kept whole, and only absent
    // names are added.
    Json& actions = object_member(cfg, "actions", file, "actions");
    for (const auto& [name, action] : spec.actions.items()) {
        if (!actions.contains(name)) actions[name] = action;
    }

    // One TikTok account serves every mode: the one of config.json.
    cfg["tiktok"] = survival.at("tiktok");
    cfg["_tiktok_path"] = survival.at("_path");
    cfg["_survival_path"] = survival.at("_path");
    // Set from the spec, so whatever mode the file states does not count.
    cfg["mode"] = spec.mode;
    return cfg;
}

// Returns nullptr for Survival, which has no spec, as well as for unknown ids. The pointer leads
// into a static table and stays valid. Parkour and Dropper share section, defaults and actions and
// differ in file, created line and flags: only Parkour gets the settings upgrade, only Dropper the
// map check.
const ModeSpec* spec_for(std::string_view mode) {
    static const ModeSpec specs[] = {
        {PARKOUR, PARKOUR_CONFIG, "parkour", parkour::DEFAULT_SETTINGS(), parkour::ACTIONS(),
         parkour::default_config, "Created %s for 100-Dedur Uzuvode (no gifts assigned yet)", false, false,
         true},
        {DROPPER, DROPPER_CONFIG, "parkour", parkour::DEFAULT_SETTINGS(), parkour::ACTIONS(),
         parkour::default_config, "Created %s for the Dropper (no gifts assigned yet)", false, true, false},
        {HORROR, HORROR_CONFIG, "horror", horror::DEFAULT_SETTINGS(), horror::ACTIONS(),
         horror::default_config, "Created %s for Murkfall (no gifts assigned yet)", false, false, false},
        {BLOCKS, BLOCKS_CONFIG, blocks::MODE, blocks::DEFAULT_SETTINGS(), blocks::ACTIONS(),
         blocks::default_config,
         "Created %s for Block Destruction (Survival's actions, no gifts assigned yet)", true, false, false},
        {REPLACE, REPLACE_CONFIG, replace::MODE, replace::DEFAULT_SETTINGS(), replace::ACTIONS(),
         replace::default_config,
         "Created %s for Chunk Replacement (Survival's actions + chunk gifts, no gifts assigned yet)", true,
         false, false},
        {PLAYROOMS, PLAYROOMS_CONFIG, "playrooms", playrooms::DEFAULT_SETTINGS(), playrooms::ACTIONS(),
         playrooms::default_config, "Created %s for Playrooms Velmora (no gifts assigned yet)", false, false,
         false},
    };
    for (const auto& spec : specs) {
        if (mode == spec.mode) return &spec;
    }
    return nullptr;
}

}  // namespace

// A nullptr result does not mean the mode is unknown: Survival gives it too.
const char* config_file(std::string_view mode) {
    const ModeSpec* spec = spec_for(mode);
    return spec ? spec->file : nullptr;
}

// The list that decides which modes exist: is_known and title search it, so a mode with a spec but
// no entry here would be refused by set_current.
const std::vector<std::pair<std::string, std::string>>& NAMES() {
    static const std::vector<std::pair<std::string, std::string>> names{
        {SURVIVAL, "Survival Velmora"},
        {PARKOUR, "100-Dedur Uzuvode"},
        {HORROR, "Murkfall \u2014 Horror Parkour"},
        {BLOCKS, "Block Destruction"},
        {DROPPER, "Dropper"},
        {PLAYROOMS, "Playrooms Velmora"},
        {REPLACE, "Chunk Replacement"},
    };
    return names;
}

bool is_known(std::string_view mode) {
    for (const auto& [id, name] : NAMES()) {
        if (id == mode) return true;
    }
    return false;
}

// An unknown mode gives an empty text, not an error.
std::string title(std::string_view mode) {
    for (const auto& [id, name] : NAMES()) {
        if (id == mode) return name;
    }
    return {};
}

bool is_parkour_like(std::string_view mode) { return mode == PARKOUR || mode == DROPPER; }

fs::path state_root() { return ROOT() / "state"; }

std::string current() {
    const fs::path file = state_root() / MODE_FILE;
    try {
        std::string text = read_text(file, /*skip_bom=*/false);
        // Strict UTF-8: a byte-order mark makes the file unreadable.
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) throw std::runtime_error("a byte-order mark before the JSON");
        Json j = parse_json(text);
        if (!j.is_object()) throw std::runtime_error("not a JSON object");
        auto it = j.find("mode");
        // The order of the tests matters: the iterator may be read only when the key was found,
        // and get_ref throws on anything but a string.
        if (it == j.end() || !it->is_string() || !is_known(it->get_ref<const std::string&>()))
            throw std::runtime_error("no known \"mode\"");
        return it->get<std::string>();
    } catch (const std::exception& e) {
        // Any failure to read or understand the file starts the program in Survival.
        warn_ignored_file(logger(), file, e, "the app starts in Survival");
    }
    return SURVIVAL;
}

namespace {
// The folder is what the streamer can put right; the ".tmp" that failed is the program's own affair,
// but for a folder standing at its name, which the streamer is told to remove.
UserError unwritable(const fs::path& dir, const fs::filesystem_error& e, std::string_view kept) {
    // A FileRefused is quoted in its own words. For other errors only the system's reason is used,
    // because their what() usually carries the paths as well.
    if (dynamic_cast<const FileRefused*>(&e))
        return UserError("The folder " + dir.string() + " cannot be written: " + e.what() + " Velmora keeps " +
                         std::string(kept) + " there.");
    return UserError("The folder " + dir.string() + " cannot be written (" + e.code().message() +
                     "): Velmora keeps " + std::string(kept) + " there.");
}
}  // namespace

void set_current(const std::string& mode) {
    // Checked before the disk is touched, so an unknown id leaves the previous choice in place.
    if (!is_known(mode)) throw std::invalid_argument(mode);
    try {
        // The folder has to exist before the write; one that is already there is no error.
        fs::create_directories(state_root());
        write_atomic(state_root() / MODE_FILE, dump_line(Json{{"mode", mode}}));
    } catch (const fs::filesystem_error& e) {
        throw unwritable(state_root(), e, "the chosen game mode");
    }
}

// Probes each file by name, since a writable folder can still hold a file that is not. The first
// failure ends the check, and `kept` tells the message what is stored there.
void require_writable(const fs::path& dir, const std::vector<std::string>& files, std::string_view kept) {
    try {
        fs::create_directories(dir);
        for (const std::string& name : files) probe_write(dir / name);
    } catch (const fs::filesystem_error& e) {
        throw unwritable(dir, e, kept);
    }
}

// Only computes the path and creates nothing. Survival has no folder of its own here, and the
// is_known test means only listed ids become folder names.
std::optional<fs::path> state_dir(std::string_view mode) {
    if (mode == SURVIVAL || !is_known(mode)) return std::nullopt;
    return state_root() / std::string(mode);
}

Json load(const std::string& mode, const fs::path& survival_path) {
    // Read for every mode, because load_mode takes the account and paths from it and new mode
    // files are made from it.
    Json survival = load_config(survival_path);
    const ModeSpec* spec = spec_for(mode);
    // Survival and unknown modes alike get the survival configuration; no error is raised for an
    // unknown one.
    if (spec == nullptr) return survival;
    return load_mode(*spec, survival);
}

}  // namespace ostrel::modes
