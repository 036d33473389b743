/*
 * Turns a block name into a colour by exact table lookup, then by word search, then by a computed
 * hue, and paints a small swatch from a colour.
 */
#include "ostrel/qtui/kit/stage/blocks.hpp"

#include <QPainter>
#include <algorithm>

namespace ostrel::qtui::stage {

namespace {

QColor hex(std::string_view text) { return QColor(QString::fromLatin1(text.data(), qsizetype(text.size()))); }

}  // namespace

QColor block_color(const QString& name) {
    QString key = name.trimmed().toLower();
    key.replace(QChar(' '), QChar('_'));
    const std::string utf8 = key.toStdString();
    for (const auto& [id, colour] : BLOCK_COLORS) {
        if (utf8 == id) return hex(colour);
    }
    // Table order decides between several hits: "oak_log" gets the oak colour, because "oak"
    // stands before "log".
    for (const auto& [word, colour] : BLOCK_HINTS) {
        if (utf8.find(word) != std::string::npos) return hex(colour);
    }
    // By code points, so a character outside the basic plane counts once.
    long long sum = 0;
    // Weighting by position makes order count: "ab" gives 97 + 2 * 98 = 293, "ba" gives 98 + 2 *
    // 97 = 292.
    long long position = 1;
    for (char32_t cp : key.toUcs4()) sum += static_cast<long long>(cp) * position++;
    return QColor::fromHsl(int(sum % 360), 120, 150);
}

void paint_block(QPainter& p, const QRectF& r, const QColor& col) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, col.darker(135));
    p.fillRect(QRectF(r.left(), r.top(), r.width(), r.height() * 0.45), col);
    double px = std::max(2.0, r.width() / 6);
    p.fillRect(QRectF(r.left() + px, r.top() + 0.6 * px, px, px), col.lighter(135));
    p.restore();
}

}  // namespace ostrel::qtui::stage
