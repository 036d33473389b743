#include "ostrel/server/setup_checks.hpp"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/paths.hpp"

namespace fs = std::filesystem;

namespace ostrel::setup {

fs::path server_folder(const Json& cfg) {
    std::string dir = "server";
    if (cfg.is_object() && cfg.contains("minecraft") && cfg["minecraft"].is_object()) {
        const Json& mc = cfg["minecraft"];
        if (mc.contains("server_dir") && mc["server_dir"].is_string())
            dir = mc["server_dir"].get<std::string>();
    }
    const fs::path p(dir);
    return p.is_absolute() ? p : ROOT() / p;
}

bool needed(const Json& cfg, const java_finder::Places& places) {
    const auto java = server_proc::find_java(nullptr, places);
    if (!java || java->empty()) return true;
    const fs::path dir = server_folder(cfg);
    std::error_code ec;
    if (!fs::is_regular_file(dir / "paper.jar", ec)) return true;
    return needed_eula(dir);
}

bool needed_eula(const fs::path& server_dir) {
    std::ifstream in(server_dir / "eula.txt", std::ios::binary);
    if (!in) return true;
    const std::string eula((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string lower;
    for (char c : eula) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return lower.find("eula=true") == std::string::npos;
}

}  // namespace ostrel::setup
