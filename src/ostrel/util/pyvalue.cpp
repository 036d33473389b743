/*
 * Turns dynamically typed values into the texts Python's repr(), str() and % operator give, and
 * reads and rounds floats by Python's rules. format() walks the format string once, gathers flags,
 * width and precision in a Spec and passes it with the next argument to a formatter for the
 * conversion; the results are laid out by pad(), except for %%. repr() recurses through containers
 * and leaves floats to float_repr(), while round_half_even() works on decimal text and reads it
 * back with parse_float(). Number conversions use std::to_chars and std::from_chars, so the locale
 * has no say. No state is kept between calls.
 */
#include "ostrel/util/pyvalue.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ostrel/util/text.hpp"

namespace ostrel::py {
namespace {

// Decodes one UTF-8 sequence at `i`; invalid bytes come back as -1 with a length of 1.
std::int32_t decode_utf8(std::string_view s, std::size_t i, std::size_t& len) {
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    // A length of 1 on failure lets the caller step over a single bad byte and try again at the
    // next one.
    if (n <= 0) {
        len = 1;
        return -1;
    }
    len = static_cast<std::size_t>(n);
    return cp;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts
// once. Widths and precisions are measured this way, in code points rather than bytes or screen
// columns.
std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Python's str.isprintable() for one non-ASCII character.
bool is_printable(std::int32_t cp) {
    // Controls, format characters, surrogates, private use, unassigned code points and separators
    // are escaped. The plain ASCII space would fail here too, as it is a space separator, but
    // repr_str() handles ASCII before it gets to this test.
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
        case UTF8PROC_CATEGORY_ZS:
            return false;
        default:
            return true;
    }
}

// The kind letter and the digit count go together: x with 2, u with 4, U with 8. The longest text
// is 10 characters, which fits the buffer with its terminator.
void append_hex_escape(std::string& out, char kind, std::uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\%c%0*x", kind, digits, v);
    out += buf;
}

std::string repr_str(std::string_view s) {
    const bool has_single = s.find('\'') != std::string_view::npos;
    const bool has_double = s.find('"') != std::string_view::npos;
    // Double quotes are used just when the text has a single quote and no double one. With both
    // present the single quote stays the delimiter and the inner ones get a backslash.
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out(1, quote);
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            // Only the delimiter in use is escaped, so it's becomes "it's" without a backslash.
            if (c == quote || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c == '\t') {
                out += "\\t";
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c < 0x20 || c == 0x7f) {
                append_hex_escape(out, 'x', c, 2);
            } else {
                out += static_cast<char>(c);
            }
            continue;
        }
        std::size_t len = 0;
        std::int32_t cp = decode_utf8(s, i, len);
        if (cp < 0) {
            // Not text at all: show the raw byte the way Python shows bytes.
            append_hex_escape(out, 'x', c, 2);
        } else if (is_printable(cp)) {
            out.append(s.substr(i, len));
        } else if (cp <= 0xff) {
            append_hex_escape(out, 'x', static_cast<std::uint32_t>(cp), 2);
        } else if (cp <= 0xffff) {
            append_hex_escape(out, 'u', static_cast<std::uint32_t>(cp), 4);
        } else {
            append_hex_escape(out, 'U', static_cast<std::uint32_t>(cp), 8);
        }
        i += len;
    }
    out += quote;
    return out;
}

// Python's type names for error messages. The last return stands for the one kind not tested above
// it, so a new kind of Value needs its own line here or it would be reported as a dict.
const char* type_name(const Value& v) {
    if (v.is_none()) return "NoneType";
    if (v.is_bool()) return "bool";
    if (v.is_int()) return "int";
    if (v.is_float()) return "float";
    if (v.is_str()) return "str";
    if (v.is_list()) return "list";
    if (v.is_tuple()) return "tuple";
    return "dict";
}

// Digits of |x| in base 10 or 16 for an integer value.
std::string magnitude_digits(std::uint64_t m, int base, bool upper) {
    // The loop below yields no digits for zero, so zero is answered first.
    if (m == 0) return "0";
    const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    while (m) {
        // Division gives the lowest digit first, so each one goes in at the front: 26 in base 16
        // gives a, then 1a.
        out.insert(out.begin(), d[m % static_cast<unsigned>(base)]);
        m /= static_cast<unsigned>(base);
    }
    return out;
}

// One parsed conversion, from the % to its letter. A width or precision of -1 means that none was
// written; for precision this differs from 0, since %f then gives six decimals and %.0f gives
// none.
struct Spec {
    bool left = false, zero = false, plus = false, space = false, alt = false;
    int width = -1;
    int precision = -1;
    char conv = 0;
};

// Lays out sign, prefix and body within the width the way Python's % operator does.
std::string pad(const Spec& sp, bool numeric, std::string_view sign, std::string_view prefix,
                std::string_view body) {
    // The prefix is ASCII, so its byte count is its character count; the sign and body go through
    // count_chars() so that multi-byte text lines up.
    std::size_t len = count_chars(sign) + prefix.size() + count_chars(body);
    std::size_t width = sp.width > 0 ? static_cast<std::size_t>(sp.width) : 0;
    std::size_t fill = len < width ? width - len : 0;
    std::string out;
    out.reserve(len + fill + body.size());
    if (!sp.left && !(sp.zero && numeric)) out.append(fill, ' ');
    out.append(sign);
    out.append(prefix);
    // Zeros go between the prefix and the digits, whereas spaces go before the sign. %#06x of 255
    // has 4 characters, so 2 zeros are added: 0x00ff. Text conversions pass numeric as false and
    // get spaces even with the 0 flag.
    if (!sp.left && sp.zero && numeric) out.append(fill, '0');
    out.append(body);
    if (sp.left) out.append(fill, ' ');
    return out;
}

const char* sign_for(const Spec& sp, bool negative) {
    // A minus wins over both flags, and + wins over the space flag.
    if (negative) return "-";
    if (sp.plus) return "+";
    if (sp.space) return " ";
    return "";
}

// C's %e, %f and %g (and their capitals, and the '#' form) of a finite value, written with
// std::to_chars: the process's locale (a window sets one with a decimal comma) never reaches it.
std::string c_float_text(double d, char conv, int prec, bool alt) {
    // Setting bit 0x20 turns an ASCII capital into its small letter, so one path serves both
    // cases; the capital matters again only for the exponent letter at the end.
    const char lower = static_cast<char>(conv | 0x20);
    std::chars_format style = lower == 'f' ? std::chars_format::fixed : std::chars_format::scientific;
    if (lower == 'g') {
        // %g picks the style by the exponent the value has at `prec` significant digits.
        if (prec == 0) prec = 1;
        char probe[64];
        auto r = std::to_chars(probe, probe + sizeof probe, d, std::chars_format::scientific, prec - 1);
        std::string_view sci(probe, static_cast<std::size_t>(r.ptr - probe));
        int exp = 0;
        const auto epos = sci.find('e');
        std::string_view exp_text = sci.substr(epos + 1);
        if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
        std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
        // The exponent is read after rounding because rounding can raise it: 999999.9 at 6 digits
        // becomes 1.00000e+06, so its exponent is 6, not 5, and it stays scientific.
        if (exp >= -4 && exp < prec) {
            style = std::chars_format::fixed;
            // %g counts significant digits while to_chars counts decimals. For 1234.5 with
            // precision 6 the exponent is 3, so 6 - 1 - 3 = 2 decimals give 1234.50, and the
            // trimming below leaves 1234.5.
            prec = prec - 1 - exp;
        } else {
            prec = prec - 1;
        }
    }
    // A fixed text of a large value with a long precision needs ~310 + prec characters.
    std::string out(static_cast<std::size_t>(prec) + 400, '\0');
    auto r = std::to_chars(out.data(), out.data() + out.size(), d, style, prec);
    out.resize(static_cast<std::size_t>(r.ptr - out.data()));
    auto exp_at = out.find('e');
    // The exponent is split off so that trimming zeros and adding a point touch the mantissa
    // alone; 1.00000e+06 must become 1e+06 with its exponent whole.
    std::string exp_part = exp_at == std::string::npos ? std::string() : out.substr(exp_at);
    std::string mantissa = out.substr(0, exp_at);
    // Zeros may go only when there is a point. 100000 under %g is written without one, and
    // trimming it would leave 1.
    if (lower == 'g' && !alt && mantissa.find('.') != std::string::npos) {
        mantissa.erase(mantissa.find_last_not_of('0') + 1);
        if (mantissa.back() == '.') mantissa.pop_back();
    }
    if (alt && mantissa.find('.') == std::string::npos) mantissa += '.';
    if (conv != lower && !exp_part.empty()) exp_part[0] = 'E';
    return mantissa + exp_part;
}

// Handles %d, %i, %u, %x, %X and %o. The magnitude is written without its sign, so that pad() can
// put zeros between sign and digits.
std::string format_integer(const Spec& sp, const Value& v) {
    bool negative = false;
    std::string digits;
    const int base = (sp.conv == 'x' || sp.conv == 'X') ? 16 : (sp.conv == 'o' ? 8 : 10);
    if (v.is_bool() || v.is_int()) {
        std::int64_t i = v.is_bool() ? (v.as_bool() ? 1 : 0) : v.as_int();
        negative = i < 0;
        // Negating as an unsigned number is defined for every input, including -2^63, whose
        // magnitude does not fit in int64.
        std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
        digits = magnitude_digits(m, base, sp.conv == 'X');
    } else if (v.is_float() && base == 10) {
        double d = v.as_float();
        if (std::isnan(d)) throw FormatError("cannot convert float NaN to integer");
        if (std::isinf(d)) throw FormatError("cannot convert float infinity to integer");
        // A float is cut towards zero, so -3.7 gives -3. The sign is taken from the cut value:
        // -0.5 becomes -0.0, which is not below zero, and prints as 0.
        double t = std::trunc(d);
        negative = t < 0;
        // Writing the digits from the double itself avoids a cast to int64, so values beyond that
        // range work too: 1e20 prints as 1 followed by twenty zeros.
        digits = c_float_text(std::fabs(t), 'f', 0, false);
    } else if (v.is_float()) {
        throw FormatError(std::string("%") + sp.conv + " format: an integer is required, not float");
    } else {
        throw FormatError(std::string("%") + sp.conv + " format: a real number is required, not " +
                          type_name(v));
    }
    // For integers the precision is a minimum number of digits, filled before the width is
    // applied: %6.3d of 5 makes 005 and then three leading spaces.
    if (sp.precision > 0 && digits.size() < static_cast<std::size_t>(sp.precision))
        digits.insert(0, static_cast<std::size_t>(sp.precision) - digits.size(), '0');
    const char* prefix = "";
    if (sp.alt && base == 16) prefix = sp.conv == 'X' ? "0X" : "0x";
    // The octal prefix is Python's 0o, not the single 0 that C's # flag gives.
    if (sp.alt && base == 8) prefix = "0o";
    return pad(sp, true, sign_for(sp, negative), prefix, digits);
}

std::string format_float(const Spec& sp, const Value& v) {
    double d;
    if (v.is_float())
        d = v.as_float();
    else if (v.is_int())
        d = static_cast<double>(v.as_int());
    else if (v.is_bool())
        d = v.as_bool() ? 1.0 : 0.0;
    else
        throw FormatError(std::string("must be real number, not ") + type_name(v));
    const bool upper = sp.conv == 'E' || sp.conv == 'F' || sp.conv == 'G';
    std::string body;
    // signbit rather than d < 0, so that -0.0 keeps its minus. A NaN's sign bit is dropped below,
    // since Python shows no sign for it.
    bool negative = std::signbit(d);
    if (std::isnan(d)) {
        body = upper ? "NAN" : "nan";
        negative = false;
    } else if (std::isinf(d)) {
        body = upper ? "INF" : "inf";
    } else {
        body = c_float_text(std::fabs(d), sp.conv, sp.precision < 0 ? 6 : sp.precision, sp.alt);
    }
    // Infinity and NaN count as numeric here, so the 0 flag fills them as well: %06f of infinity
    // gives 000inf.
    return pad(sp, true, sign_for(sp, negative), "", body);
}

// The precision of %s and %r is a number of characters. The cut is made only at the first byte of
// a character, so a multi-byte one is never split; a negative precision means no limit.
std::string truncate_chars(const std::string& s, int precision) {
    if (precision < 0) return s;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == static_cast<std::size_t>(precision)) return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}

// Takes a text of exactly one character or a code point from 0 to 0x10ffff. A bool passes as 0 or
// 1.
std::string format_char(const Spec& sp, const Value& v) {
    std::string body;
    if (v.is_str()) {
        if (count_chars(v.as_str()) != 1) throw FormatError("%c requires int or char");
        body = v.as_str();
    } else if (v.is_int() || v.is_bool()) {
        std::int64_t cp = v.is_bool() ? v.as_bool() : v.as_int();
        if (cp < 0 || cp > 0x10ffff) throw FormatError("%c arg not in range(0x110000)");
        utf8proc_uint8_t buf[8];
        auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
        body.assign(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    } else {
        throw FormatError("%c requires int or char");
    }
    return pad(sp, false, "", "", body);
}

}  // namespace

// Takes the digits and exponent from the shortest scientific form that reads back to the same
// double, then places the point by Python's rules instead of those of to_chars.
std::string float_repr(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    // sci is "[-]d[.ddd]e[+-]xx": take the digits and the decimal exponent.
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    auto epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos))
        if (c != '.') digits += c;
    std::string_view exp_text = sci.substr(epos + 1);
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    int exp = 0;
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
    // Python changes to exponent form below 1e-4 and from 1e16 on: 0.0001 stays as it is, while
    // 0.00001 becomes 1e-05 and 1e16 becomes 1e+16.
    if (exp < -4 || exp >= 16) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += exp < 0 ? "e-" : "e+";
        // Python writes at least two exponent digits, and std::to_string gives one for exponents
        // below 10.
        if (std::abs(exp) < 10) out += '0';
        return out + std::to_string(std::abs(exp));
    }
    // For 0.00012 the digits are 12 and the exponent is -4, so three zeros go between the point
    // and the digits.
    if (exp < 0) return out + "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    // The number of digits before the point. 1200.0 has digits 12 and exponent 3, so two zeros are
    // added to reach four digits, and .0 marks it as a float; 123.25 has digits 12325 and exponent
    // 2 and is split after the third.
    std::size_t int_len = static_cast<std::size_t>(exp) + 1;
    if (digits.size() <= int_len) return out + digits + std::string(int_len - digits.size(), '0') + ".0";
    return out + digits.substr(0, int_len) + "." + digits.substr(int_len);
}

// Yields no value unless the whole stripped text is a number; trailing characters are refused, not
// ignored. The sign is taken off first and put back at the end, which also makes -0 read as -0.0.
std::optional<double> parse_float(std::string_view text) {
    const std::string stripped = py_strip(text);
    std::string_view t = stripped;
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    // from_chars takes neither a '+' nor a second sign; hexadecimal is not Python's float().
    if (t.empty() || t.front() == '+' || t.front() == '-') return std::nullopt;
    double d = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d, std::chars_format::general);
    // Checked before the range error, so that a text such as 1e400x is refused instead of reading
    // as infinity.
    if (end != t.data() + t.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large reads as infinity, too small as zero, as Python's float() does. The decimal
        // exponent of the first significant digit tells which.
        long exponent = 0;
        std::size_t i = 0;
        bool seen_digit = false, after_point = false;
        for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
            if (t[i] == '.') {
                after_point = true;
            } else if (t[i] != '0' || seen_digit) {
                seen_digit = true;
                if (!after_point) ++exponent;
            } else if (after_point) {
                --exponent;
            }
        }
        if (i < t.size()) {
            std::string_view e = t.substr(i + 1);
            if (!e.empty() && e.front() == '+') e.remove_prefix(1);
            long explicit_exp = 0;
            std::from_chars(e.data(), e.data() + e.size(), explicit_exp);
            exponent += explicit_exp;
        }
        d = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -d : d;
}

// Rounds the exact decimal expansion instead of scaling by a power of ten, which would add an
// error of its own. 2.675 is stored slightly below that value, so two digits give 2.67. Zero,
// infinities and NaN come back unchanged.
double round_half_even(double x, int ndigits) {
    if (!std::isfinite(x) || x == 0) return x;
    if (ndigits > 330) return x;  // finer than any double's digits
    if (ndigits < -330) return std::copysign(0.0, x);
    // The exact decimal value of the double (every double has a finite one), rounded as text.
    char buf[1500];
    auto written = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed, 1100);
    std::string text(buf, written.ptr);
    auto point = text.find('.');
    std::string digits = text.substr(0, point) + text.substr(point + 1);
    const long int_len = static_cast<long>(point);
    // The number of leading digits that survive; a negative ndigits cuts into the integer part.
    // When it falls below zero the value is under half a unit of the rounding place, so nothing is
    // kept and the result is zero.
    const long keep = int_len + ndigits;
    std::string kept;
    if (keep >= static_cast<long>(digits.size())) return x;
    if (keep >= 0) {
        kept = digits.substr(0, static_cast<std::size_t>(keep));
        std::string_view rest = std::string_view(digits).substr(static_cast<std::size_t>(keep));
        bool up;
        // Only a 5 followed by nothing but zeros is an exact tie; any other remainder is settled
        // by its first digit or by a later nonzero one.
        if (rest[0] != '5') {
            up = rest[0] > '5';
        } else if (rest.find_first_not_of('0', 1) != std::string_view::npos) {
            up = true;
        } else {
            // On a tie the last kept digit decides: 2.5 stays 2 and 3.5 goes to 4. With nothing
            // kept it counts as an even zero, so 50 rounded to hundreds gives 0.
            up = !kept.empty() && ((kept.back() - '0') % 2 == 1);
        }
        if (up) {
            long i = static_cast<long>(kept.size()) - 1;
            // The carry turns trailing nines into zeros and raises the digit before them. If all
            // were nines, or nothing was kept, a new 1 goes in front: 9.96 to one decimal turns 99
            // into 100, read back as 100e-1.
            while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9')
                kept[static_cast<std::size_t>(i--)] = '0';
            if (i < 0)
                kept.insert(kept.begin(), '1');
            else
                ++kept[static_cast<std::size_t>(i)];
        }
    }
    if (kept.empty()) kept.push_back('0');
    // The kept digits form an integer in units of 10^-ndigits, so the exponent alone puts the
    // point back: 267 with ndigits 2 is read as 267e-2.
    std::string back = kept + "e" + std::to_string(-ndigits);
    double r = parse_float(back).value_or(0.0);
    // The digits came from the absolute value, so the sign is restored here; -0.4 rounds to -0.0.
    return std::copysign(r, x);
}

std::string repr(const Value& v) {
    if (v.is_none()) return "None";
    if (v.is_bool()) return v.as_bool() ? "True" : "False";
    if (v.is_int()) return std::to_string(v.as_int());
    if (v.is_float()) return float_repr(v.as_float());
    if (v.is_str()) return repr_str(v.as_str());
    std::string out;
    if (v.is_list() || v.is_tuple()) {
        const bool tuple = v.is_tuple();
        const auto& items = tuple ? v.as_tuple() : v.as_list();
        out = tuple ? "(" : "[";
        bool first = true;
        for (const auto& x : items) {
            if (!first) out += ", ";
            first = false;
            out += repr(x);
        }
        // The comma tells a one-item tuple from a value in parentheses.
        if (tuple && items.size() == 1) out += ',';
        return out + (tuple ? ")" : "]");
    }
    out = "{";
    bool first = true;
    // Pairs are written in their stored order, so two dicts that compare equal can have different
    // texts.
    for (const auto& [k, x] : v.as_dict()) {
        if (!first) out += ", ";
        first = false;
        out += repr(k) + ": " + repr(x);
    }
    return out + "}";
}

namespace {

// True == 1 == 1.0 as in Python; an int and a float compare by their exact values.
bool numbers_equal(const Value& a, const Value& b) {
    // Call this only for a bool or an int; as_int() throws on a Value that holds a float.
    auto as_int = [](const Value& v) { return v.is_bool() ? std::int64_t{v.as_bool()} : v.as_int(); };
    if (a.is_float() && b.is_float()) return a.as_float() == b.as_float();
    if (!a.is_float() && !b.is_float()) return as_int(a) == as_int(b);
    const double f = a.is_float() ? a.as_float() : b.as_float();
    const std::int64_t i = as_int(a.is_float() ? b : a);
    // Doubles from -2^63 up to (not including) 2^63 convert to int64 exactly when integral.
    if (!(f >= -9223372036854775808.0 && f < 9223372036854775808.0) || std::trunc(f) != f) return false;
    // The int is not turned into a double, as that could round it: 9007199254740993 would then
    // equal 9007199254740992.0. The range test above is written so that NaN fails it too, which
    // keeps this cast defined.
    return static_cast<std::int64_t>(f) == i;
}

bool is_number(const Value& v) { return v.is_bool() || v.is_int() || v.is_float(); }

bool items_equal(const Value::List& a, const Value::List& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
    // Each test asks whether either side is of a kind and then requires both to be, so a mixed
    // pair returns false before an accessor could throw. What gets past all of them is a pair of
    // dicts.
    if (is_number(a) || is_number(b)) return is_number(a) && is_number(b) && numbers_equal(a, b);
    if (a.is_none() || b.is_none()) return a.is_none() && b.is_none();
    if (a.is_str() || b.is_str()) return a.is_str() && b.is_str() && a.as_str() == b.as_str();
    if (a.is_list() || b.is_list())
        return a.is_list() && b.is_list() && items_equal(a.as_list(), b.as_list());
    if (a.is_tuple() || b.is_tuple())
        return a.is_tuple() && b.is_tuple() && items_equal(a.as_tuple(), b.as_tuple());
    const auto& x = a.as_dict();
    const auto& y = b.as_dict();
    if (x.size() != y.size()) return false;
    for (const auto& [k, v] : x) {
        // Keys are matched with Value's own ==, so the keys 1 and 1.0 meet. Equal sizes and a
        // match for each pair of x are enough as long as no dict holds a key twice.
        auto hit = std::find_if(y.begin(), y.end(), [&k = k](const auto& kv) { return kv.first == k; });
        if (hit == y.end() || !(hit->second == v)) return false;
    }
    return true;
}

std::string str(const Value& v) {
    if (v.is_str()) return v.as_str();
    // Only a top-level text is shown bare; texts inside a list, tuple or dict go through repr()
    // and keep their quotes.
    return repr(v);
}

std::string format(std::string_view fmt, const std::vector<Value>& args) {
    std::string out;
    std::size_t next = 0;
    // Hands out the arguments strictly from left to right. A * takes one as well, so for %*.*f the
    // order is width, precision, value.
    auto take = [&]() -> const Value& {
        if (next >= args.size()) throw FormatError("not enough arguments for format string");
        return args[next++];
    };
    auto take_int = [&]() -> int {
        const Value& v = take();
        if (!v.is_int()) throw FormatError("* wants int");
        return static_cast<int>(v.as_int());
    };
    std::size_t i = 0;
    while (i < fmt.size()) {
        auto pct = fmt.find('%', i);
        if (pct == std::string_view::npos) {
            out.append(fmt.substr(i));
            break;
        }
        out.append(fmt.substr(i, pct - i));
        const std::size_t start = pct;
        i = pct + 1;
        // Called before each read of fmt[i] that a truncated format could push past the end, so a
        // lone % or a %5 throws instead.
        auto at_end = [&] {
            if (i >= fmt.size()) throw FormatError("incomplete format");
        };
        at_end();
        if (fmt[i] == '(') throw FormatError("format requires a mapping");
        Spec sp;
        // Flags may come in any order and repeat. A 0 counts as a flag only here, before the
        // width: in %010d the first 0 is the flag and the width is 10.
        for (; i < fmt.size(); ++i) {
            char c = fmt[i];
            if (c == '-')
                sp.left = true;
            else if (c == '0')
                sp.zero = true;
            else if (c == '+')
                sp.plus = true;
            else if (c == ' ')
                sp.space = true;
            else if (c == '#')
                sp.alt = true;
            else
                break;
        }
        at_end();
        if (fmt[i] == '*') {
            sp.width = take_int();
            // A negative width from an argument means left alignment in its absolute value, as if
            // the - flag had been written.
            if (sp.width < 0) {
                sp.left = true;
                sp.width = -sp.width;
            }
            ++i;
        } else {
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
                // max() replaces the unset -1 by 0 before the first digit. The limit is tested
                // after each digit, so the next multiplication cannot overflow an int.
                sp.width = std::max(sp.width, 0) * 10 + (fmt[i++] - '0');
                if (sp.width > 100000) throw FormatError("width too big");
            }
        }
        at_end();
        if (fmt[i] == '.') {
            ++i;
            at_end();
            if (fmt[i] == '*') {
                sp.precision = std::max(take_int(), 0);
                ++i;
            } else {
                // A point with no digits after it means precision 0, so %.f prints like %.0f.
                sp.precision = 0;
                while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
                    sp.precision = sp.precision * 10 + (fmt[i++] - '0');
                    if (sp.precision > 100000) throw FormatError("precision too big");
                }
            }
        }
        while (i < fmt.size() && (fmt[i] == 'h' || fmt[i] == 'l' || fmt[i] == 'L')) ++i;
        at_end();
        sp.conv = fmt[i++];
        if (sp.left) sp.zero = false;
        switch (sp.conv) {
            case '%':
                // Takes no argument, so 100%% needs an empty argument list.
                out += '%';
                break;
            case 's':
                out += pad(sp, false, "", "", truncate_chars(str(take()), sp.precision));
                break;
            case 'r':
                out += pad(sp, false, "", "", truncate_chars(repr(take()), sp.precision));
                break;
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                out += format_integer(sp, take());
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                out += format_float(sp, take());
                break;
            case 'c':
                out += format_char(sp, take());
                break;
            default: {
                char msg[96];
                std::snprintf(msg, sizeof msg, "unsupported format character '%c' (0x%x) at index %zu",
                              sp.conv, static_cast<unsigned char>(sp.conv), i - 1);
                (void)start;
                throw FormatError(msg);
            }
        }
    }
    // Leftover arguments are an error as in Python, so the conversions and stars together must use
    // up the list exactly.
    if (next < args.size()) throw FormatError("not all arguments converted during string formatting");
    return out;
}

}  // namespace ostrel::py
