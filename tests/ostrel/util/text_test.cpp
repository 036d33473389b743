// Unicode text as Python's str methods treat it.

#include "ostrel/util/text.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(TextTest, StripRemovesUnicodeWhiteSpaceOnly) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\n", ""},
        {"  Rose  ", "Rose"},
        {"\u00a0\u3000Rose\u2009\u0085", "Rose"},
        {"\x1c"
         "a b\x1f",
         "a b"},
        {"\u200bRose\u200b", "\u200bRose\u200b"},  // zero-width space is not white space
        {" \xff Rose", "\xff Rose"},               // a byte that is not UTF-8 is kept
    };
    for (const Case& c : cases) EXPECT_EQ(py_strip(c.in), c.out) << c.in;
}

TEST(TextTest, WordCharactersArePythonsBackslashW) {
    struct Case {
        std::int32_t cp;
        bool word;
    };
    const Case cases[] = {
        {'a', true},     {'Z', true},     {'7', true},     {'_', true},
        {0x00E9, true},  // é, a Latin letter
        {0x4E2D, true},  // a Han ideograph (Lo)
        {0x02B0, true},  // a modifier letter (Lm)
        {0x01C5, true},  // a title-case letter (Lt)
        {0x0663, true},  // an Arabic-Indic digit (Nd)
        {0x2163, true},  // Roman numeral four (Nl)
        {0x00B2, true},  // superscript two (No)
        {'-', false},    {'=', false},    {' ', false},    {0x00A0, false},  // no-break space
        {0x0301, false},  // a combining accent (Mn)
        {0x2013, false},  // en dash
        {0x1F600, false},  // an emoji (So)
        {-1, false},       // a byte that is not UTF-8
    };
    for (const Case& c : cases) EXPECT_EQ(py_isword(c.cp), c.word) << std::hex << c.cp;
}

TEST(TextTest, LowerIsFullUnicodeLowerCasing) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"ROSE", "rose"},
        {"\u00c9CLAIR", "\u00e9clair"},
        {"\u0130", "i\u0307"},                                       // I with dot: two characters
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},    // final sigma ends a word
        {"\u039f\u0394\u039f\u03a3'", "\u03bf\u03b4\u03bf\u03c2'"},  // ... past case-ignorable marks
        {"\u03a3\u039f", "\u03c3\u03bf"},                            // not at a word end
        {"\u03a3", "\u03c3"},                                        // alone
        {"A\u03a3B", "a\u03c3b"},
        {"A\xffZ", "a\xffz"},  // a byte that is not UTF-8 is kept
    };
    for (const Case& c : cases) EXPECT_EQ(py_lower(c.in), c.out) << c.in;
}

TEST(TextTest, UpperIsPythonsFullUpperCasing) {
    struct Case {
        const char* in;
        const char* out;  // as Python's str.upper gives it
    };
    const Case cases[] = {
        {"Stra\u00dfe ok", "STRASSE OK"},
        {"\ufb01", "FI"},       // ligature: two letters
        {"\u0131", "I"},        // dotless i
        {"\u017f", "S"},        // long s
        {"\u0149", "\u02bcN"},  // n preceded by apostrophe
        {"\u01c5", "\u01c4"},   // title-case digraph: its upper-case form
        {"\u01f0", "J\u030c"},  // j with caron: J and a combining caron
        {"\u1f40\u03b4\u03c5\u03c3\u03c3\u03b5\u03cd\u03c2",
         "\u1f48\u0394\u03a5\u03a3\u03a3\u0395\u038e\u03a3"},  // final sigma too
        {"rose 5_a", "ROSE 5_A"},
        {"a\xffz", "A\xffZ"},  // a byte that is not UTF-8 is kept
    };
    for (const Case& c : cases) EXPECT_EQ(py_upper(c.in), c.out) << c.in;
}

TEST(TextTest, ReplacingDecoderAndPythonLineBoundaries) {
    // Each maximal invalid sequence is one U+FFFD; valid text passes unchanged.
    EXPECT_EQ(decode_utf8_replacing("a\xFF\xFE"
                                    "b"),
              "a\uFFFD\uFFFDb");
    EXPECT_EQ(decode_utf8_replacing("\xE2\x82"), "\uFFFD");                  // cut-off sequence
    EXPECT_EQ(decode_utf8_replacing("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // a surrogate
    EXPECT_EQ(decode_utf8_replacing("Caf\u00e9 \U0001F339"), "Caf\u00e9 \U0001F339");

    EXPECT_EQ(split_lines("a\nb\r\nc\rd\x0B"
                          "e\x0C"
                          "f\x1C"
                          "g\u0085h\u2028i\u2029j\n"),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
    EXPECT_EQ(split_lines("\n\nx"), (std::vector<std::string>{"", "", "x"}));
    EXPECT_TRUE(split_lines("").empty());
}

TEST(TextTest, TitleCaseByLetterClasses) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"zombie villager", "Zombie Villager"},
        {"ZOMBIE villager", "Zombie Villager"},
        {"1st mob", "1St Mob"},                                    // a letter after a digit starts a word
        {"\u00e9CLAIR", "\u00c9clair"},                            // Latin-1 letters
        {"\u0434\u0416\u0443\u043a", "\u0414\u0436\u0443\u043a"},  // Cyrillic
        {"\U00010428\U00010400", "\U00010400\U00010428"},          // Deseret: letters beyond 16 bits
        {"a\xffz", "A\xffZ"},                                      // a byte that is not UTF-8 breaks the word
    };
    for (const Case& c : cases) EXPECT_EQ(title_letters(c.in), c.out) << c.in;
}

TEST(TextTest, WordCharactersAreLettersNumbersAndTheUnderscore) {
    const struct {
        std::int32_t cp;
        bool word;
    } rows[] = {
        {'a', true},    {'Z', true},    {'0', true},    {'_', true},    {0xE9, true},   // é
        {0x0418, true}, {0x66F4, true}, {0x0661, true}, {0x2167, true}, {0x00B2, true},  // И 更 ١ Ⅷ ²
        {0x02B0, true}, {'-', false},   {'.', false},   {' ', false},   {'+', false},
        {'/', false},   {':', false},   {0x00A0, false}, {0x0301, false}, {-1, false},   // NBSP, combining acute
    };
    for (const auto& row : rows) EXPECT_EQ(py_isword(row.cp), row.word) << row.cp;
}

}  // namespace
}  // namespace ostrel

TEST(HexLower, TwoLowerCaseDigitsPerByte) {
    const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(ostrel::hex_lower(bytes, sizeof bytes), "000fa5ff");
    EXPECT_EQ(ostrel::hex_lower(bytes, 0), "");
}

TEST(TextTest, DigitsAndPrefixesOfUtf8) {
    // A gift id or a typed count: ASCII digits only, never the empty text.
    const std::pair<std::string_view, bool> ids[] = {
        {"5655", true}, {"0", true}, {"", false}, {"12a", false}, {" 12", false}, {"-1", false},
        {"\u0661\u0662", false},  // Arabic-Indic digits are no id
    };
    for (const auto& [text, digits] : ids) EXPECT_EQ(ostrel::all_digits(text), digits) << text;
    // Cut by characters, never inside one.
    EXPECT_EQ(ostrel::utf8_prefix("h\xc3\xa9llo", 2), "h\xc3\xa9");
    EXPECT_EQ(ostrel::utf8_prefix("\xe6\x9b\xb4\xe6\x96\xb0", 1), "\xe6\x9b\xb4");
    EXPECT_EQ(ostrel::utf8_prefix("abc", 5), "abc");
    EXPECT_EQ(ostrel::utf8_prefix("abc", 0), "");
    EXPECT_EQ(ostrel::first_chars("\xff" "abc", 2), "\xff" "a");  // a byte that is not UTF-8 is one character
}
