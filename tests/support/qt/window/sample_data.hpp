#pragma once

// Sample data the gallery and the window benchmarks share: a gift catalogue with drawn pictures,
// the shipped actions with a gift table, and a live Survival snapshot. Needs OSTREL_SOURCE_DIR.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QString>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/gifts/catalog.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::testing {

// Writes a catalogue of `gifts` (id, name) into `state`, coins `id % 100 + coin_offset`, each with
// a drawn round picture in gift_icons/.
inline void write_sample_catalog(const std::filesystem::path& state,
                                 const std::vector<std::pair<int, const char*>>& gifts, int coin_offset) {
    const char* colours[] = {"#FF5A7A", "#7A6BFF", "#F5B642", "#FF7AC8", "#4FD1C5", "#9B7BFF"};
    Json list = Json::array();
    int n = 0;
    std::filesystem::create_directories(state / "gift_icons");
    for (const auto& [id, name] : gifts) {
        list.push_back(Json{
            {"id", id}, {"name", name}, {"coins", id % 100 + coin_offset}, {"image", "http://127.0.0.1:9/x.png"}});
        QImage img(168, 168, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QRadialGradient rg(QPointF(70, 64), 90);
        rg.setColorAt(0, QColor("#FFFFFF"));
        rg.setColorAt(0.35, QColor(colours[n % 6]));
        rg.setColorAt(1, QColor(colours[n % 6]).darker(180));
        p.setBrush(rg);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(14, 14, 140, 140));
        p.end();
        img.save(QString::fromStdString((state / "gift_icons" / (std::to_string(id) + ".png")).string()));
        ++n;
    }
    write_atomic(state / gift_catalog::CATALOG_FILE, Json{{"fetched_at", 1.7e9}, {"gifts", list}}.dump());
}

// The shipped configuration's actions with `gifts` as the gift table.
inline Json shipped_actions_with(Json gifts) {
    const Json shipped =
        parse_json(read_text(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
    Json cfg = Json::object();
    cfg["actions"] = shipped["actions"];
    cfg["gifts"] = std::move(gifts);
    return cfg;
}

// Survival on air: a player in the world, a vote round with six mobs, a pool generating.
inline Json survival_live_snapshot() {
    return Json::parse(R"({
      "ready": true,
      "tiktok": {"state": "CONNECTED", "username": "anna", "detail": ""},
      "mc": {"online": true, "player": "Anna", "server_running": true},
      "end_destroyed": false, "paused": false, "block": null,
      "pool": {"ready": 2, "generating": 1, "error": "", "switching": false, "switch_status": ""},
      "votes": {"open": {"zombie": 14, "creeper": 9, "skeleton": 5, "ender_dragon": 2, "pig": 1, "cow": 1},
                "next_s": 7.3, "last": null,
                "stats": {"votes": 64, "comments": 120, "rounds_won": 6}}
    })");
}

}  // namespace ostrel::testing
