#pragma once
// The readers of configuration values that the controller's units share (app.cpp, delivery.cpp): one
// definition, as a library's units are compiled together in batches.

#include <cmath>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "ostrel/util/json.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::app_values {

inline const Json EMPTY_OBJECT = Json::object();

// A section of the configuration, an empty object when it is missing or not an object.
inline const Json& section(const Json& cfg, const char* name) {
    auto it = cfg.find(name);
    return it != cfg.end() && it->is_object() ? *it : EMPTY_OBJECT;
}

// A number of seconds from the configuration: a number, or a text holding one; `fallback` when
// the key is missing or holds something else.
inline double seconds_or(const Json& obj, const char* key, double fallback) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) {
        if (auto d = py::parse_float(it->get_ref<const std::string&>())) return *d;
    }
    return fallback;
}

// Python's int() of a count: a number cut toward zero, or a text of a whole number.
inline long long whole(const Json& v, const char* what) {
    if (v.is_number_integer() || v.is_number_unsigned()) return v.get<long long>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isfinite(d)) {
            // Beyond the integer range: held at its edge, which every range check refuses.
            if (d >= 9.2e18) return std::numeric_limits<long long>::max();
            if (d <= -9.2e18) return std::numeric_limits<long long>::min();
            return static_cast<long long>(std::trunc(d));
        }
    }
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        std::string text = v.get<std::string>();
        auto b = text.find_first_not_of(" \t\r\n");
        auto e = text.find_last_not_of(" \t\r\n");
        if (b != std::string::npos) {
            text = text.substr(b, e - b + 1);
            std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
            if (i < text.size() && text.find_first_not_of("0123456789", i) == std::string::npos) {
                try {
                    return std::stoll(text);
                } catch (const std::exception&) {
                }
            }
        }
    }
    throw std::invalid_argument(std::string(what) + " is not a whole number: " + v.dump());
}

// The largest count of one give action the configuration allows.
inline constexpr long long MAX_ITEM_COUNT = 1000;

}  // namespace ostrel::app_values
