#include "ostrel/bridge/username.hpp"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/util/files.hpp"
#include "ostrel/util/scan.hpp"

namespace ostrel {

namespace {

std::string path_value(const Json& cfg, const char* key) {
    auto it = cfg.find(key);
    return it != cfg.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool valid_username(std::string_view typed) {
    if (!typed.empty() && typed.front() == '@') typed.remove_prefix(1);
    return typed.size() >= 2 && typed.size() <= 24 &&
           std::all_of(typed.begin(), typed.end(), [](char c) { return scan::word_char(c) || c == '.'; });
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
