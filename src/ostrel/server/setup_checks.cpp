#include "ostrel/server/setup_checks.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "ostrel/config/config.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/text.hpp"

namespace fs = std::filesystem;

namespace ostrel::setup {

std::string_view step_screen(std::string_view step) {
    if (step == "TikTok") return "tiktok";
    if (step == "Join") return "done";
    return "ready";
}

int screen_index(std::string_view screen) {
    for (std::size_t i = 0; i < SCREENS.size(); ++i) {
        if (SCREENS[i] == screen) return static_cast<int>(i);
    }
    return -1;
}

bool SetupState::done(std::string_view step) const {
    for (std::size_t i = 0; i < STEPS.size(); ++i) {
        if (STEPS[i] == step) return flags[i];
    }
    throw std::out_of_range("no setup step named '" + std::string(step) + "'");
}

fs::path server_dir(const Json& cfg) {
    const Json& mc = cfg.at("minecraft");
    const std::string dir = mc.contains("server_dir") ? mc.at("server_dir").get<std::string>() : "server";
    const fs::path p(dir);
    if (p.is_absolute()) return p;
    // "" joined onto ROOT would add a trailing separator: an empty value is ROOT itself.
    return dir.empty() ? ROOT() : ROOT() / p;
}

namespace {

// eula.txt accepts the EULA when its lower-cased text holds "eula=true" anywhere. Undecodable
// bytes cannot form that text, so they need no replacing before the search. A file that cannot be
// read (a folder, a FIFO, over 1 MB, no permission) accepts nothing, as an unreadable
// server.properties counts as missing: the guide then names the step to do again, and `unreadable`
// says why the file it may find there does not count.
bool eula_accepted(const fs::path& file, std::string& unreadable) {
    std::string text;
    try {
        text = read_file(file, SMALL_FILE_MB);
    } catch (const fs::filesystem_error& e) {
        if (e.code() != std::errc::no_such_file_or_directory) unreadable = unreadable_text(e);
        return false;
    }
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text.find("eula=true") != std::string::npos;
}

// The engine's own test of its RCON settings: a password in the configuration, else RCON switched
// on with a password in the server's server.properties. A file that cannot be read counts as
// missing, so the server step runs again and says what is wrong.
bool rcon_ready(const Json& cfg, const fs::path& dir) {
    const Json& mc = cfg.at("minecraft");
    if (const auto pw = mc.find("rcon_password"); pw != mc.end() && py_truthy(*pw)) return true;
    std::map<std::string, std::string> props;
    try {
        props = read_server_properties(dir / "server.properties");
    } catch (const std::exception&) {
        return false;
    }
    return rcon_enabled(props);
}

bool name_given(const Json& name) {
    if (name.is_null()) return false;
    if (name.is_boolean()) return name.get<bool>();
    if (name.is_number()) return name.get<double>() != 0.0;
    if (!name.is_string()) return !name.empty();
    const auto& s = name.get_ref<const std::string&>();
    return !s.empty() && s != NO_USERNAME;
}

}  // namespace

SetupState checks(const Json& cfg, const java_finder::Places& places) {
    const fs::path dir = server_dir(cfg);
    const Json name = cfg.at("tiktok").at("username");
    SetupState s;
    s.flags[3] = name_given(name);
    if (named_server(cfg)) {
        // A server the program will not run asks nothing of Java, a server folder or its EULA.
        s.named = true;
        s.flags[0] = s.flags[1] = s.flags[2] = true;
        return s;
    }
    s.flags[0] = server_proc::find_java(nullptr, places).has_value();
    // The server step's own look: a paper.jar that is no Java archive starts no server.
    s.flags[1] = server_proc::is_jar(dir / "paper.jar") && rcon_ready(cfg, dir);
    s.flags[2] = eula_accepted(dir / "eula.txt", s.eula_unreadable);
    s.flags[4] = false;
    return s;
}

bool needed(const Json& cfg, const java_finder::Places& places) {
    const SetupState s = checks(cfg, places);
    return !(s.done("Java") && s.done("Server") && s.done("EULA"));
}

}  // namespace ostrel::setup
