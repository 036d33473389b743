#pragma once

// Values and texts in the forms a Python program writes them. The program's log lines, files and
// commands were fixed in those forms and are read back byte for byte, so every caller formats
// through these helpers instead of ad-hoc formatting.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel::py {

struct None {
    bool operator==(const None&) const = default;
};

// A dynamically typed value as Python would hold it: None, bool, int, float, str, list, tuple,
// dict. A tuple holds its items as a list does but prints as (3, 4), (6,) or () and equals only
// tuples.
class Value {
public:
    using List = std::vector<Value>;
    using Dict = std::vector<std::pair<Value, Value>>;  // insertion order kept

    Value() : v_(None{}) {}
    Value(None) : v_(None{}) {}
    Value(std::nullptr_t) : v_(None{}) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(float d) : v_(static_cast<double>(d)) {}
    Value(const char* s) : v_(std::string(s ? s : "")) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(List l) : v_(std::make_shared<List>(std::move(l))) {}
    Value(Dict d) : v_(std::make_shared<Dict>(std::move(d))) {}
    template <class T>
    Value(const std::vector<T>& xs) : Value(List(xs.begin(), xs.end())) {}
    static Value tuple(List items) { return Value(TupleItems{std::move(items)}); }

    bool is_none() const { return std::holds_alternative<None>(v_); }
    bool is_bool() const { return std::holds_alternative<bool>(v_); }
    bool is_int() const { return std::holds_alternative<std::int64_t>(v_); }
    bool is_float() const { return std::holds_alternative<double>(v_); }
    bool is_str() const { return std::holds_alternative<std::string>(v_); }
    bool is_list() const { return std::holds_alternative<std::shared_ptr<List>>(v_); }
    bool is_dict() const { return std::holds_alternative<std::shared_ptr<Dict>>(v_); }
    bool is_tuple() const { return std::holds_alternative<std::shared_ptr<TupleItems>>(v_); }

    bool as_bool() const { return std::get<bool>(v_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
    double as_float() const { return std::get<double>(v_); }
    const std::string& as_str() const { return std::get<std::string>(v_); }
    const List& as_list() const { return *std::get<std::shared_ptr<List>>(v_); }
    const Dict& as_dict() const { return *std::get<std::shared_ptr<Dict>>(v_); }
    const List& as_tuple() const { return std::get<std::shared_ptr<TupleItems>>(v_)->items; }

    // Python's ==: numbers by value (True == 1 == 1.0), a list only to a list and a tuple only to a
    // tuple item by item, dicts by their pairs whatever their order.
    friend bool operator==(const Value& a, const Value& b);

private:
    struct TupleItems {
        List items;
    };
    explicit Value(TupleItems t) : v_(std::make_shared<TupleItems>(std::move(t))) {}

    std::variant<None, bool, std::int64_t, double, std::string, std::shared_ptr<List>, std::shared_ptr<Dict>,
                 std::shared_ptr<TupleItems>>
        v_;
};

// A format that does not fit its arguments (Python's TypeError/ValueError of the % operator).
struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// repr(): 'text' (or "it's" when the text holds ' and no "), True, None, 5, 0.1, [1, 'a'], (3, 4),
// (6,), {'a': 1}.
std::string repr(const Value& v);
// str(): the text itself for a str, repr() for everything else except bool/None/numbers as Python.
std::string str(const Value& v);

// Python's `fmt % args`: %s %r %d %i %g %f %e %x %% with flags, width and precision
// (%-7s, %5.1f, %.0f, %03d). Throws FormatError on a mismatch (too few or too many arguments,
// %d of a text, an unknown conversion).
std::string format(std::string_view fmt, const std::vector<Value>& args);

// repr() of a float: the shortest text that reads back to the same double (0.1, 5.0, 1e+16,
// 1e-05, inf, nan).
std::string float_repr(double d);

// Python's float() of a text, whatever the process's locale: surrounding white space, a sign,
// decimal digits with an optional point and exponent, "inf", "infinity" or "nan". A value beyond
// the double range reads as inf, one below it as 0.0. Empty for any other text.
std::optional<double> parse_float(std::string_view text);

// Python's round(x, ndigits): round half to even on the exact binary value.
double round_half_even(double x, int ndigits = 0);

}  // namespace ostrel::py
