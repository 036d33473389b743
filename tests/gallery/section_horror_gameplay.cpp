// The Murkfall Gameplay page as the main window shows it: the stored settings with a custom
// magenta background (left); a game program set, the green background, a refused Save with its
// message and the "Not saved" pill (right).

#include <QHBoxLayout>
#include <QLineEdit>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/qtui/horror/horror_gameplay_page.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {
namespace {

using qtui::horror::HorrorGameplayPage;

HorrorGameplayPage* page(testing::StillServices& services) {
    auto* p = new HorrorGameplayPage(services, {});
    p->set_kicker(QString::fromUtf8("Murkfall  \u00B7  Gameplay"));
    p->set_stage(std::string("horror"));
    qtui::polish_page(p);
    return p;
}

void build(QWidget* parent, const qtui::theme::ThemeTable&) {
    static testing::StillServices stored(std::make_shared<const Json>(Json::parse(R"({
        "mode": "horror",
        "horror": {"reset_seconds": 60, "punch_force": 1.0, "game_path": "", "auto_launch": false,
                   "overlay_background": "custom", "overlay_color": "#FF00FF"}
    })")));
    static testing::StillServices green(std::make_shared<const Json>(Json::parse(R"({
        "mode": "horror",
        "horror": {"reset_seconds": 45, "punch_force": 1.25,
                   "game_path": "/home/streamer/Games/Murkfall/Murkfall.exe", "auto_launch": true,
                   "overlay_background": "green", "overlay_color": "#00FF00"}
    })")));
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(page(stored), 1);
    auto* refused = page(green);
    refused->fields.at("reset_seconds")->setText("700");
    refused->saved_pill->set("Not saved", "warn");
    refused->save();
    row->addWidget(refused, 1);
}

}  // namespace

GallerySection horror_gameplay{{"horror_gameplay", QSize(2800, 1300), build, {}, {}}};

}  // namespace ostrel::gallery
