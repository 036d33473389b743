#include "ostrel/util/text.hpp"

#include <utf8proc.h>

#include <vector>

namespace ostrel {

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
        out.push_back({cp, at, i});
    }
    return out;
}

bool py_isspace(std::int32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool py_isword(std::int32_t c) {
    if (c == '_') return true;
    if (c < 0) return false;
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
    return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT ||
           utf8proc_tolower(c) != c || utf8proc_toupper(c) != c;
}

bool is_case_ignorable(std::int32_t c) {
    if (c < 0) return false;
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
        if (is_case_ignorable(cps[j].cp)) continue;
        before = is_cased(cps[j].cp);
        break;
    }
    if (!before) return false;
    for (std::size_t k = at + 1; k < cps.size(); ++k) {
        if (is_case_ignorable(cps[k].cp)) continue;
        return !is_cased(cps[k].cp);
    }
    return true;
}

}  // namespace

std::string py_lower(std::string_view s) {
    const std::vector<Utf8Char> cps = utf8_chars(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const std::int32_t c = cps[i].cp;
        if (c < 0) {
            out.append(s.substr(cps[i].begin, cps[i].end - cps[i].begin));
        } else if (c == 0x130) {
            utf8_append(out, 0x69);
            utf8_append(out, 0x307);
        } else if (c == 0x3A3) {
            utf8_append(out, final_sigma(cps, i) ? 0x3C2 : 0x3C3);
        } else {
            utf8_append(out, utf8proc_tolower(c));
        }
    }
    return out;
}

std::string title_letters(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool after_letter = false;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t begin = i;
        const std::int32_t c = utf8_next(s, i);
        if (c < 0) {
            out.append(s.substr(begin, i - begin));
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
        bool ok = len != 0;
        if (ok) {
            if (k < s.size() && byte(k) >= lo && byte(k) <= hi) {
                ++k;
                while (k < i + len && k < s.size() && byte(k) >= 0x80 && byte(k) <= 0xBF) ++k;
                ok = k == i + len;
            } else {
                ok = false;
            }
        }
        if (ok) {
            out.append(s.substr(i, len));
        } else {
            out += "\xEF\xBF\xBD";
        }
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
        if (cp == '\r' && i < s.size() && s[i] == '\n') ++i;
        lines.push_back(std::move(cur));
        cur.clear();
    }
    if (!cur.empty()) lines.push_back(std::move(cur));
    return lines;
}

std::string hex_lower(const unsigned char* bytes, std::size_t n) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(HEX[bytes[i] >> 4]);
        out.push_back(HEX[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace ostrel
