/*
 * Locates the Parkour server folder and the selected map from the configuration, reports which
 * parts of the server are in place, and installs or refreshes them. status looks at the folder and
 * collects one flag for each part, and ready reduces those flags to a single answer. prepare does
 * the installing: it settles unfinished changes first, then fetches Java, Paper and the map, and
 * writes the settings and plugins last. An explicit folder given to these calls takes precedence
 * over the default one.
 */
#include "ostrel/parkour/setup.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#include "ostrel/dropper/world.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::parkour {

namespace fs = std::filesystem;

namespace {

// "eula=true" anywhere in the file, any letter case, undecodable bytes dropped.
bool eula_accepted(const fs::path& file) {
    if (!fs::exists(file)) return false;
    const std::string bytes = read_file(file, SMALL_FILE_MB);
    std::string text;
    for (std::size_t i = 0; i < bytes.size();) {
        // utf8_next gives a negative value for bytes it cannot decode. Leaving them out means a
        // stray byte does not hide the words around it.
        const std::int32_t cp = utf8_next(bytes, i);
        if (cp >= 0) utf8_append(text, cp);
    }
    return py_lower(text).find("eula=true") != std::string::npos;
}

}  // namespace

fs::path RUNTIME() { return ROOT() / "runtime" / ("java" + std::to_string(JAVA_MAJOR)); }
fs::path PLUGIN() { return ROOT() / "parkour_plugin" / "VelmoraParkour.jar"; }

const log::Logger& logger() {
    // The logger is built at the first call and then shared, so code that logs early does not
    // depend on the order in which globals are initialised.
    static const log::Logger log("parkour");
    return log;
}

fs::path server_dir() { return ROOT() / SERVER_DIR; }

fs::path server_dir(const Json& cfg) {
    // The contains test is needed before the lookup: on a const Json, [] with a missing key is
    // undefined and does not insert a null.
    const Json* section = cfg.is_object() && cfg.contains("minecraft") ? &cfg["minecraft"] : nullptr;
    if (!section || !section->is_object() || !section->contains("server_dir")) return server_dir();
    const Json& value = (*section)["server_dir"];
    // An empty string counts as not set. Otherwise ROOT() / "" would make the program's own root
    // the server folder.
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) return server_dir();
    const fs::path dir = value.get<std::string>();
    // A relative path is taken from ROOT(), not from the working directory, so the result does not
    // depend on where the program was started.
    return dir.is_absolute() ? dir : ROOT() / dir;
}

std::string map_of(const Json& cfg) {
    if (cfg.is_object() && cfg.contains("parkour")) {
        const Json& section = cfg["parkour"];
        // Only a text can name a map: any other value's text form ("3", "True") is no id.
        if (section.is_object() && section.contains("map") && section["map"].is_string()) {
            const std::string& id = section["map"].get_ref<const std::string&>();
            // An id that find_map does not know is treated like a missing one and ends at DEFAULT,
            // so a mistyped map in the settings does not reach the code that looks maps up.
            if (find_map(id)) return id;
        }
    }
    return std::string(DEFAULT);
}

fs::path info_file(const fs::path& sd, std::string_view map_id) {
    if (map_id == "pp3") return sd / "velmora_parkour.json";
    return sd / ("velmora_parkour_" + std::string(map_id) + ".json");
}

bool map_installed(const fs::path& sd, std::string_view map_id) {
    const fs::path world = sd / map_info(map_id).world;
    if (is_dropper(map_id)) return dropper::world::installed(world);
    // Either sign is enough for a map that is no Dropper map: a level.dat, or the "main" data pack
    // in the world folder.
    return fs::exists(world / "level.dat") || fs::exists(world / "datapacks" / "main");
}

std::optional<std::string> find_java(const java_finder::Places& places) {
    const auto java = java_finder::find(JAVA_MAJOR, {JAVA_MAJOR}, std::vector<std::string>{RUNTIME().string()},
                                        nullptr, places);
    if (!java) return std::nullopt;
    return java->path;
}

Json status(const std::optional<fs::path>& sd_given, std::string_view map_id, const java_finder::Places& places) {
    const fs::path sd = sd_given ? *sd_given : server_dir();
    Json info = Json::object();
    try {
        // info is assigned only after reading and parsing have both succeeded, so after a failure
        // it is still the empty object from above.
        info = parse_json(read_text(info_file(sd, map_id)));
    } catch (const std::exception&) {
        // Missing, unreadable, not UTF-8 or not JSON: no info, and nothing else changes.
    }
    Json s = Json::object();
    s["java"] = find_java(places).has_value();
    s["paper"] = fs::exists(sd / "paper.jar");
    s["map"] = map_installed(sd, map_id);
    s["plugin"] = fs::exists(sd / "plugins" / "VelmoraParkour.jar");
    s["props"] = fs::exists(sd / "server.properties");
    s["eula"] = eula_accepted(sd / "eula.txt");
    s["info"] = std::move(info);
    return s;
}

bool ready(const std::optional<fs::path>& sd, std::string_view map_id, const java_finder::Places& places) {
    const Json s = status(sd, map_id, places);
    // "info" is left out on purpose: it is no flag, and a damaged info file does not make the
    // server unready. A new flag in status has no effect here until its key joins this list.
    for (const char* key : {"java", "paper", "map", "plugin", "props", "eula"})
        if (!s[key].get<bool>()) return false;
    return true;
}

std::vector<std::string> prepare(const StepProgress& progress,
                                 const Opener& opener, const std::optional<fs::path>& sd_given,
                                 std::string_view map_id, const Endpoints& endpoints,
                                 const java_finder::Places& places, const std::string& map_url) {
    const fs::path sd = sd_given ? *sd_given : server_dir();
    // The map and the settings go into the folder's worlds only once a change of them that a kill
    // cut short is settled.
    server_proc::run_before_start(sd);
    const auto step = [&](const std::string& name) -> Progress {
        // Without a progress callback the installers get an empty one too. Wrapping it anyway
        // would give them a callback that looks usable but throws bad_function_call when called.
        if (!progress) return {};
        // progress and name are captured by value, so the callback stays valid after this lambda
        // has returned and its name argument is gone.
        return [progress, name](std::int64_t done, std::int64_t total) { progress(name, done, total); };
    };
    const Opener open = server_setup::opener_or_default(opener, endpoints);
    std::vector<std::string> out;
    // The messages come back in the order of the steps: Java, Paper, map, then the closing line.
    // Nothing is caught here, so a step that throws ends prepare, and the steps after it do not
    // run.
    out.push_back(install_java(step("java"), open, endpoints, places));
    out.push_back(install_paper(sd, step("paper"), open, endpoints));
    out.push_back(install_map(sd, step("map"), open, map_id, map_url));
    // These four calls add no message of their own; the closing line speaks for them and is
    // reached only when all of them have returned.
    write_properties(sd, map_id);
    install_plugin(sd);
    install_clean_chat(sd, map_id);
    install_compat(sd, map_id);
    out.push_back("Server settings and the VelmoraParkour plugin are ready.");
    return out;
}

}  // namespace ostrel::parkour
