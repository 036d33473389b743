#include "ostrel/bridge/username.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/util/files.hpp"

namespace ostrel {

namespace {

std::string path_value(const Json& cfg, const char* key) {
    auto it = cfg.find(key);
    return it != cfg.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

const std::regex& USERNAME_RE() {
    static const std::regex re("^@?[A-Za-z0-9_.]{2,24}$");
    return re;
}

void save_username(Json& cfg, const std::string& name) {
    std::string file = path_value(cfg, "_tiktok_path");
    if (file.empty()) file = path_value(cfg, "_path");
    // Only the "tiktok" section's own key: an action, a mode section or another tool's settings may
    // hold a "username" too, and those are never the TikTok name.
    patch_config_text(file, false, [&name](const std::string& text) {
        const auto span = find_value_span(text, {"tiktok", "username"});
        if (!span || span->begin >= text.size() || text[span->begin] != '"')
            throw std::invalid_argument("could not find tiktok.username in config.json");
        return text.substr(0, span->begin) + dump_line(Json(name)) + text.substr(span->end);
    });
    Json& tiktok = cfg["tiktok"];
    if (!tiktok.is_object()) tiktok = Json::object();
    tiktok["username"] = name;
}

}  // namespace ostrel
