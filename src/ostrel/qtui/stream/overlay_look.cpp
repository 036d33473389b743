/*
 * Resolves the overlay's look from the configuration and draws its shadowed text. overlay_bg and
 * chroma both go through overlay_settings, so colour and key flag come from the same section.
 */
#include "ostrel/qtui/stream/overlay_look.hpp"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "ostrel/qtui/stream/look_values.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::qtui::stream {

const Json& overlay_settings(const Json& cfg) {
    static const Json empty = Json::object();
    const std::string mode = text_or(cfg, "mode", "");
    for (const char* own : {"horror", "playrooms"}) {
        const Json& section = json_member(cfg, own);
        // A mode whose own section is missing or null falls through to `parkour`. The reference
        // returned points into `cfg`, which must outlive it.
        if (mode == own && !section.is_null()) return section;
    }
    const Json& parkour = json_member(cfg, "parkour");
    return parkour.is_null() ? empty : parkour;
}

QColor overlay_bg(const Json& cfg) {
    const Json& s = overlay_settings(cfg);
    const std::string background = text_or(s, "overlay_background", "");
    if (background == "green") return GREEN_KEY;
    if (background == "custom") return color_or(s, "overlay_color", QColor("#FF00FF"));
    return DARK_PANEL;
}

bool chroma(const Json& cfg) {
    const std::string background = text_or(overlay_settings(cfg), "overlay_background", "");
    return background == "green" || background == "custom";
}

// Integer division: 48 px gives an offset of 4, while 12 px would give 1 and is raised to 2.
int mc_shadow(int size) { return std::max(2, size / 12); }

QFont mc_font(int size) {
    QFont f(QStringLiteral("Arial Black"));
    f.setWeight(QFont::Black);
    f.setPixelSize(size);
    f.setLetterSpacing(QFont::AbsoluteSpacing, size * 0.04);
    return f;
}

void mc_text(QPainter& p, const QRectF& rect, const QString& text, int size, const QColor& color,
             Qt::Alignment align) {
    p.setFont(mc_font(size));
    const int sh = mc_shadow(size);
    p.setPen(QColor(40, 40, 40));
    // The shadow goes down first so that the coloured text covers it where they overlap.
    p.drawText(rect.translated(sh, sh), int(align), text);
    p.setPen(color);
    p.drawText(rect, int(align), text);
}

}  // namespace ostrel::qtui::stream
