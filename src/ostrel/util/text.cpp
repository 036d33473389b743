/*
 * Works on UTF-8 text by code point: strips, changes case, splits into lines, cuts and repairs.
 * utf8_next is the common step; it decodes one character, moves the caller's offset and reports a
 * bad byte as -1, so malformed text is walked one byte at a time. The strip, case and line
 * functions copy such bytes unchanged, while decode_utf8_replacing checks the bytes itself and
 * puts U+FFFD in their place. Categories and one-to-one case mappings come from utf8proc; mappings
 * to several characters and the final sigma are handled here.
 */
#include "ostrel/util/text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace ostrel {

// Needs i < s.size(). It moves i by at least one byte even on bad input, which is what ends the
// callers' loops. For the bytes C3 A9 it returns 0xE9 and moves i by 2; for a C3 with nothing
// after it, it returns -1 and moves i by 1.
std::int32_t utf8_next(std::string_view s, std::size_t& i) {
    utf8proc_int32_t cp = -1;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()) + i,
                                    static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0 || cp < 0) {
        ++i;
        return -1;
    }
    i += static_cast<std::size_t>(n);
    return cp;
}

void utf8_append(std::string& out, std::int32_t cp) {
    // A caller that wants to keep a bad byte must copy it from the source text, since a -1 passed
    // here turns into U+FFFD.
    if (cp < 0) cp = 0xFFFD;
    utf8proc_uint8_t buf[4];
    const auto n = utf8proc_encode_char(cp, buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::vector<Utf8Char> utf8_chars(std::string_view s) {
    std::vector<Utf8Char> out;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        const std::int32_t cp = utf8_next(s, i);
        // The ranges [at, i) follow each other without gaps, so the exact bytes of an entry, also
        // of a bad one with cp -1, can be copied from `s`.
        out.push_back({cp, at, i});
    }
    return out;
}

// A bad byte's -1 falls in none of the ranges and so is not blank. The zero-width space U+200B
// lies just outside them and is not blank either.
bool py_isspace(std::int32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool py_isword(std::int32_t c) {
    if (c == '_') return true;
    if (c < 0 || c > 0x10FFFF) return false;
    // Letters and numbers of any script count, but combining marks do not: in "e" followed by
    // U+0301 the accent is no word character.
    switch (utf8proc_category(c)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
    }
}

// One forward pass finds both ends, as UTF-8 is awkward to decode backwards. `begin` is set once,
// at the first character that is not blank, and `end` moves behind each such character, so inner
// blanks stay: " a b " gives begin 1, end 4 and "a b". Text of blanks alone leaves `begin` unset
// and gives an empty string.
std::string py_strip(std::string_view s) {
    std::size_t begin = std::string_view::npos;
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        if (py_isspace(utf8_next(s, i))) continue;
        if (begin == std::string_view::npos) begin = at;
        end = i;
    }
    if (begin == std::string_view::npos) return {};
    return std::string(s.substr(begin, end - begin));
}

namespace {

bool is_cased(std::int32_t c) {
    if (c < 0) return false;
    const auto cat = utf8proc_category(c);
    // The two mapping tests catch characters that have case without being letters by category,
    // such as the circled letter U+24B6.
    return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT ||
           utf8proc_tolower(c) != c || utf8proc_toupper(c) != c;
}

bool is_case_ignorable(std::int32_t c) {
    if (c < 0) return false;
    // Single characters that count whatever their category is. The apostrophe 0x27 and the full
    // stop 0x2E, for instance, are punctuation, which the category test below does not take.
    switch (c) {
        case 0x27:
        case 0x2E:
        case 0x3A:
        case 0x5E:
        case 0x60:
        case 0xA8:
        case 0xAD:
        case 0xAF:
        case 0xB4:
        case 0xB7:
        case 0xB8:
        case 0x2018:
        case 0x2019:
        case 0x2024:
        case 0x2027:
        case 0xFE13:
        case 0xFE52:
        case 0xFE55:
        case 0xFF07:
        case 0xFF0E:
        case 0xFF1A:
            return true;
        default:
            break;
    }
    const auto cat = utf8proc_category(c);
    return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME || cat == UTF8PROC_CATEGORY_CF ||
           cat == UTF8PROC_CATEGORY_LM || cat == UTF8PROC_CATEGORY_SK;
}

// Final sigma: a cased letter before it and none after it, case-ignorable characters skipped.
bool final_sigma(const std::vector<Utf8Char>& cps, std::size_t at) {
    std::size_t j = at;
    bool before = false;
    while (j > 0) {
        --j;
        // Skipping these lets a sigma count as final in a word with an apostrophe or accent next
        // to it.
        if (is_case_ignorable(cps[j].cp)) continue;
        before = is_cased(cps[j].cp);
        break;
    }
    // A sigma with no cased letter before it, such as one standing alone, takes the ordinary small
    // form.
    if (!before) return false;
    for (std::size_t k = at + 1; k < cps.size(); ++k) {
        if (is_case_ignorable(cps[k].cp)) continue;
        // The first character that is not skipped decides. A bad byte is neither ignorable nor
        // cased, so it ends the word just as a space does.
        return !is_cased(cps[k].cp);
    }
    return true;
}

}  // namespace

std::string py_lower(std::string_view s) {
    // The whole text is decoded first because final_sigma looks at characters on both sides.
    const std::vector<Utf8Char> cps = utf8_chars(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const std::int32_t c = cps[i].cp;
        if (c < 0) {
            out.append(s.substr(cps[i].begin, cps[i].end - cps[i].begin));
        } else if (c == 0x130) {
            // U+0130 becomes two characters, "i" and the combining dot U+0307, which
            // utf8proc_tolower cannot return as it gives one code point.
            utf8_append(out, 0x69);
            utf8_append(out, 0x307);
        } else if (c == 0x3A3) {
            // 0x3C2 is the small sigma used at the end of a word, 0x3C3 the one used elsewhere:
            // "ΟΔΟΣ" becomes "οδος".
            utf8_append(out, final_sigma(cps, i) ? 0x3C2 : 0x3C3);
        } else {
            utf8_append(out, utf8proc_tolower(c));
        }
    }
    return out;
}

namespace {

// Unicode's unconditional upper-case mappings to more than one character (SpecialCasing.txt, as
// Python's str.upper applies them), by code point; unused places are 0.
struct MultiUpper {
    // The key that MULTI_UPPER is sorted by.
    std::int32_t cp;
    std::int32_t to[3];
};
// Must stay sorted by cp, since py_upper finds entries by binary search. An entry out of order
// could be missed, and its character would then silently get the one-to-one mapping.
constexpr MultiUpper MULTI_UPPER[] = {
    {0x00DF, {0x0053, 0x0053, 0x0000}}, {0x0149, {0x02BC, 0x004E, 0x0000}},
    {0x01F0, {0x004A, 0x030C, 0x0000}}, {0x0390, {0x0399, 0x0308, 0x0301}},
    {0x03B0, {0x03A5, 0x0308, 0x0301}}, {0x0587, {0x0535, 0x0552, 0x0000}},
    {0x1E96, {0x0048, 0x0331, 0x0000}}, {0x1E97, {0x0054, 0x0308, 0x0000}},
    {0x1E98, {0x0057, 0x030A, 0x0000}}, {0x1E99, {0x0059, 0x030A, 0x0000}},
    {0x1E9A, {0x0041, 0x02BE, 0x0000}}, {0x1F50, {0x03A5, 0x0313, 0x0000}},
    {0x1F52, {0x03A5, 0x0313, 0x0300}}, {0x1F54, {0x03A5, 0x0313, 0x0301}},
    {0x1F56, {0x03A5, 0x0313, 0x0342}}, {0x1F80, {0x1F08, 0x0399, 0x0000}},
    {0x1F81, {0x1F09, 0x0399, 0x0000}}, {0x1F82, {0x1F0A, 0x0399, 0x0000}},
    {0x1F83, {0x1F0B, 0x0399, 0x0000}}, {0x1F84, {0x1F0C, 0x0399, 0x0000}},
    {0x1F85, {0x1F0D, 0x0399, 0x0000}}, {0x1F86, {0x1F0E, 0x0399, 0x0000}},
    {0x1F87, {0x1F0F, 0x0399, 0x0000}}, {0x1F88, {0x1F08, 0x0399, 0x0000}},
    {0x1F89, {0x1F09, 0x0399, 0x0000}}, {0x1F8A, {0x1F0A, 0x0399, 0x0000}},
    {0x1F8B, {0x1F0B, 0x0399, 0x0000}}, {0x1F8C, {0x1F0C, 0x0399, 0x0000}},
    {0x1F8D, {0x1F0D, 0x0399, 0x0000}}, {0x1F8E, {0x1F0E, 0x0399, 0x0000}},
    {0x1F8F, {0x1F0F, 0x0399, 0x0000}}, {0x1F90, {0x1F28, 0x0399, 0x0000}},
    {0x1F91, {0x1F29, 0x0399, 0x0000}}, {0x1F92, {0x1F2A, 0x0399, 0x0000}},
    {0x1F93, {0x1F2B, 0x0399, 0x0000}}, {0x1F94, {0x1F2C, 0x0399, 0x0000}},
    {0x1F95, {0x1F2D, 0x0399, 0x0000}}, {0x1F96, {0x1F2E, 0x0399, 0x0000}},
    {0x1F97, {0x1F2F, 0x0399, 0x0000}}, {0x1F98, {0x1F28, 0x0399, 0x0000}},
    {0x1F99, {0x1F29, 0x0399, 0x0000}}, {0x1F9A, {0x1F2A, 0x0399, 0x0000}},
    {0x1F9B, {0x1F2B, 0x0399, 0x0000}}, {0x1F9C, {0x1F2C, 0x0399, 0x0000}},
    {0x1F9D, {0x1F2D, 0x0399, 0x0000}}, {0x1F9E, {0x1F2E, 0x0399, 0x0000}},
    {0x1F9F, {0x1F2F, 0x0399, 0x0000}}, {0x1FA0, {0x1F68, 0x0399, 0x0000}},
    {0x1FA1, {0x1F69, 0x0399, 0x0000}}, {0x1FA2, {0x1F6A, 0x0399, 0x0000}},
    {0x1FA3, {0x1F6B, 0x0399, 0x0000}}, {0x1FA4, {0x1F6C, 0x0399, 0x0000}},
    {0x1FA5, {0x1F6D, 0x0399, 0x0000}}, {0x1FA6, {0x1F6E, 0x0399, 0x0000}},
    {0x1FA7, {0x1F6F, 0x0399, 0x0000}}, {0x1FA8, {0x1F68, 0x0399, 0x0000}},
    {0x1FA9, {0x1F69, 0x0399, 0x0000}}, {0x1FAA, {0x1F6A, 0x0399, 0x0000}},
    {0x1FAB, {0x1F6B, 0x0399, 0x0000}}, {0x1FAC, {0x1F6C, 0x0399, 0x0000}},
    {0x1FAD, {0x1F6D, 0x0399, 0x0000}}, {0x1FAE, {0x1F6E, 0x0399, 0x0000}},
    {0x1FAF, {0x1F6F, 0x0399, 0x0000}}, {0x1FB2, {0x1FBA, 0x0399, 0x0000}},
    {0x1FB3, {0x0391, 0x0399, 0x0000}}, {0x1FB4, {0x0386, 0x0399, 0x0000}},
    {0x1FB6, {0x0391, 0x0342, 0x0000}}, {0x1FB7, {0x0391, 0x0342, 0x0399}},
    {0x1FBC, {0x0391, 0x0399, 0x0000}}, {0x1FC2, {0x1FCA, 0x0399, 0x0000}},
    {0x1FC3, {0x0397, 0x0399, 0x0000}}, {0x1FC4, {0x0389, 0x0399, 0x0000}},
    {0x1FC6, {0x0397, 0x0342, 0x0000}}, {0x1FC7, {0x0397, 0x0342, 0x0399}},
    {0x1FCC, {0x0397, 0x0399, 0x0000}}, {0x1FD2, {0x0399, 0x0308, 0x0300}},
    {0x1FD3, {0x0399, 0x0308, 0x0301}}, {0x1FD6, {0x0399, 0x0342, 0x0000}},
    {0x1FD7, {0x0399, 0x0308, 0x0342}}, {0x1FE2, {0x03A5, 0x0308, 0x0300}},
    {0x1FE3, {0x03A5, 0x0308, 0x0301}}, {0x1FE4, {0x03A1, 0x0313, 0x0000}},
    {0x1FE6, {0x03A5, 0x0342, 0x0000}}, {0x1FE7, {0x03A5, 0x0308, 0x0342}},
    {0x1FF2, {0x1FFA, 0x0399, 0x0000}}, {0x1FF3, {0x03A9, 0x0399, 0x0000}},
    {0x1FF4, {0x038F, 0x0399, 0x0000}}, {0x1FF6, {0x03A9, 0x0342, 0x0000}},
    {0x1FF7, {0x03A9, 0x0342, 0x0399}}, {0x1FFC, {0x03A9, 0x0399, 0x0000}},
    {0xFB00, {0x0046, 0x0046, 0x0000}}, {0xFB01, {0x0046, 0x0049, 0x0000}},
    {0xFB02, {0x0046, 0x004C, 0x0000}}, {0xFB03, {0x0046, 0x0046, 0x0049}},
    {0xFB04, {0x0046, 0x0046, 0x004C}}, {0xFB05, {0x0053, 0x0054, 0x0000}},
    {0xFB06, {0x0053, 0x0054, 0x0000}}, {0xFB13, {0x0544, 0x0546, 0x0000}},
    {0xFB14, {0x0544, 0x0535, 0x0000}}, {0xFB15, {0x0544, 0x053B, 0x0000}},
    {0xFB16, {0x054E, 0x0546, 0x0000}}, {0xFB17, {0x0544, 0x053D, 0x0000}},
};

}  // namespace

std::string py_upper(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t begin = i;
        const std::int32_t c = utf8_next(s, i);
        if (c < 0) {
            out.append(s.substr(begin, i - begin));
            continue;
        }
        // lower_bound gives the first entry not below c, which may belong to a higher code point
        // or be the end, so both are checked before the entry is used.
        const auto* it = std::lower_bound(std::begin(MULTI_UPPER), std::end(MULTI_UPPER), c,
                                          [](const MultiUpper& m, std::int32_t cp) { return m.cp < cp; });
        if (it != std::end(MULTI_UPPER) && it->cp == c) {
            for (const std::int32_t to : it->to) {
                // Zeros only fill up the row and must not be written as NUL characters. U+00DF
                // writes two characters, so "straße" becomes "STRASSE"; U+FB03 writes three.
                if (to != 0) utf8_append(out, to);
            }
        } else {
            utf8_append(out, utf8proc_toupper(c));
        }
    }
    return out;
}

std::string title_letters(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Whether the character just handled was a letter; this alone picks upper or lower case for
    // the next one.
    bool after_letter = false;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t begin = i;
        const std::int32_t c = utf8_next(s, i);
        if (c < 0) {
            out.append(s.substr(begin, i - begin));
            // A bad byte parts words, so a letter after it is raised.
            after_letter = false;
            continue;
        }
        const auto cat = utf8proc_category(c);
        const bool letter = cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL ||
                            cat == UTF8PROC_CATEGORY_LT || cat == UTF8PROC_CATEGORY_LM ||
                            cat == UTF8PROC_CATEGORY_LO;
        if (!letter) {
            out.append(s.substr(begin, i - begin));
        } else {
            // Maps one character to one, without the table py_upper uses. Whatever is no letter
            // starts a new word, also an apostrophe, a digit or a combining mark: "it's 3d"
            // becomes "It'S 3D".
            utf8_append(out, after_letter ? utf8proc_tolower(c) : utf8proc_toupper(c));
        }
        after_letter = letter;
    }
    return out;
}

std::string decode_utf8_replacing(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char b = byte(i);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        std::size_t len = 0;
        // The range allowed for the second byte. The four exceptions below shut out overlong forms
        // (E0, F0), surrogates (ED) and values above U+10FFFF (F4); later bytes always use 80 to
        // BF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        std::size_t k = i + 1;
        // len is still 0 for a byte that can start no sequence: a stray continuation byte, C0, C1,
        // or F5 and above.
        bool ok = len != 0;
        if (ok) {
            if (k < s.size() && byte(k) >= lo && byte(k) <= hi) {
                ++k;
                while (k < i + len && k < s.size() && byte(k) >= 0x80 && byte(k) <= 0xBF) ++k;
                // False when the sequence breaks off, at a wrong byte or at the end of the text; k
                // then stands behind the bytes that did fit.
                ok = k == i + len;
            } else {
                ok = false;
            }
        }
        if (ok) {
            out.append(s.substr(i, len));
        } else {
            // U+FFFD in UTF-8, once for the whole part that fitted: E2 82 41 gives one mark and
            // "A". In ED A0 80 the second byte is out of range at once, so each of the three bytes
            // gets its own mark.
            out += "\xEF\xBF\xBD";
        }
        // Resumes at the first byte that did not fit, so a good character after a broken one is
        // not lost. k is at least i + 1, so the loop always moves on.
        i = k;
    }
    return out;
}

std::vector<std::string> split_lines(std::string_view s) {
    std::vector<std::string> lines;
    std::string cur;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t at = i;
        auto cp = utf8_next(s, i);
        bool boundary = cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || (cp >= 0x1C && cp <= 0x1E) ||
                        cp == 0x85 || cp == 0x2028 || cp == 0x2029;
        if (!boundary) {
            cur.append(s.substr(at, i - at));
            continue;
        }
        // "\r\n" is one break; without this step it would add an empty line.
        if (cp == '\r' && i < s.size() && s[i] == '\n') ++i;
        lines.push_back(std::move(cur));
        // A moved-from string has no specified content, so it is emptied before the next line is
        // gathered.
        cur.clear();
    }
    // Only text after the last break makes a further line: "a\n" gives one line, "a\n\nb" gives
    // three with an empty one in the middle, and empty text gives none.
    if (!cur.empty()) lines.push_back(std::move(cur));
    return lines;
}

std::string hex_lower(const unsigned char* bytes, std::size_t n) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        // The high half goes first, and each byte gives two digits: 0x0A becomes "0a". The bytes
        // are unsigned, so the shift yields an index from 0 to 15.
        out.push_back(HEX[bytes[i] >> 4]);
        out.push_back(HEX[bytes[i] & 0x0F]);
    }
    return out;
}

// Counts code points, a bad byte as one, and never cuts inside a valid character: 2 of "aéb" is 3
// bytes. A count beyond the end gives the whole text. The result is a view into `s`.
std::string_view utf8_prefix(std::string_view s, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < count && i < s.size(); ++k) utf8_next(s, i);
    return s.substr(0, i);
}

bool all_digits(std::string_view s) {
    // The empty check is needed because all_of is true for an empty range. Length is not limited,
    // so a text that passes may still be too large for an integer type.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace ostrel
