#include "ostrel/qtui/kit/stage/covers.hpp"

#include <map>
#include <string>

#include "ostrel/qtui/kit/look/cover_art.hpp"

namespace ostrel::qtui::stage {

namespace {

// Made on first use: no pixmap exists before the application does.
std::map<std::string, QPixmap, std::less<>>& store() {
    static std::map<std::string, QPixmap, std::less<>> covers;
    return covers;
}

}  // namespace

std::optional<QPixmap> cover(std::string_view mode) {
    auto& covers = store();
    if (auto it = covers.find(mode); it != covers.end()) return it->second;
    auto data = cover_art::png(mode);
    if (!data) return std::nullopt;
    QPixmap pm;
    if (!pm.loadFromData(*data) || pm.isNull()) return std::nullopt;
    return covers.emplace(std::string(mode), pm).first->second;
}

bool cover_stored(std::string_view mode) { return store().find(mode) != store().end(); }

}  // namespace ostrel::qtui::stage
