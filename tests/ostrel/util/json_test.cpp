/*
 * Checks that JSON is read, written and reported as Python does it. Most tests are tables: a text
 * goes through parse_json, and the resulting value, its dumps or the position in the
 * JsonSyntaxError are compared with fixed expectations. The text helpers for newlines, BOM and
 * UTF-8 are tested alone first and then together through read_text, whose result is what
 * parse_json takes. The file tests work below root() and also cover what read_text must refuse to
 * open or read.
 */
#include "ostrel/util/json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <random>

#include "ostrel/util/pyvalue.hpp"
#include "special_files.hpp"
#include "temp_root.hpp"

namespace ostrel {
namespace {

// Line and column both start at 1, so an error at the very first character is 1, 1.
struct SyntaxCase {
    std::string text;
    int line;
    int column;
    std::string description;
};

// Positions and descriptions are those of Python's json.loads for the same text.
TEST(ParseJson, SyntaxErrorsCarryPythonPositionAndDescription) {
    // Whitespace is skipped before a position is taken: in {"a":1 "b":2} the missing comma is
    // reported at column 8, the quote that opens "b", not at the blank in column 7. At the end of
    // the text the column is one past the last character, so three blanks give column 4. An
    // unterminated string is the exception and points back to its opening quote.
    const std::vector<SyntaxCase> cases = {
        {"", 1, 1, "Expecting value"},
        {"   ", 1, 4, "Expecting value"},
        {"{", 1, 2, "Expecting property name enclosed in double quotes"},
        {"{\"a\"", 1, 5, "Expecting ':' delimiter"},
        {"{\"a\":", 1, 6, "Expecting value"},
        {"{\"a\":1", 1, 7, "Expecting ',' delimiter"},
        {"{\"a\":1,", 1, 8, "Expecting property name enclosed in double quotes"},
        {"{\"a\":1 \"b\":2}", 1, 8, "Expecting ',' delimiter"},
        {"[1,]", 1, 4, "Expecting value"},
        {"{\"a\":1,}", 1, 8, "Expecting property name enclosed in double quotes"},
        {"\"abc", 1, 1, "Unterminated string starting at"},
        {"\"abc\\", 1, 1, "Unterminated string starting at"},
        {"\"a\\x\"", 1, 3, "Invalid \\escape"},
        {"\"a\\u12\"", 1, 4, "Invalid \\uXXXX escape"},
        {"\"\\u2028", 1, 3, "Invalid \\uXXXX escape"},
        {"\"a\nb\"", 1, 3, "Invalid control character at"},
        {"{\"a\":1}x", 1, 8, "Extra data"},
        {"tru", 1, 1, "Expecting value"},
        {"[1 2]", 1, 4, "Expecting ',' delimiter"},
        {"-", 1, 1, "Expecting value"},
        {"01", 1, 2, "Extra data"},
        {"{\"a\" 1}", 1, 6, "Expecting ':' delimiter"},
        {"{1:2}", 1, 2, "Expecting property name enclosed in double quotes"},
        {"]", 1, 1, "Expecting value"},
        {"\xef\xbb\xbf{}", 1, 1, "Unexpected UTF-8 BOM (decode using utf-8-sig)"},
        {"{\n \"a\": 1,\n    x\n}", 3, 5, "Expecting property name enclosed in double quotes"},
        // Columns count characters, not bytes.
        {"{\n  \"name\": \"Gr\xc3\xbc\xc3\x9f"
         "e\",  \"x\": ]\n}",
         2, 26, "Expecting value"},
        {"[\n  \"\xc3\xa9\\q\"]", 2, 5, "Invalid \\escape"},
        {"{\"a\": [1, 2}", 1, 12, "Expecting ',' delimiter"},
        {"{\"a\": {\"b\": 1}", 1, 15, "Expecting ',' delimiter"},
    };
    for (const auto& c : cases) {
        try {
            parse_json(c.text);
            // Reached when parse_json returns, so a text that is wrongly accepted fails the test
            // instead of passing unnoticed.
            ADD_FAILURE() << "parsed: " << c.text;
        } catch (const JsonSyntaxError& e) {
            EXPECT_EQ(e.line, c.line) << c.text;
            // In the row with the name Grüße the bad bracket is character 26 of its line but byte
            // 28, since ü and ß take two bytes each.
            EXPECT_EQ(e.column, c.column) << c.text;
            EXPECT_EQ(e.description, c.description) << c.text;
        }
    }
}

TEST(ParseJson, KeepsKeyOrderAndPythonNumberKinds) {
    // big is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one. 2.0 and 1e2 are
    // whole numbers, yet the point or the exponent makes them floats, as in Python.
    Json j = parse_json(R"({"z": 1, "a": 2.0, "m": -3, "big": 18446744073709551615, "f": 1e2})");
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m", "big", "f"}));
    EXPECT_TRUE(j["z"].is_number_integer());
    EXPECT_TRUE(j["a"].is_number_float());
    EXPECT_EQ(j["m"].get<int>(), -3);
    EXPECT_EQ(j["big"].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_TRUE(j["f"].is_number_float());
    // The escapes d83d and de00 are a surrogate pair and must join into one character of four
    // UTF-8 bytes, not two of three bytes.
    EXPECT_EQ(parse_json("\"\\u00e9\\ud83d\\ude00\"").get<std::string>(), "\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(ParseJson, BrokenInputNeverCrashes) {
    const std::string doc =
        R"({"a": [1, 2.5, {"b": "x\"y\\"}], "c": {"d": null, "e": true}, "f": "Gr\u00fc\u00dfe"})";
    // The outer object closes with the last byte of doc, so every shorter prefix, the empty one
    // included, is incomplete and must throw.
    for (std::size_t n = 0; n < doc.size(); ++n)
        EXPECT_THROW(parse_json(doc.substr(0, n)), JsonSyntaxError) << n;
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text = doc;
        // Up to three bytes change per round, as the same place can be hit twice. A changed text
        // may still be valid JSON, so both a result and a syntax error are fine; another exception
        // or a crash is not.
        for (int k = 0; k < 3; ++k) text[rng() % text.size()] = static_cast<char>(rng() % 256);
        try {
            parse_json(text);
        } catch (const JsonSyntaxError&) {
        }
    }
    // Nesting this deep must end in the ordinary syntax error and not use up the stack.
    EXPECT_THROW(parse_json(std::string(100000, '[')), JsonSyntaxError);
}

struct DumpCase {
    std::string text;
    std::string indent2, indent1, line_ascii, line_raw;
};

// Each expected text is Python's json.dumps of json.loads(text): indent=2, indent=1, one line,
// one line with ensure_ascii=False.
TEST(DumpJson, MatchesPythonJsonDumps) {
    // Several rows do not come back as they went in. -0 is an integer and loses its sign, while
    // -0.0 keeps it; 1e400 is too large for a double and becomes Infinity; an escaped slash is
    // written plain. A repeated key keeps its first place but takes the last value, so dup 1, b 2,
    // dup 3 gives dup 3, b 2. Byte 7f is escaped in the ASCII form and raw in the other, and a
    // lone surrogate survives in both.
    const std::vector<DumpCase> cases = {
        {"{}", "{}", "{}", "{}", "{}"},
        {"[]", "[]", "[]", "[]", "[]"},
        {"{\"a\": {}, \"b\": []}", "{\n  \"a\": {},\n  \"b\": []\n}", "{\n \"a\": {},\n \"b\": []\n}",
         "{\"a\": {}, \"b\": []}", "{\"a\": {}, \"b\": []}"},
        {"{\"z\": 1, \"a\": [1, 2.5, -0.0, 1e16, 5.0, 1E-5, 123456789012345678, true, false, null]}",
         "{\n  \"z\": 1,\n  \"a\": [\n    1,\n    2.5,\n    -0.0,\n    1e+16,\n    5.0,\n    1e-05,\n    "
         "123456789012345678,\n    true,\n    false,\n    null\n  ]\n}",
         "{\n \"z\": 1,\n \"a\": [\n  1,\n  2.5,\n  -0.0,\n  1e+16,\n  5.0,\n  1e-05,\n  "
         "123456789012345678,\n  "
         "true,\n  false,\n  null\n ]\n}",
         "{\"z\": 1, \"a\": [1, 2.5, -0.0, 1e+16, 5.0, 1e-05, 123456789012345678, true, false, null]}",
         "{\"z\": 1, \"a\": [1, 2.5, -0.0, 1e+16, 5.0, 1e-05, 123456789012345678, true, false, null]}"},
        {"{\"name\": \"Gr\xc3\xbc\xc3\x9f"
         "e \xf0\x9f\x98\x80\", \"ctl\": \"tab\\t nl\\n \\u0001 \\u007f \\\"q\\\" \\\\ \\/ \\b\\f\\r\", "
         "\"nested\": "
         "{\"list\": [{\"x\": 0.1}, [], {}]}}",
         "{\n  \"name\": \"Gr\\u00fc\\u00dfe \\ud83d\\ude00\",\n  \"ctl\": \"tab\\t nl\\n \\u0001 \\u007f "
         "\\\"q\\\" \\\\ / \\b\\f\\r\",\n  \"nested\": {\n    \"list\": [\n      {\n        \"x\": 0.1\n     "
         " "
         "},\n      [],\n      {}\n    ]\n  }\n}",
         "{\n \"name\": \"Gr\\u00fc\\u00dfe \\ud83d\\ude00\",\n \"ctl\": \"tab\\t nl\\n \\u0001 \\u007f "
         "\\\"q\\\" "
         "\\\\ / \\b\\f\\r\",\n \"nested\": {\n  \"list\": [\n   {\n    \"x\": 0.1\n   },\n   [],\n   {}\n  "
         "]\n "
         "}\n}",
         "{\"name\": \"Gr\\u00fc\\u00dfe \\ud83d\\ude00\", \"ctl\": \"tab\\t nl\\n \\u0001 \\u007f \\\"q\\\" "
         "\\\\ / "
         "\\b\\f\\r\", \"nested\": {\"list\": [{\"x\": 0.1}, [], {}]}}",
         "{\"name\": \"Gr\xc3\xbc\xc3\x9f"
         "e \xf0\x9f\x98\x80\", \"ctl\": \"tab\\t nl\\n \\u0001 \x7f \\\"q\\\" \\\\ / \\b\\f\\r\", "
         "\"nested\": "
         "{\"list\": [{\"x\": 0.1}, [], {}]}}"},
        {"[NaN, Infinity, -Infinity]", "[\n  NaN,\n  Infinity,\n  -Infinity\n]",
         "[\n NaN,\n Infinity,\n -Infinity\n]", "[NaN, Infinity, -Infinity]", "[NaN, Infinity, -Infinity]"},
        {"\"\\ud83d\\ude00 lone \\ud800\"", "\"\\ud83d\\ude00 lone \\ud800\"",
         "\"\\ud83d\\ude00 lone \\ud800\"", "\"\\ud83d\\ude00 lone \\ud800\"",
         "\"\xf0\x9f\x98\x80 lone \xed\xa0\x80\""},
        {"12345678901234567890", "12345678901234567890", "12345678901234567890", "12345678901234567890",
         "12345678901234567890"},
        {"-0", "0", "0", "0", "0"},
        {"1.0", "1.0", "1.0", "1.0", "1.0"},
        {"1e400", "Infinity", "Infinity", "Infinity", "Infinity"},
        {"{\"dup\": 1, \"b\": 2, \"dup\": 3}", "{\n  \"dup\": 3,\n  \"b\": 2\n}",
         "{\n \"dup\": 3,\n \"b\": 2\n}", "{\"dup\": 3, \"b\": 2}", "{\"dup\": 3, \"b\": 2}"},
        {"[[[]], [{\"a\": [1]}]]",
         "[\n  [\n    []\n  ],\n  [\n    {\n      \"a\": [\n        1\n      ]\n    }\n  ]\n]",
         "[\n [\n  []\n ],\n [\n  {\n   \"a\": [\n    1\n   ]\n  }\n ]\n]", "[[[]], [{\"a\": [1]}]]",
         "[[[]], [{\"a\": [1]}]]"},
    };
    for (const auto& c : cases) {
        Json j = parse_json(c.text);
        EXPECT_EQ(dump_indented(j, 2), c.indent2) << c.text;
        EXPECT_EQ(dump_indented(j, 1), c.indent1) << c.text;
        EXPECT_EQ(dump_line(j), c.line_ascii) << c.text;
        EXPECT_EQ(dump_line(j, false), c.line_raw) << c.text;
    }
}

TEST(DumpJson, ValuesBuiltInCode) {
    // Members are written in the order they were added, x, y, n, s, which is not alphabetical.
    Json j = Json::object();
    j["x"] = 5.0;
    // The sum is not exactly 0.3, and the output needs all 17 digits to read back as the same
    // double.
    j["y"] = 0.1 + 0.2;
    j["n"] = 80;
    j["s"] = "caf\xc3\xa9";
    EXPECT_EQ(dump_line(j), R"({"x": 5.0, "y": 0.30000000000000004, "n": 80, "s": "caf\u00e9"})");
    // Bytes that are not UTF-8 become the replacement character rather than broken output.
    EXPECT_EQ(dump_line(Json("a\xff")), "\"a\\ufffd\"");
    // Without escaping, the same replacement character appears as its three UTF-8 bytes.
    EXPECT_EQ(dump_line(Json("a\xff"), false), "\"a\xef\xbf\xbd\"");
}

// json.dumps(obj, separators=(",", ":")) of the parsed text.
TEST(DumpJson, CompactMatchesPythonSeparators) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{}", "{}"},
        {"[[], {}]", "[[],{}]"},
        {"{\"a\": \"\u00e9\", \"b\": [1, 2.0, -95.5]}", "{\"a\":\"\\u00e9\",\"b\":[1,2.0,-95.5]}"},
        {"{\"z\": [1e16, 1E-5, -0.0, 700, 700.0, true, false, null], \"s\": \"a, b: c\\n\"}",
         "{\"z\":[1e+16,1e-05,-0.0,700,700.0,true,false,null],\"s\":\"a, b: c\\n\"}"},
        {"\"\xf0\x9f\x98\x80\"", "\"\\ud83d\\ude00\""},
    };
    for (const auto& [text, compact] : cases) EXPECT_EQ(dump_compact(parse_json(text)), compact) << text;
    Json ops = Json::array();
    // The inner array is added as one element, hence the double brackets in the expected text.
    ops.push_back(Json::array({"wall", 56, 294, -8, 72, 1009, -8, "checker", 2, "purple_wool"}));
    EXPECT_EQ(dump_compact(ops), R"([["wall",56,294,-8,72,1009,-8,"checker",2,"purple_wool"]])");
}

TEST(TextHelpers, NewlinesAndBom) {
    // A CR LF pair becomes one newline, not two, and a CR alone becomes one as well, even as the
    // last character.
    EXPECT_EQ(normalize_newlines("a\r\nb\rc\n\r\n\r"), "a\nb\nc\n\n\n");
    EXPECT_EQ(strip_bom("\xef\xbb\xbf{}"), "{}");
    // A BOM is removed at the start alone; the same bytes further on are content.
    EXPECT_EQ(strip_bom("{}\xef\xbb\xbf"), "{}\xef\xbb\xbf");
    EXPECT_FALSE(utf8_error("plain \xc3\xa9 \xf0\x9f\x98\x80"));
    // The position counts bytes from 0 and names where the faulty sequence begins: in x e2 82 it
    // is 1, although the text breaks off later. A second byte that would form a surrogate (ed a0)
    // or a character above 10FFFF (f4 90) counts as an invalid continuation, whereas c0 cannot
    // start a sequence at all.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"ab\xff", "'utf-8' codec can't decode byte 0xff in position 2: invalid start byte"},
        {"\xc3(", "'utf-8' codec can't decode byte 0xc3 in position 0: invalid continuation byte"},
        {"x\xe2\x82", "'utf-8' codec can't decode byte 0xe2 in position 1: unexpected end of data"},
        {"\xed\xa0\x80", "'utf-8' codec can't decode byte 0xed in position 0: invalid continuation byte"},
        {"\xc0\xaf", "'utf-8' codec can't decode byte 0xc0 in position 0: invalid start byte"},
        {"\xf4\x90\x80\x80", "'utf-8' codec can't decode byte 0xf4 in position 0: invalid continuation byte"},
    };
    // Bytes wrongly taken as valid give an empty optional, which turns into "" here and fails
    // against the message.
    for (const auto& [bytes, msg] : bad) EXPECT_EQ(utf8_error(bytes).value_or(""), msg);
}

TEST(ToPy, ConfigValuesPrintAsPython) {
    Json j =
        parse_json(R"({"item": "Stone", "n": [1, 2.0, true, null], "e": {}, "big": 18446744073709551615})");
    // An integer above the signed 64-bit range turns into a float on the way to py::Value, so big
    // prints rounded here, although parse_json itself keeps all its digits.
    EXPECT_EQ(py::repr(to_py(j)),
              "{'item': 'Stone', 'n': [1, 2.0, True, None], 'e': {}, 'big': 1.8446744073709552e+19}");
    EXPECT_EQ(py::format("Invalid item id %r", {to_py(j["item"])}), "Invalid item id 'Stone'");
}

class ReadText : public testing::RootTest {};

TEST_F(ReadText, BomNewlinesAndBadFiles) {
    const auto p = root() / "config.json";
    // The text mixes CR LF with a lone CR to show that both become a newline. The flag passed to
    // read_text decides about the BOM alone; newlines are normalized either way.
    testing::write_file(p, "\xef\xbb\xbf{\r\n  \"a\": 1\r}\r\n");
    EXPECT_EQ(read_text(p, true), "{\n  \"a\": 1\n}\n");
    EXPECT_EQ(read_text(p, false), "\xef\xbb\xbf{\n  \"a\": 1\n}\n");
    // The BOM has to go before parsing, because parse_json reports a leading one as a syntax
    // error.
    EXPECT_EQ(parse_json(read_text(p, true))["a"], 1);
    // An empty file reads as an empty text; it is parse_json that rejects it, with "Expecting
    // value".
    testing::write_file(p, "");
    EXPECT_EQ(read_text(p, true), "");
    testing::write_file(p, "{\"a\": \"\xff\"}");
    // runtime_error is also a base of filesystem_error, so a caller that catches it handles bad
    // bytes as well as the missing file and the folder below.
    EXPECT_THROW(read_text(p, true), std::runtime_error);
    EXPECT_THROW(read_text(root() / "missing.json"), std::filesystem::filesystem_error);
    // EXPECT_THROW checks the type alone, so the call is repeated to look at the error code, by
    // which a caller can tell a missing file from other failures.
    try {
        read_text(root() / "missing.json");
    } catch (const std::filesystem::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
    std::filesystem::create_directory(root() / "dir.json");
    EXPECT_THROW(read_text(root() / "dir.json"), std::filesystem::filesystem_error);
}

// A reader takes only a regular file of at most its cap (16 MB by default): a FIFO, a device or a
// file over the cap is refused at once with a text naming the file, never read until memory runs
// out or waited on for good.
TEST_F(ReadText, RefusesWhatIsNoRegularFileOrTooLarge) {
    namespace fs = std::filesystem;
    const auto p = root() / "state.json";
    const std::uintmax_t mb = 1048576;
    // The rows share the one path p, and make puts a different kind of thing there. The lambdas
    // capture p and mb by reference, so they must run while this test's locals exist.
    const struct {
        const char* what;
        std::function<void()> make;
        std::string error;  // empty: read
    } rows[] = {
        {"a folder", [&] { fs::create_directory(p); }, p.string() + " is a folder, not a file."},
        {"a FIFO", [&] { testing::make_fifo(p); }, p.string() + " is a pipe, not a file."},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", p); },
         p.string() + " is a device, not a file."},
        {"one byte over 16 MB", [&] { testing::make_sparse(p, 16 * mb + 1); },
         p.string() + " is larger than 16 MB."},
        {"16 MB exactly", [&] { testing::make_sparse(p, 16 * mb); }, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The name must be free before the next make. For the symlink this removes the link and
        // leaves /dev/zero alone; in the first round nothing exists yet, which is no error.
        fs::remove_all(p);
        row.make();
        // Assigned inside the lambda once read_text returns, so it stays 0 when the file is
        // refused.
        std::size_t size = 0;
        EXPECT_EQ(testing::refusal_in_time([&] { size = read_text(p).size(); }, p), row.error);
        // The accepted row must deliver all 16,777,216 bytes; one byte more was refused in the row
        // before it, so the cap itself is still allowed.
        EXPECT_EQ(size, row.error.empty() ? 16 * mb : 0);
    }
}

}  // namespace
}  // namespace ostrel
