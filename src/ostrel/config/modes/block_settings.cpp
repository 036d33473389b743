#include "ostrel/config/modes/block_settings.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/config/config.hpp"
#include "ostrel/util/files.hpp"

namespace ostrel::block_settings {

namespace {

// Python's `x in AREA_SIZES`: any number compares by value, a boolean never matches here.
bool is_area_size(const Json& v, std::span<const int> sizes) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    return std::any_of(sizes.begin(), sizes.end(), [d](int s) { return d == s; });
}

// The object member `key` of the file's `parent`, made empty when missing.
Json& file_object(Json& parent, const std::string& key, const std::filesystem::path& path,
                  const std::string& what) {
    if (!parent.contains(key)) parent[key] = Json::object();
    Json& member = parent[key];
    if (!member.is_object())
        throw ConfigError(path.filename().string() + ": '" + what + "' must be a JSON object");
    return member;
}

}  // namespace

Json merged(const Json& defaults, const Json& stored, std::span<const int> area_sizes,
            std::span<const std::string_view> left_out) {
    Json out = defaults;
    if (stored.is_object()) {
        for (const auto& [key, value] : stored.items()) {
            if (key == "timer" || std::find(left_out.begin(), left_out.end(), key) != left_out.end())
                continue;
            out[key] = value;
        }
    }
    if (!is_area_size(out.value("area_size", Json()), area_sizes)) out["area_size"] = DEFAULT_AREA_SIZE;

    Json timer = defaults.value("timer", Json::object());
    if (stored.is_object()) {
        if (auto t = stored.find("timer"); t != stored.end() && t->is_object()) {
            for (const auto& [key, value] : t->items()) timer[key] = value;
        }
    }
    out["timer"] = std::move(timer);
    return out;
}

void check_values(const Json& values) {
    if (!values.is_object()) throw std::invalid_argument("settings values must be a JSON object");
    if (auto t = values.find("timer"); t != values.end() && !t->is_object())
        throw std::invalid_argument("the settings value 'timer' must be a JSON object");
}

void merge_values(Json& section, const Json& values) {
    for (const auto& [key, value] : values.items()) {
        if (key != "timer") {
            section[key] = value;
            continue;
        }
        Json& timer = section["timer"];
        if (!timer.is_object()) timer = Json::object();
        for (const auto& [k, v] : value.items()) timer[k] = v;
    }
}

std::filesystem::path config_path(const Json& cfg) {
    const Json path = cfg.is_object() ? cfg.value("_path", Json()) : Json();
    if (!path.is_string() || path.get_ref<const std::string&>().empty())
        throw std::invalid_argument("the configuration names no file to save into");
    return std::filesystem::path(path.get<std::string>());
}

void write_values(const std::filesystem::path& path, const std::string& section, const Json& values) {
    check_values(values);
    edit_config(path, [&](Json& doc) {
        Json& stored = file_object(doc, section, path, section);
        // The loader refuses a timer that is not an object, so a save never leaves one behind.
        if (values.contains("timer") || stored.contains("timer"))
            file_object(stored, "timer", path, section + ".timer");
        merge_values(stored, values);
    });
}

void merge_into(Json& cfg, const std::string& section, const Json& values) {
    check_values(values);
    Json& stored = cfg[section];
    // The loader refuses a section that is not an object, and the file step has just checked the
    // file's: memory only mirrors what was written.
    if (!stored.is_object()) stored = Json::object();
    merge_values(stored, values);
}

}  // namespace ostrel::block_settings
