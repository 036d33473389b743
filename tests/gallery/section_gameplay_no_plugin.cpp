// Survival's Gameplay page on a server without the Felnor plugin: Mining Brightness and the God Kit
// Pickaxe are saved as on, the plugin refuses both (the snapshot's "plugin/refused"), so their pills
// read "not in effect" and each card says what it needs and where the plugin goes; Brighter End is
// off and reads as before.

#include <QHBoxLayout>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/qtui/gameplay/gameplay_page.hpp"
#include "sample_data.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {
namespace {

void build(QWidget* parent, const qtui::theme::ThemeTable&) {
    static testing::StillServices services([] {
        Json cfg = load_config(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
        cfg["gameplay"] = Json{{"mining_brightness", true}, {"bright_end", false}, {"god_pickaxe_3x3", true}};
        cfg.erase("_path");  // a still picture: nothing is ever written
        return std::make_shared<const Json>(std::move(cfg));
    }());
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    auto* page = new qtui::gameplay::GameplayPage(services, false);
    row->addWidget(page, 1);
    Json snap = testing::survival_live_snapshot();
    const std::string advice = "Felnor.jar is missing beside Velmora; put it in C:/Velmora/plugin";
    snap["plugin"] = {{"refused",
                       {{"mining_brightness", "Mining Brightness needs the Felnor plugin 1.8: " + advice},
                        {"bright_end", "Brighter End needs the Felnor plugin 1.19: " + advice},
                        {"god_pickaxe_3x3",
                         "God Kit Pickaxe and viewer-mob focus need the Felnor plugin 1.9: " + advice}}}};
    page->refresh(snap);
}

}  // namespace

GallerySection gameplay_no_plugin{{"gameplay_no_plugin", QSize(1100, 1300), build, {}, {}}};

}  // namespace ostrel::gallery
