/*
 * Holds the Value type and its helpers to Python's results: percent formatting, repr and str
 * texts, equality, float texts, rounding and float parsing. Most tests walk a table of inputs and
 * wanted results. Texts are compared byte for byte, with characters outside ASCII written as their
 * UTF-8 bytes. The tests share only the infinity and NaN constants, so they can run in any order.
 */
#include "ostrel/util/pyvalue.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace ostrel::py {
namespace {

const double INF_ = std::numeric_limits<double>::infinity();
const double NAN_ = std::numeric_limits<double>::quiet_NaN();

// One row; the inner braces are the argument list. {Value::List{}} is thus one argument, an empty
// list, while {} passes none.
struct FormatCase {
    const char* fmt;
    std::vector<Value> args;
    std::string want;
};

// Expected texts are what Python 3 prints for `fmt % args`.
TEST(PyFormat, MatchesPythonPercentOperator) {
    // Width and precision of a text count characters, not bytes: the two-byte \xc3\xa9 in %5s gets
    // four blanks. Zero padding goes after the sign, so %05f of minus infinity is -0inf, but a
    // text is padded with blanks. A negative width from * means left-aligned. %d cuts floats
    // toward zero and must print 1e+20 in full, beyond 64 bits; the smallest int64 needs care too,
    // as its magnitude does not fit the signed type. 0.25 is an exact tie and goes to the even
    // 0.2, while 0.05 is stored slightly high and gives 0.1.
    const std::vector<FormatCase> cases = {
        {"%s", {"text"}, "text"},
        {"%r", {"text"}, "'text'"},
        {"%r", {"it's"}, "\"it's\""},
        {"%r", {"say \"hi\""}, "'say \"hi\"'"},
        {"%r", {"it's \"x\""}, "'it\\'s \"x\"'"},
        {"%-7s|", {"ab"}, "ab     |"},
        {"%7s|", {"ab"}, "     ab|"},
        {"%05s|", {"ab"}, "   ab|"},
        {"%5.1f", {3.14159}, "  3.1"},
        {"%.0f", {2.5}, "2"},
        {"%.0f", {3.5}, "4"},
        {"%03d", {7}, "007"},
        {"%03d", {-7}, "-07"},
        {"%.1f", {0.05}, "0.1"},
        {"%.1f", {0.25}, "0.2"},
        {"%d", {3.99}, "3"},
        {"%d", {-3.99}, "-3"},
        {"%d", {true}, "1"},
        {"%d", {false}, "0"},
        {"%s", {0.1}, "0.1"},
        {"%s", {1e+16}, "1e+16"},
        {"%s", {5.0}, "5.0"},
        {"%g", {0.0001}, "0.0001"},
        {"%g", {1e-05}, "1e-05"},
        {"%g", {1000000.0}, "1e+06"},
        {"%g", {100000}, "100000"},
        {"%g", {2.5}, "2.5"},
        {"%g", {0.3333333333333333}, "0.333333"},
        {"%.3g", {1234.5}, "1.23e+03"},
        {"%#g", {2.0}, "2.00000"},
        {"%e", {12345.678}, "1.234568e+04"},
        {"%x", {255}, "ff"},
        {"%X", {255}, "FF"},
        {"%#x", {255}, "0xff"},
        {"%#x", {0}, "0x0"},
        {"%x", {-255}, "-ff"},
        {"%%d %d%%", {5}, "%d 5%"},
        {"%+d % d", {5, 5}, "+5  5"},
        {"%+.2f", {-0.0}, "-0.00"},
        {"%5s|%-5d|", {"\xc3\xa9", 3}, "    \xc3\xa9|3    |"},
        {"%.2s", {"h\xc3\xa9llo"}, "h\xc3\xa9"},
        {"%s %s", {nullptr, true}, "None True"},
        {"%r", {Value::List{1, "a", nullptr}}, "[1, 'a', None]"},
        {"%s", {Value::Dict{{"a", 1}, {"b", Value::List{2.5}}}}, "{'a': 1, 'b': [2.5]}"},
        {"%s", {Value::List{}}, "[]"},
        {"%s", {Value::Dict{}}, "{}"},
        {"%s", {Value::List{"x", Value::Dict{{"k", "v"}}}}, "['x', {'k': 'v'}]"},
        {"%i", {42}, "42"},
        {"%u", {42}, "42"},
        {"%f", {INF_}, "inf"},
        {"%05f", {-INF_}, "-0inf"},
        {"%F", {NAN_}, "NAN"},
        {"%+f", {NAN_}, "+nan"},
        {"%d", {1e+20}, "100000000000000000000"},
        {"%*d", {5, 42}, "   42"},
        {"%-*d|", {-5, 42}, "42   |"},
        {"%.*f", {2, 3.14159}, "3.14"},
        {"%c%c", {65, "\xc3\xa9"}, "A\xc3\xa9"},
        {"%o", {8}, "10"},
        {"%#o", {8}, "0o10"},
        {"%10.3e", {0.000123}, " 1.230e-04"},
        {"%g", {INF_}, "inf"},
        {"%.3d", {5}, "005"},
        {"%s", {-0.0}, "-0.0"},
        {"%5.1f%%", {99.95}, "100.0%"},
        {"%r", {"tab\tnl\ncr\rbs\\ bell\x07 del\x7f"}, "'tab\\tnl\\ncr\\rbs\\\\ bell\\x07 del\\x7f'"},
        {"%r",
         {"\xc2\xa0\xe2\x80\x8b\xf0\x9f\x98\x80\xc3\xa9\xc2\x85\xe2\x80\xa8"},
         "'\\xa0\\u200b\xf0\x9f\x98\x80\xc3\xa9\\x85\\u2028'"},
        {"%f", {true}, "1.000000"},
        {"%ld", {3}, "3"},
        {"%d", {std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
        {"%x", {std::numeric_limits<std::int64_t>::min()}, "-8000000000000000"},
        {"no args", {}, "no args"},
        {"%s", {"%d"}, "%d"},
        {"%r", {1e-05}, "1e-05"},
        {"%s", {123456789012345.0}, "123456789012345.0"},
        {"GIFT %s x%d from %s", {"Rose", 5, "viewer_1"}, "GIFT Rose x5 from viewer_1"},
    };
    for (const auto& c : cases) EXPECT_EQ(format(c.fmt, c.args), c.want) << "format: " << c.fmt;
}

// One exception type covers wrong value types, wrong argument counts and broken formats. %d
// accepts floats, so NaN and infinity fail only because they have no integer value, whereas %x
// refuses 1.5 outright.
TEST(PyFormat, MismatchesThrowFormatError) {
    const std::vector<std::pair<const char*, std::vector<Value>>> cases = {
        {"%d", {"5"}},        // %d of a text
        {"%d", {nullptr}},    // %d of None
        {"%x", {1.5}},        // %x of a float
        {"%f", {"1.5"}},      // %f of a text
        {"%d", {NAN_}},       // int(nan)
        {"%d", {INF_}},       // int(inf)
        {"%s %s", {"a"}},     // too few
        {"%s", {"a", "b"}},   // too many
        {"no format", {1}},   // too many
        {"%", {}},            // incomplete
        {"abc %", {1}},       // incomplete
        {"%5", {1}},          // incomplete
        {"%q", {1}},          // unknown conversion
        {"%(name)s", {"x"}},  // mapping keys are not supported
        {"%c", {"ab"}},       // %c of a longer text
        {"%c", {-1}},         // out of range
        {"%*d", {"5", 1}},    // width from a text
    };
    // An exception of an unrelated type fails the row just as no exception does.
    for (const auto& [fmt, args] : cases) EXPECT_THROW(format(fmt, args), FormatError) << "format: " << fmt;
}

TEST(PyRepr, ValuesAsPython) {
    EXPECT_EQ(repr(Value()), "None");
    EXPECT_EQ(repr(true), "True");
    EXPECT_EQ(repr(false), "False");
    EXPECT_EQ(repr(-12), "-12");
    EXPECT_EQ(repr(0.5), "0.5");
    EXPECT_EQ(repr(""), "''");
    // Double quotes serve only a text with a single quote and no double one. With both kinds
    // present, single quotes stay and the inner one is escaped.
    EXPECT_EQ(repr("'\""), "'\\'\"'");
    EXPECT_EQ(repr(std::vector<int>{1, 2}), "[1, 2]");
    EXPECT_EQ(repr(Value::Dict{{1, "a"}, {"b", Value::Dict{}}}), "{1: 'a', 'b': {}}");
    EXPECT_EQ(str("it's"), "it's");
    // Only a text at the top level prints bare; inside a container its repr is used, quotes
    // included.
    EXPECT_EQ(str(Value::List{"it's"}), "[\"it's\"]");
    EXPECT_EQ(str(nullptr), "None");
    EXPECT_EQ(str(7.0), "7.0");
    // Bytes that are not UTF-8 must not break the text: shown as escapes.
    EXPECT_EQ(repr("a\xff"), "'a\\xff'");
}

TEST(PyTuple, PrintsAndComparesAsPython) {
    EXPECT_EQ(repr(Value::tuple({3, 4})), "(3, 4)");
    EXPECT_EQ(repr(Value::tuple({6})), "(6,)");
    EXPECT_EQ(repr(Value::tuple({})), "()");
    EXPECT_EQ(repr(Value::Dict{{"obstacles", Value::tuple({3, 4})}, {"w", Value::tuple({Value::List{1.0}})}}),
              "{'obstacles': (3, 4), 'w': ([1.0],)}");
    // The outer braces are the argument list, so the tuple is a single argument and is printed
    // whole, not unpacked into its entries.
    EXPECT_EQ(format("%s", {Value::tuple({"a"})}), "('a',)");

    struct Case {
        Value a, b;
        bool equal;
    };
    // Numbers compare by value across bool, int and float, also inside tuples, but never equal a
    // text or None. Dict order does not matter, yet sizes must match: looking up only the left
    // side's keys would take {a: 1} for equal to {a: 1, b: 1}.
    const Case cases[] = {
        {Value::tuple({3, 4}), Value::tuple({3, 4}), true},
        {Value::tuple({3, 4}), Value::List{3, 4}, false},  // a tuple equals only tuples
        {Value::List{3, 4}, Value::tuple({3, 4}), false},
        {Value::tuple({3, 4}), Value::tuple({3, 4.0}), true},
        {Value::tuple({3}), Value::tuple({3, 4}), false},
        {Value::tuple({}), Value::List{}, false},
        {true, 1.0, true},
        {1, 1.5, false},
        {"1", 1, false},
        {Value(), Value(), true},
        {Value(), 0, false},
        {Value::Dict{{"a", 1}, {"b", 2}}, Value::Dict{{"b", 2}, {"a", 1}}, true},
        {Value::Dict{{"a", 1}}, Value::Dict{{"a", 2}}, false},
        {Value::Dict{{"a", 1}}, Value::Dict{{"a", 1}, {"b", 1}}, false},
    };
    // Only a == b is evaluated, not b == a, so list against tuple needs a row each way.
    for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << repr(c.a) << " == " << repr(c.b);
}

// The fewest digits that read back as the same double. Exponent form starts at 1e+16 and below
// 0.0001: 9999999999999998.0 stays plain, 1e-05 does not. Plain whole numbers end in .0, and
// exponents have at least two digits.
TEST(PyFloatRepr, ShortestRoundTripWithPythonExponentRules) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {5.0, "5.0"},
        {1e+16, "1e+16"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {0.155, "0.155"},
        {123456789012345.0, "123456789012345.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {1.2345678901234568e+16, "1.2345678901234568e+16"},
        {1.2345678901234567e+19, "1.2345678901234567e+19"},
        {0.3333333333333333, "0.3333333333333333"},
        {-1.5, "-1.5"},
        {1e+22, "1e+22"},
        {1e-07, "1e-07"},
        {5e-324, "5e-324"},
        {1.7976931348623157e+308, "1.7976931348623157e+308"},
        {INF_, "inf"},
        {-INF_, "-inf"},
        {NAN_, "nan"},
        {100.0, "100.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {0.30000000000000004, "0.30000000000000004"},
        {1e+100, "1e+100"},
        {2.5e-05, "2.5e-05"},
        {123.456, "123.456"},
    };
    // Comparing texts rather than doubles tells -0.0 from 0.0 and lets the NaN row match.
    for (const auto& [d, want] : cases) EXPECT_EQ(float_repr(d), want);
}

// A tie counts only if the stored double is exactly halfway. 2.675 is stored slightly low and
// gives 2.67; multiplying by 100 first would round to exactly 267.5 and end at 2.68.
TEST(PyRound, HalfEvenOnTheBinaryValue) {
    struct Case {
        double x;
        int ndigits;
        double want;
    };
    // Negative ndigits round left of the point: 1250 at -2 is a tie between 12 and 13 hundreds and
    // goes to the even 1200, 1350 to 1400.
    const std::vector<Case> cases = {
        {2.5, 0, 2.0},
        {3.5, 0, 4.0},
        {-2.5, 0, -2.0},
        {0.5, 0, 0.0},
        {1.5, 0, 2.0},
        {0.125, 2, 0.12},
        {0.375, 2, 0.38},
        {2.675, 2, 2.67},
        {1.005, 2, 1.0},
        {2.5, 1, 2.5},
        {1234.5, -1, 1230.0},
        {1250.0, -2, 1200.0},
        {1350.0, -2, 1400.0},
        {-0.4, 0, -0.0},
        {0.30000000000000004, 1, 0.3},
        {123.456, 10, 123.456},
        {5e-324, 2, 0.0},
        {1e+300, -300, 1e+300},
        {7.0, -1, 10.0},
        {9.96, 1, 10.0},
        {99.5, 0, 100.0},
        {0.049999999999999996, 1, 0.0},
        {0.4565, 3, 0.457},  // the Dropper's difficulty ramp rounds to three decimals
        {0.1235, 3, 0.123},
    };
    // Both sides pass through float_repr because == takes -0.0 for 0.0, and -0.4 must keep its
    // sign when it rounds to zero.
    for (const auto& c : cases)
        EXPECT_EQ(float_repr(round_half_even(c.x, c.ndigits)), float_repr(c.want)) << c.x << " " << c.ndigits;
    EXPECT_TRUE(std::isnan(round_half_even(NAN_, 2)));
    EXPECT_EQ(round_half_even(INF_, 2), INF_);
}

// Python's float(text); None where Python raises ValueError.
TEST(PyParseFloat, MatchesPythonFloatOfText) {
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    // Out of range is not a failure: too large reads as infinity, too small as zero. Digits and
    // exponent must be judged together: 923456789e300 overflows although 1e300 fits, and
    // 0.000001e-320 is 1e-326, below the smallest double. Blanks around the number are allowed,
    // but other leftovers such as abc, a comma or a bare e refuse the whole text.
    const Case cases[] = {
        {"1.5", 1.5},
        {" \t-2.5e3\n", -2500.0},
        {"+.5", 0.5},
        {"5.", 5.0},
        {"1e400", INF_},
        {"-1e400", -INF_},
        {"1e-400", 0.0},
        {"0.000001e-320", 0.0},
        {"923456789e300", INF_},
        {"Infinity", INF_},
        {"-inf", -INF_},
        {"1,5", std::nullopt},
        {"0x10", std::nullopt},
        {"", std::nullopt},
        {"+-1", std::nullopt},
        {"1e", std::nullopt},
        {"1.5abc", std::nullopt},
    };
    // Comparing whole optionals keeps a refusal apart from a parsed zero.
    for (const auto& c : cases) EXPECT_EQ(parse_float(c.text), c.want) << c.text;
    // NaN is unequal to itself, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(*parse_float("nan")));
}

}  // namespace
}  // namespace ostrel::py
