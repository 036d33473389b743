/*
 * Turns a token's colour text into a QColor, with the alpha taken from the end of the text.
 */
#include "ostrel/qtui/kit/look/tokens.hpp"

#include <QString>
#include <charconv>
#include <stdexcept>
#include <string>

namespace ostrel::qtui::tokens {

QColor qc(std::string_view hex, std::optional<int> alpha) {
    std::string_view digits = hex;
    while (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    // Appended, not "#" + string: GCC 12 warns (-Wrestrict) on the inlined concatenation.
    std::string name(1, '#');
    name.append(digits.substr(0, 6));
    QColor color(QString::fromLatin1(name.data(), qsizetype(name.size())));
    // "#FFFFFF14" leaves "FFFFFF14": white, with alpha 0x14, which is 20 of 255.
    if (digits.size() == 8) {
        std::string_view a = digits.substr(6, 2);
        int value = 0;
        // from_chars accepts a minus sign, so "-1" would otherwise parse as a number.
        if (!a.empty() && a.front() == '-')
            throw std::invalid_argument("invalid alpha in colour '" + std::string(hex) + "'");
        auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), value, 16);
        // Catches a half-read pair: in "1G" parsing stops after the 1.
        if (ec != std::errc() || end != a.data() + a.size()) {
            throw std::invalid_argument("invalid alpha in colour '" + std::string(hex) + "'");
        }
        color.setAlpha(value);
    }
    if (alpha) color.setAlpha(*alpha);
    return color;
}

}  // namespace ostrel::qtui::tokens
