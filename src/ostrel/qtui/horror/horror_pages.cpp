/*
 * Converts between the mode's stored values and the words and numbers on its pages. A number field
 * is filled through stored_text(), read back by read_number() and made ready for saving by
 * field_value(), while number_text() writes its bounds.
 */
#include "ostrel/qtui/horror/horror_pages.hpp"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui::horror {

QString phase_label(std::string_view phase) {
    for (const auto& [name, shown] : PHASES)
        if (name == phase) return qs(shown);
    // Python's str.title(): a letter after a letter is lower case, any other letter upper case.
    QString out = qs(phase);
    bool after_letter = false;
    for (QChar& c : out) {
        if (c.isLetter()) {
            c = after_letter ? c.toLower() : c.toUpper();
            after_letter = true;
        } else {
            after_letter = false;
        }
    }
    return out;
}

std::string number_text(double v, bool whole) {
    // The limit keeps the cast well inside the int64 range; larger, fractional or non-finite
    // values take the float form even for a whole field.
    if (whole && std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
        return std::to_string(static_cast<std::int64_t>(v));
    return py::float_repr(v);
}

std::string stored_text(const Json& v) {
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    if (v.is_number()) return py::float_repr(v.get<double>());
    if (v.is_string()) return v.get<std::string>();
    return {};
}

std::optional<double> read_number(const QString& text) {
    std::string t = text.trimmed().toStdString();
    // "1,5" reads as 1.5 and "1,000" as 1, since a comma is never a thousands separator.
    for (char& c : t)
        if (c == ',') c = '.';
    return py::parse_float(t);
}

Json field_value(const GameplayField& field, double v) {
    if (field.whole) return static_cast<std::int64_t>(std::trunc(v));
    return py::round_half_even(v, 2);
}

}  // namespace ostrel::qtui::horror
