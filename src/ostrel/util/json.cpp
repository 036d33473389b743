/*
 * Turns JSON text into Json values and back, and prepares file text for it. On the way in,
 * read_text drops a byte order mark if asked, refuses bytes that are not UTF-8 and unifies line
 * ends; parse_json then runs a one-pass recursive reader that stops at the first fault with a
 * JsonSyntaxError. On the way out, the dump functions share one recursive writer, where the indent
 * value alone picks the layout. Both directions keep NaN, the infinities and lone surrogate
 * escapes, so a value written as ASCII can be read again. to_py converts a parsed tree into the
 * py::Value form.
 */
#include "ostrel/util/json.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ostrel/util/pyvalue.hpp"

namespace ostrel {
namespace {

std::string syntax_message(int line, int column, const std::string& description) {
    return description + ": line " + std::to_string(line) + " column " + std::to_string(column);
}

// A JSON reader that accepts what Python's json.loads accepts (NaN, Infinity, lone surrogate
// escapes) and reports faults with its messages at its positions, so users see the same texts.
class Parser {
public:
    // Keeps only a view, so the caller's text must outlive the parser.
    explicit Parser(std::string_view text) : s_(text) {}

    Json parse_document() {
        // Refused here rather than skipped: a caller that wants to allow the mark removes it
        // first, with strip_bom or with skip_bom in read_text.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") fail(0, "Unexpected UTF-8 BOM (decode using utf-8-sig)");
        skip_ws();
        Json j = parse_value(0);
        skip_ws();
        // One document per text: "1 2" fails at the 2, and so do the leftovers of a number such as
        // "01", which is read as 0 and then stops.
        if (pos_ != s_.size()) fail(pos_, "Extra data");
        return j;
    }

private:
    // Bounds the recursion of parse_value, parse_object and parse_array, so deeply nested input
    // ends in a JsonSyntaxError instead of exhausting the stack.
    static constexpr int kMaxDepth = 1000;

    [[noreturn]] void fail(std::size_t at, const std::string& description) const {
        int line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < at && i < s_.size(); ++i) {
            if (s_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        int column = 1;
        // UTF-8 continuation bytes (10xxxxxx) add nothing, so the column counts characters, not
        // bytes: a two-byte letter before the fault moves it by one.
        for (std::size_t i = line_start; i < at && i < s_.size(); ++i)
            column += (static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80;
        throw JsonSyntaxError(line, column, description);
    }

    void skip_ws() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    // Needs pos_ <= s_.size(), since substr throws beyond that. Near the end substr gives a
    // shorter piece, which simply compares unequal.
    bool starts(std::string_view lit) const { return s_.substr(pos_, lit.size()) == lit; }

    // Reads the value at pos_ and leaves pos_ just after it; callers skip white space before and
    // after. `depth` is the number of objects and arrays around the value. What follows a literal
    // is not looked at here: in "nullx" the null is taken and the caller then fails on the x.
    Json parse_value(int depth) {
        if (pos_ >= s_.size()) fail(pos_, "Expecting value");
        if (depth > kMaxDepth) fail(pos_, "Too deeply nested");
        char c = s_[pos_];
        if (c == '"') return Json(parse_string());
        if (c == '{') return parse_object(depth + 1);
        if (c == '[') return parse_array(depth + 1);
        if (starts("null")) return pos_ += 4, Json(nullptr);
        if (starts("true")) return pos_ += 4, Json(true);
        if (starts("false")) return pos_ += 5, Json(false);
        if (starts("NaN")) return pos_ += 3, Json(std::nan(""));
        if (starts("Infinity")) return pos_ += 8, Json(HUGE_VAL);
        // Has to come before parse_number, which would refuse a minus sign with no digit after it.
        if (starts("-Infinity")) return pos_ += 9, Json(-HUGE_VAL);
        return parse_number();
    }

    // Scans the longest prefix that is a JSON number, then converts it. A '.' or an exponent
    // without digits is not part of the number: "1.x" gives 1 and leaves pos_ on the '.', for the
    // caller to refuse.
    Json parse_number() {
        const std::size_t start = pos_;
        std::size_t i = pos_;
        auto digit = [&](std::size_t k) { return k < s_.size() && s_[k] >= '0' && s_[k] <= '9'; };
        if (i < s_.size() && s_[i] == '-') ++i;
        if (!digit(i)) fail(start, "Expecting value");
        // A leading zero stands alone, so no further digits are taken after it.
        if (s_[i] == '0')
            ++i;
        else
            while (digit(i)) ++i;
        bool is_float = false;
        if (i < s_.size() && s_[i] == '.' && digit(i + 1)) {
            is_float = true;
            i += 1;
            while (digit(i)) ++i;
        }
        if (i < s_.size() && (s_[i] == 'e' || s_[i] == 'E')) {
            // k looks ahead and i moves only once an exponent digit is found, so "1e+" ends after
            // the 1.
            std::size_t k = i + 1;
            if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
            if (digit(k)) {
                is_float = true;
                while (digit(k)) ++k;
                i = k;
            }
        }
        pos_ = i;
        // The copy gives strtoll and strtoull the terminating null they need, which a view into
        // the text lacks.
        std::string text(s_.substr(start, i - start));
        if (!is_float) {
            // errno is cleared first because strtoll sets it on overflow but does not reset it on
            // success. Integers take the first type that holds them: int64, then uint64, then
            // double. 9223372036854775807 stays signed, 9223372036854775808 becomes unsigned, and
            // 18446744073709551616 becomes a double.
            errno = 0;
            char* end = nullptr;
            long long v = std::strtoll(text.c_str(), &end, 10);
            if (errno == 0) return Json(static_cast<std::int64_t>(v));
            errno = 0;
            // strtoull accepts a minus sign and wraps the result round to a large positive number,
            // so negative values below the int64 range skip it and become doubles.
            if (text[0] != '-') {
                unsigned long long u = std::strtoull(text.c_str(), &end, 10);
                if (errno == 0) return Json(static_cast<std::uint64_t>(u));
            }
        }
        return Json(py::parse_float(text).value_or(0.0));
    }

    // Appends a code point as one to four UTF-8 bytes. U+00E9 takes the second branch: 0xC0 | 3
    // and 0x80 | 0x29 give C3 A9.
    static void append_utf8(std::string& out, std::uint32_t cp) {
        // Lone surrogates are kept as their three-byte form so that a dump writes them back.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Value of the four hex digits at `at`, 0 to 0xFFFF in either letter case, or -1 when the text
    // is too short or a character is not a hex digit.
    int hex4(std::size_t at) const {
        if (at + 4 > s_.size()) return -1;
        int v = 0;
        for (std::size_t k = at; k < at + 4; ++k) {
            char c = s_[k];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return -1;
        }
        return v;
    }

    // Expects pos_ on the opening quote and leaves it after the closing one, returning the decoded
    // text. Bytes from 0x80 up are copied as they are, since the UTF-8 check belongs to read_text.
    // An unclosed string is reported at its opening quote, not at the end of the text.
    std::string parse_string() {
        const std::size_t start = pos_;
        ++pos_;
        std::string out;
        for (;;) {
            if (pos_ >= s_.size()) fail(start, "Unterminated string starting at");
            unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c < 0x20) fail(pos_, "Invalid control character at");
            if (c != '\\') {
                out += static_cast<char>(c);
                ++pos_;
                continue;
            }
            ++pos_;
            if (pos_ >= s_.size()) fail(start, "Unterminated string starting at");
            char e = s_[pos_];
            // Each accepted escape leaves pos_ on its last character, and the shared ++pos_ after
            // the switch steps past it.
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    // Like Python, an escape needs one more character after it (the closing quote).
                    int cp = pos_ + 5 < s_.size() ? hex4(pos_ + 1) : -1;
                    // pos_ is on the 'u' here, so that is the position reported, while an unknown
                    // escape is reported at its backslash.
                    if (cp < 0) fail(pos_, "Invalid \\uXXXX escape");
                    pos_ += 4;
                    if (cp >= 0xD800 && cp <= 0xDBFF && pos_ + 7 < s_.size() &&
                        s_.substr(pos_ + 1, 2) == "\\u") {
                        int lo = hex4(pos_ + 3);
                        if (lo < 0) fail(pos_ + 2, "Invalid \\uXXXX escape");
                        // If the second escape is no low surrogate, pos_ stays put: the first is
                        // kept alone and the second is read by the next round of the loop.
                        if (lo >= 0xDC00 && lo <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                            pos_ += 6;
                        }
                    }
                    append_utf8(out, static_cast<std::uint32_t>(cp));
                    break;
                }
                default:
                    fail(pos_ - 1, "Invalid \\escape");
            }
            ++pos_;
        }
    }

    // Expects pos_ on '{'; `depth` already counts this object, so its values are parsed with it
    // unchanged.
    Json parse_object(int depth) {
        Json obj = Json::object();
        ++pos_;
        skip_ws();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return obj;
        }
        for (;;) {
            // Also reached after a comma, so a trailing comma as in {"a":1,} is refused at the
            // '}'.
            if (pos_ >= s_.size() || s_[pos_] != '"')
                fail(pos_, "Expecting property name enclosed in double quotes");
            std::string key = parse_string();
            skip_ws();
            if (pos_ >= s_.size() || s_[pos_] != ':') fail(pos_, "Expecting ':' delimiter");
            ++pos_;
            skip_ws();
            // Assigning through the key makes the last of repeated names win: {"a":1,"a":2} holds
            // 2.
            obj[key] = parse_value(depth);
            skip_ws();
            if (pos_ < s_.size() && s_[pos_] == '}') {
                ++pos_;
                return obj;
            }
            if (pos_ >= s_.size() || s_[pos_] != ',') fail(pos_, "Expecting ',' delimiter");
            ++pos_;
            skip_ws();
        }
    }

    Json parse_array(int depth) {
        Json arr = Json::array();
        ++pos_;
        skip_ws();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return arr;
        }
        for (;;) {
            // After a trailing comma, as in [1,], parse_value meets the ']' and fails there with
            // "Expecting value".
            arr.push_back(parse_value(depth));
            skip_ws();
            if (pos_ < s_.size() && s_[pos_] == ']') {
                ++pos_;
                return arr;
            }
            if (pos_ >= s_.size() || s_[pos_] != ',') fail(pos_, "Expecting ',' delimiter");
            ++pos_;
            skip_ws();
        }
    }

    std::string_view s_;
    // Offset of the next unread byte, shared by all the parse steps.
    std::size_t pos_ = 0;
};

// Decodes one character leniently: valid UTF-8 (lone surrogates included) gives its code point;
// a byte that starts no valid sequence gives -1 and a length of 1.
std::int32_t next_char(std::string_view s, std::size_t i, std::size_t& len) {
    // cont checks the bounds before it reads, so a sequence cut off by the end of the text counts
    // as invalid.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    auto cont = [&](std::size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
    unsigned char c = b(i);
    len = 1;
    if (c < 0x80) return c;
    if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
        len = 2;
        return ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
    }
    if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
        std::int32_t cp = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        // An overlong form is refused before len is raised, so the caller steps on by one byte and
        // judges the rest of the sequence anew.
        if (cp < 0x800) return -1;
        len = 3;
        return cp;
    }
    if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
        std::int32_t cp =
            ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
        if (cp < 0x10000 || cp > 0x10FFFF) return -1;
        len = 4;
        return cp;
    }
    return -1;
}

// `unit` must be one UTF-16 unit, at most 0xFFFF: six characters and the null then fit the buffer.
void append_u_escape(std::string& out, std::uint32_t unit) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", unit);
    out += buf;
}

// Writes `s` quoted and escaped. With ensure_ascii the output is pure ASCII; otherwise characters
// from 0x80 up are copied as they stand. Input that is not UTF-8 does not fail: each undecodable
// byte becomes one U+FFFD.
void dump_string(std::string& out, std::string_view s, bool ensure_ascii) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                default:
                    if (c < 0x20 || (ensure_ascii && c == 0x7f))
                        append_u_escape(out, c);
                    else
                        out += static_cast<char>(c);
            }
            continue;
        }
        std::size_t len = 0;
        std::int32_t cp = next_char(s, i, len);
        if (cp < 0) cp = 0xFFFD;  // not text: written as the replacement character
        if (!ensure_ascii) {
            // ASCII was handled above, so a length of 1 can only mean an undecodable byte.
            if (len == 1)
                out += "\xEF\xBF\xBD";
            else
                out.append(s.substr(i, len));
        } else if (cp >= 0x10000) {
            std::uint32_t v = static_cast<std::uint32_t>(cp) - 0x10000;
            append_u_escape(out, 0xD800 + (v >> 10));
            append_u_escape(out, 0xDC00 + (v & 0x3FF));
        } else {
            append_u_escape(out, static_cast<std::uint32_t>(cp));
        }
        i += len;
    }
    out += '"';
}

// NaN and the infinities are written as the names that parse_value accepts, not as standard JSON.
void dump_float(std::string& out, double d) {
    if (std::isnan(d))
        out += "NaN";
    else if (std::isinf(d))
        out += d < 0 ? "-Infinity" : "Infinity";
    else
        out += py::float_repr(d);
}

// indent < 0: one line with ", " and ": "; kCompact: one line with "," and ":".
constexpr int kCompact = -2;
// Appends `j` to `out`, calling itself for each element. `level` is the nesting depth of `j` and
// matters only when indent >= 0.
void dump_value(std::string& out, const Json& j, int indent, int level, bool ensure_ascii) {
    // With indent >= 0 a line break follows each comma, so the separator has no space that would
    // trail at the line's end.
    const char* item_sep = indent >= 0 || indent == kCompact ? "," : ", ";
    const char* key_sep = indent == kCompact ? ":" : ": ";
    // Call only with indent >= 0: a negative indent would turn into a huge count in the cast.
    auto newline = [&](int lvl) {
        out += '\n';
        out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(lvl), ' ');
    };
    switch (j.type()) {
        case Json::value_t::null:
            out += "null";
            return;
        case Json::value_t::boolean:
            out += j.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
            out += std::to_string(j.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            out += std::to_string(j.get<std::uint64_t>());
            return;
        case Json::value_t::number_float:
            dump_float(out, j.get<double>());
            return;
        case Json::value_t::string:
            dump_string(out, j.get_ref<const std::string&>(), ensure_ascii);
            return;
        case Json::value_t::array: {
            // Empty arrays, like empty objects below, stay on one line even in the indented
            // layout.
            if (j.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& x : j) {
                if (!first) out += item_sep;
                first = false;
                if (indent >= 0) newline(level + 1);
                dump_value(out, x, indent, level + 1, ensure_ascii);
            }
            // The closing bracket goes on its own line at the indentation of the line that opened
            // it.
            if (indent >= 0) newline(level);
            out += ']';
            return;
        }
        case Json::value_t::object: {
            if (j.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (const auto& [k, x] : j.items()) {
                if (!first) out += item_sep;
                first = false;
                if (indent >= 0) newline(level + 1);
                dump_string(out, k, ensure_ascii);
                out += key_sep;
                dump_value(out, x, indent, level + 1, ensure_ascii);
            }
            if (indent >= 0) newline(level);
            out += '}';
            return;
        }
        // Binary and discarded values have no JSON text.
        default:
            throw std::invalid_argument("value cannot be written as JSON");
    }
}

}  // namespace

JsonSyntaxError::JsonSyntaxError(int line_, int column_, std::string description_)
    : std::runtime_error(syntax_message(line_, column_, description_)),
      line(line_),
      column(column_),
      description(std::move(description_)) {}

// Turns "\r\n" and a lone '\r' into one '\n' each: "a\r\n\rb" becomes "a\n\nb".
std::string normalize_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Removes one mark at most; a second one stays in the text.
std::string strip_bom(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return std::string(text);
}

// Strict check that returns the message for the first fault, or nullopt for valid text. Unlike
// next_char it refuses surrogates. The byte and position named are those of the sequence's first
// byte, also when a later byte is at fault: "a\xE2\x82" reports 0xe2 in position 1.
std::optional<std::string> utf8_error(std::string_view bytes) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (std::size_t i = 0; i < bytes.size();) {
        unsigned char c = b(i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t need;
        // lo and hi limit only the second byte, where overlong forms and values out of range show.
        // E0 needs at least A0 and F0 at least 90, or a shorter form would do; F4 allows at most
        // 8F, which ends the range at U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            char buf[96];
            std::snprintf(buf, sizeof buf,
                          "'utf-8' codec can't decode byte 0x%02x in position %zu: invalid start byte", c, i);
            return std::string(buf);
        }
        for (std::size_t k = 1; k <= need; ++k) {
            const char* why = nullptr;
            // Tested first, so b(i + k) is not read past the end.
            if (i + k >= bytes.size())
                why = "unexpected end of data";
            else if (b(i + k) < (k == 1 ? lo : 0x80) || b(i + k) > (k == 1 ? hi : 0xBF))
                why = "invalid continuation byte";
            if (why) {
                char buf[112];
                std::snprintf(buf, sizeof buf, "'utf-8' codec can't decode byte 0x%02x in position %zu: %s",
                              c, i, why);
                return std::string(buf);
            }
        }
        i += need + 1;
    }
    return std::nullopt;
}

Json parse_json(std::string_view text) { return Parser(text).parse_document(); }

// The mark is dropped before the check, so positions in the error count from the byte after it.
// Bad UTF-8 throws a plain std::runtime_error, which is also the base of JsonSyntaxError: a caller
// that tells them apart must catch the derived type first.
std::string read_text(const std::filesystem::path& path, bool skip_bom, unsigned cap_mb) {
    const std::string bytes = read_file(path, cap_mb);
    std::string_view view(bytes);
    if (skip_bom && view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    if (auto err = utf8_error(view)) throw std::runtime_error(*err);
    return normalize_newlines(view);
}

void append_json_string(std::string& out, std::string_view s, bool ensure_ascii) {
    dump_string(out, s, ensure_ascii);
}

// Negative indents are raised to 0, because dump_value reads them as the one-line layouts. An
// indent of 0 still puts each element on its own line.
std::string dump_indented(const Json& j, int indent) {
    std::string out;
    dump_value(out, j, indent < 0 ? 0 : indent, 0, true);
    return out;
}

// Gives {"a": 1, "b": [2, 3]}, with spaces after the separators.
std::string dump_line(const Json& j, bool ensure_ascii) {
    std::string out;
    dump_value(out, j, -1, 0, ensure_ascii);
    return out;
}

// Gives {"a":1,"b":[2,3]}, with no spaces and in ASCII.
std::string dump_compact(const Json& j) {
    std::string out;
    dump_value(out, j, kCompact, 0, true);
    return out;
}

// Copies the tree recursively. Null falls to the default branch, as does any type without a case
// of its own.
py::Value to_py(const Json& j) {
    switch (j.type()) {
        case Json::value_t::boolean:
            return j.get<bool>();
        case Json::value_t::number_integer:
            return j.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            auto u = j.get<std::uint64_t>();
            // Small unsigned values can come from a Json built in code, since the parser makes
            // unsigned ones only above INT64_MAX. Larger values become doubles and may lose low
            // digits: 18446744073709551615 turns into 2^64.
            if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
            return static_cast<double>(u);
        }
        case Json::value_t::number_float:
            return j.get<double>();
        case Json::value_t::string:
            return j.get<std::string>();
        case Json::value_t::array: {
            py::Value::List list;
            list.reserve(j.size());
            for (const auto& x : j) list.push_back(to_py(x));
            return list;
        }
        case Json::value_t::object: {
            py::Value::Dict dict;
            dict.reserve(j.size());
            for (const auto& [k, x] : j.items()) dict.emplace_back(k, to_py(x));
            return dict;
        }
        default:
            return nullptr;
    }
}

}  // namespace ostrel
