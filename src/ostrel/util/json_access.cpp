/*
 * Answers simple questions about parsed JSON values, with the value's own type deciding each
 * answer. Lookups chain: json_member() gives a valid reference even on a miss, so its result can
 * go straight into the other functions.
 */
#include "ostrel/util/json_access.hpp"

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace ostrel {

bool py_truthy(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return false;
        case Json::value_t::boolean:
            return v.get<bool>();
        case Json::value_t::number_integer:
            return v.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return v.get<std::uint64_t>() != 0;
        case Json::value_t::number_float:
            // -0.0 is false too, while NaN is true because it differs from 0.0; Python agrees on
            // both.
            return v.get<double>() != 0.0;
        case Json::value_t::string:
            // Not v.empty(): nlohmann counts every text as one non-empty value.
            return !v.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
        case Json::value_t::binary:
            return !v.empty();
    }
    return true;
}

const Json& json_member(const Json& obj, std::string_view key) {
    // One null serves all misses, which lets the result be a reference. A hit refers into `obj`,
    // so it must not be kept longer than `obj` or used after that member is removed.
    static const Json null_value;
    if (!obj.is_object()) return null_value;
    auto it = obj.find(key);
    return it == obj.end() ? null_value : *it;
}

bool json_is_text(const Json& v, std::string_view text) {
    return v.is_string() && v.get_ref<const std::string&>() == text;
}

std::optional<std::int64_t> json_whole(const Json& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
}

std::string json_kind(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::string:
            return "a text";
        case Json::value_t::array:
            return "a list";
        case Json::value_t::object:
            return "an object";
        // nlohmann keeps signed, unsigned and floating-point numbers as separate types; all three
        // get this one wording.
        default:
            return "a number";
    }
}

}  // namespace ostrel
