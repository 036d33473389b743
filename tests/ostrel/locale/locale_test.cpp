// What the decimal comma would break: number texts written, numbers read from files and settings.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "ostrel/config/config.hpp"
#include "ostrel/config/limits.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "temp_root.hpp"

namespace ostrel {
namespace {

using testing::read_file;
using testing::write_file;

// Guards the other tests in this file: under the plain C locale they would pass without proving
// anything, because every number would be written and read with a point anyway.
TEST(DecimalCommaLocale, IsReallyInForce) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 0.5);
    EXPECT_STREQ(buf, "0,5");  // the C library itself: what the helpers must not follow
}

TEST(DecimalCommaLocale, NumberTextsKeepThePoint) {
    struct Case {
        std::string got, want;
    };
    // 2.25 is exact in binary, so "%.1f" meets a true tie and goes to the even digit, 2.2. The
    // JSON row is parsed and dumped again, so -2.5e-7 comes back with a two-digit exponent.
    const Case cases[] = {
        {py::format("%.1f", {2.25}), "2.2"},
        {py::format("%g", {0.5}), "0.5"},
        {py::format("%5.1f|%e|%G", {3.14159, 1234.5, 1e-7}), "  3.1|1.234500e+03|1E-07"},
        {py::format("%#.0f %#g", {2.0, 1.5}), "2. 1.50000"},
        {py::format("%s %r", {1.5, 0.25}), "1.5 0.25"},
        {py::float_repr(0.1), "0.1"},
        {py::float_repr(1e22), "1e+22"},
        {dump_line(parse_json(R"({"a": 1.5, "b": [0.1, -2.5e-7]})")), R"({"a": 1.5, "b": [0.1, -2.5e-07]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    // 2.675 is stored slightly below its written value, so it is no tie and goes down to 2.67.
    // 0.125 is exact, so it is a tie and goes to the even 0.12.
    EXPECT_EQ(py::round_half_even(2.675, 2), 2.67);
    EXPECT_EQ(py::round_half_even(0.125, 2), 0.12);
}

TEST(DecimalCommaLocale, NumbersReadFromTextKeepTheirFraction) {
    EXPECT_EQ(py::parse_float(" 1.5 "), 1.5);
    EXPECT_EQ(py::parse_float("-0.25e1"), -2.5);
    // The comma is the locale's own decimal sign, yet the text must be refused outright, not read
    // as 1.5 or cut to 1.
    EXPECT_EQ(py::parse_float("1,5"), std::nullopt);
    EXPECT_EQ(parse_json("[2.75]")[0].get<double>(), 2.75);
}

class DecimalCommaFiles : public testing::RootTest {};

TEST_F(DecimalCommaFiles, ConfigurationAndLimitsSaveUseThePoint) {
    const auto path = root() / "config.json";
    write_file(path, R"({
  "tiktok": {},
  "minecraft": {"player": ""},
  "voting": {"window_s": 2},
  "mobs": {"chat_allowed": ["zombie"], "max_active": 60, "lifetime_s": 1.5},
  "bosses": {"_rev": 4},
  "performance": {},
  "actions": {},
  "gifts": {}
})");
    Json cfg = load_config(path);
    EXPECT_EQ(cfg["mobs"]["lifetime_s"].get<double>(), 1.5);

    // The new value arrives as a string and replaces the 2 written above.
    limits::save(Json{{"_path", path.string()}}, parse_json(R"({"window_s": "1.5"})"));
    const std::string text = read_file(path);
    // The pattern has no quotes around 1.5, so the setting must be saved as a number.
    EXPECT_NE(text.find(R"("window_s": 1.5})"), std::string::npos) << text;
    // Searches the whole file, so it also covers lifetime_s, which this save was not asked to
    // change.
    EXPECT_EQ(text.find("1,5"), std::string::npos) << text;
}

}  // namespace
}  // namespace ostrel
