// Python-style reading of JSON values.

#include "ostrel/util/json_access.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

TEST(JsonAccessTest, TruthIsPythons) {
    struct Case {
        const char* json;
        bool truth;
    };
    // Strings and containers are judged by length, not content: "0", " " and "false" are true, and
    // so is an object whose one member is null. Numbers are false when they equal zero, in integer
    // or float form and with either sign. 18446744073709551615 lies above the signed 64-bit range.
    const Case cases[] = {
        {"null", false},
        {"false", false},
        {"true", true},
        {"0", false},
        {"-0", false},
        {"0.0", false},
        {"-0.0", false},
        {"1", true},
        {"-1", true},
        {"18446744073709551615", true},
        {"0.5", true},
        {"\"\"", false},
        {"\"0\"", true},
        {"\" \"", true},
        {"\"false\"", true},
        {"[]", false},
        {"[0]", true},
        {"{}", false},
        {"{\"a\": null}", true},
    };
    for (const Case& c : cases) EXPECT_EQ(py_truthy(parse_json(c.json)), c.truth) << c.json;
}

TEST(JsonAccessTest, MemberIsNullWhenAbsentOrNotAnObject) {
    // A member holding null and an absent member read the same, so a caller of json_member cannot
    // tell b from c.
    const Json obj = parse_json(R"({"a": 1, "b": null})");
    EXPECT_EQ(json_member(obj, "a"), 1);
    EXPECT_TRUE(json_member(obj, "b").is_null());
    EXPECT_TRUE(json_member(obj, "c").is_null());
    EXPECT_TRUE(json_member(parse_json("[1]"), "a").is_null());
    EXPECT_TRUE(json_member(parse_json("\"a\""), "a").is_null());
}

TEST(JsonAccessTest, WholeTakesIntegersOnly) {
    EXPECT_EQ(json_whole(parse_json("42")), 42);
    EXPECT_EQ(json_whole(parse_json("-7")), -7);
    EXPECT_EQ(json_whole(parse_json("9223372036854775807")), INT64_MAX);
    // A float is refused even when its value is whole, and true is refused although Python counts
    // it as 1.
    EXPECT_FALSE(json_whole(parse_json("1.0")));
    EXPECT_FALSE(json_whole(parse_json("true")));
    EXPECT_FALSE(json_whole(parse_json("\"3\"")));
    EXPECT_FALSE(json_whole(parse_json("null")));
}

}  // namespace
}  // namespace ostrel
