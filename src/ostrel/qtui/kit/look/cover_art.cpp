#include "ostrel/qtui/kit/look/cover_art.hpp"

#include <QFile>
#include <QString>
#include <algorithm>
#include <array>

namespace ostrel::qtui::cover_art {

namespace {

constexpr std::array<std::string_view, 7> MODES = {"survival", "parkour", "horror",   "blocks",
                                                   "replace",  "dropper", "playrooms"};

}  // namespace

bool has_cover(std::string_view mode) { return std::find(MODES.begin(), MODES.end(), mode) != MODES.end(); }

std::optional<QByteArray> png(std::string_view mode) {
    // Only the known ids reach the resource path: an id is never a path.
    if (!has_cover(mode)) return std::nullopt;
    QFile file(QStringLiteral(":/covers/") + QString::fromUtf8(mode.data(), qsizetype(mode.size())) +
               QStringLiteral(".png"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

}  // namespace ostrel::qtui::cover_art
