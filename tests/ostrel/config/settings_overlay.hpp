#pragma once

// What a block mode's settings functions are expected to make of a section and a set of values:
// `timer` laid over key by key, every other key replaced whole. Written out by hand, apart from
// the code under test.

#include <nlohmann/json.hpp>

#include "ostrel/util/json.hpp"

namespace ostrel::testing {

inline Json overlay(Json base, const Json& values) {
    for (const auto& [key, value] : values.items()) {
        if (key != "timer") {
            base[key] = value;
            continue;
        }
        if (!base["timer"].is_object()) base["timer"] = Json::object();
        for (const auto& [k, v] : value.items()) base["timer"][k] = v;
    }
    return base;
}

}  // namespace ostrel::testing
