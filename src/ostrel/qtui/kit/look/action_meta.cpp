/*
 * Answers every question about an action key from the constant META table, with fallbacks for keys
 * it lacks. Lookups share one linear scan; sorting ranks each key by its section's place in
 * SECTIONS, and icons are painted on first request, then served from a map.
 */
#include "ostrel/qtui/kit/look/action_meta.hpp"

#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <algorithm>
#include <map>

namespace ostrel::qtui::action_meta {

namespace {

const Meta* find(std::string_view key) {
    for (const auto& m : META) {
        if (m.key == key) return &m;
    }
    return nullptr;
}

// An unknown key falls under "Other" and so ranks last: "totem" gives 0, "nuke" 5, an unlisted key
// 8.
std::size_t section_rank(std::string_view key) {
    auto s = section(key);
    return std::size_t(std::find(SECTIONS.begin(), SECTIONS.end(), s) - SECTIONS.begin());
}

}  // namespace

std::string_view section(std::string_view key) {
    const Meta* m = find(key);
    return m ? m->section : std::string_view("Other");
}

std::string_view description(std::string_view key) {
    const Meta* m = find(key);
    return m ? m->description : std::string_view();
}

QIcon icon(std::string_view key) {
    // Never emptied, never destroyed: icons outlive nothing they depend on this way.
    static auto* icons = new std::map<std::string, QIcon, std::less<>>;
    // The transparent comparator lets the map be searched by string_view without building a
    // std::string.
    if (auto it = icons->find(key); it != icons->end()) return it->second;

    const Meta* m = find(key);
    std::string_view glyph = (m && !m->emoji.empty()) ? m->emoji : FALLBACK_EMOJI;
    QPixmap pixmap(48, 48);
    pixmap.setDevicePixelRatio(1.0);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is copied into the icon.
        QPainter p(&pixmap);
        QFont font("Segoe UI Emoji");
        font.setPixelSize(32);
        p.setFont(font);
        p.drawText(QRect(0, 0, 48, 48), Qt::AlignCenter,
                   QString::fromUtf8(glyph.data(), qsizetype(glyph.size())));
    }
    QIcon made(pixmap);
    icons->emplace(std::string(key), made);
    return made;
}

std::vector<std::string> ordered(const std::vector<std::string>& keys) {
    std::vector<std::string> out = keys;
    // Stability keeps the given order within a section.
    std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return section_rank(a) < section_rank(b);
    });
    return out;
}

}  // namespace ostrel::qtui::action_meta
