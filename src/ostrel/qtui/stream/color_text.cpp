/*
 * Brings typed colour text into one normal form, or refuses it, and wraps Qt's colour dialog as a
 * PickColor.
 */
#include "ostrel/qtui/stream/color_text.hpp"

#include <QColorDialog>
#include <string>

#include "ostrel/util/text.hpp"

namespace ostrel::qtui::stream {

std::optional<QString> parse_hex(std::string_view text) {
    const std::string stripped = py_strip(text);
    std::string_view rest = stripped;
    while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
    // The size is in bytes, and the loop below accepts ASCII digits only. "##12ab3F" has six left
    // and becomes "#12AB3F"; "#12ab" has four and is refused.
    if (rest.size() != 6) return std::nullopt;
    std::string out = "#";
    for (const char c : rest) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return std::nullopt;
        out += (c >= 'a' && c <= 'f') ? char(c - 'a' + 'A') : c;
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

std::optional<QString> parse_hex(const QString& text) { return parse_hex(text.toStdString()); }

QColor dialog_pick_color(const QColor& initial, QWidget* parent, const QString& title) {
    return QColorDialog::getColor(initial, parent, title);
}

}  // namespace ostrel::qtui::stream
