#include "ostrel/qtui/kit/stage/covers.hpp"

#include <QImage>
#include <map>
#include <numeric>
#include <string>

#include "ostrel/qtui/kit/look/cover_art.hpp"

namespace ostrel::qtui::stage {

namespace {

struct Stored {
    QPixmap pm;    // one pixel per art pixel
    int cell = 1;  // the art pixel's side in the file's picture
};

// Made on first use: no pixmap exists before the application does.
std::map<std::string, Stored, std::less<>>& store() {
    static std::map<std::string, Stored, std::less<>> covers;
    return covers;
}

bool uniform_cells(const QImage& img, int cell) {
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        const auto* top = reinterpret_cast<const QRgb*>(img.constScanLine(y - y % cell));
        for (int x = 0; x < img.width(); ++x)
            if (row[x] != top[x - x % cell]) return false;
    }
    return true;
}

}  // namespace

int pixel_art_cell(const QImage& picture) {
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    const int g = std::gcd(img.width(), img.height());
    // The largest square that tiles the picture in single colours; most candidates fail at once.
    for (int cell = g; cell > 1; --cell)
        if (g % cell == 0 && uniform_cells(img, cell)) return cell;
    return 1;
}

std::optional<QPixmap> cover(std::string_view mode) {
    auto& covers = store();
    if (auto it = covers.find(mode); it != covers.end()) return it->second.pm;
    auto data = cover_art::png(mode);
    if (!data) return std::nullopt;
    QImage img;
    if (!img.loadFromData(*data) || img.isNull()) return std::nullopt;
    // The covers are pixel art blown up to 1280 x 720: decoded at that size they held 3.7 MB each
    // for the whole run. One pixel per art pixel draws the same under nearest-pixel sampling.
    const int cell = pixel_art_cell(img);
    if (cell > 1)
        img = img.scaled(img.width() / cell, img.height() / cell, Qt::IgnoreAspectRatio,
                         Qt::FastTransformation);
    return covers.emplace(std::string(mode), Stored{QPixmap::fromImage(img), cell}).first->second.pm;
}

QPixmap full_size(const QPixmap& pm) {
    for (const auto& [mode, s] : store()) {
        if (s.pm.cacheKey() == pm.cacheKey() && s.cell > 1)
            return s.pm.scaled(s.pm.size() * s.cell, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    return pm;
}

bool cover_stored(std::string_view mode) { return store().find(mode) != store().end(); }

}  // namespace ostrel::qtui::stage
