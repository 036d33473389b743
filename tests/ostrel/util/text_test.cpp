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

}  // namespace
}  // namespace ostrel
