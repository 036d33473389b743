// The Gameplay page's cards below the status grid: the three live switches (Mining Brightness on,
// Brighter End off, 3x3 mining on), Spawning & limits with an unsaved edit refused by the checks
// (left), and the block modes' variant without the chat-mob column, clean (right).

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/qtui/gameplay/gameplay_page.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {
namespace {

using qtui::gameplay::GameplayPage;

void build_cards(QWidget* parent, const qtui::theme::ThemeTable&) {
    static testing::StillServices services([] {
        Json cfg = load_config(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
        cfg["gameplay"] = Json{{"mining_brightness", true}, {"bright_end", false}};
        cfg.erase("_path");  // a still picture: nothing is ever written
        return std::make_shared<const Json>(std::move(cfg));
    }());
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* survival = new GameplayPage(services, false);
    survival->limit_fields["max_active"]->setText("0");
    survival->limit_fields["window_s"]->setText("");
    survival->_limits_edited();
    survival->save_limits();
    row->addWidget(survival, 1);
    auto* blocks = new GameplayPage(services, false);
    blocks->block_mode();
    row->addWidget(blocks, 1);
}

}  // namespace

GallerySection gameplay_cards{{"gameplay_cards", QSize(1800, 1700), build_cards, {}, {}}};

}  // namespace ostrel::gallery
