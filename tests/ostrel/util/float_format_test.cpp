// py::format's float conversions are written on std::to_chars; in the "C" locale they must give
// exactly what C's printf gives (Python's % operator is printf underneath).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ostrel/util/pyvalue.hpp"

namespace ostrel::py {
namespace {

// The longest result here is "%f" of 1e300, 301 digits plus a point and six decimals, so the 2048
// bytes hold the whole text and a comparison is not cut short.
std::string c_printf(const std::string& fmt, double v) {
    char buf[2048];
    std::snprintf(buf, sizeof buf, fmt.c_str(), v);
    return buf;
}

TEST(FloatFormat, AgreesWithCPrintfOnManyValues) {
    // The seed is fixed so that a failing value comes back on the next run with the same standard
    // library.
    std::mt19937_64 rng(20261217);
    std::vector<double> values = {0.0,        -0.0,  0.5,    1.0,    9.5,  9.9999995, 99.95,
                                  0.00001234, 1e-5,  1e-4,   1e15,   1e16, 1e17,      123456.5,
                                  2.5,        1e300, 5e-324, 0.0001, 1e22, 0.125,     1234567.0};
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 2000; ++i) values.push_back(mantissa(rng) * std::pow(10.0, exponent(rng)));
    const std::vector<std::string> formats = {
        "%g", "%.3g", "%.0g",  "%#g",  "%#.3g", "%G",     "%e",       "%.0e",  "%#.0e", "%E",     "%.2e",
        "%f", "%.0f", "%#.0f", "%.1f", "%.3f",  "%10.4f", "%-12.3e|", "%+.2f", "% g",   "%012.3f"};
    int mismatches = 0;
    for (double v : values) {
        for (const auto& f : formats) {
            const std::string want = c_printf(f, v);
            const std::string got = format(f, {v});
            // The count goes up on a mismatch alone, because && skips it when the texts agree. The
            // first 20 mismatches are printed and later ones just counted, so one broken
            // conversion does not flood the output.
            if (got != want && ++mismatches <= 20)
                ADD_FAILURE() << f << " of " << v << ": " << got << " != " << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace ostrel::py
