/*
 * Writes an option's bounds as text, with decimals only where the range is marked fractional.
 */
#include "ostrel/config/nuke_limits.hpp"

#include <cstdint>

#include "ostrel/util/pyvalue.hpp"

namespace ostrel::nuke {
namespace {

std::string bound_text(double v, bool fractional) {
    if (fractional) return py::float_repr(v);
    // std::to_string on the double itself would give "64.000000" instead of "64".
    return std::to_string(static_cast<std::int64_t>(v));
}

}  // namespace

std::string OptionRange::lo_text() const { return bound_text(lo, fractional); }
std::string OptionRange::hi_text() const { return bound_text(hi, fractional); }

}  // namespace ostrel::nuke
