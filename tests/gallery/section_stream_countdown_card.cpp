// The "Countdown window" card: collapsed with the defaults, and expanded ("More colours") over a
// custom look (custom background, larger timer, font digits, on-top off).

#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/qtui/stream/countdown_card.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {

namespace {

qtui::stream::CountdownCard* card(const Json& timer) {
    const Json cfg = {{"mode", "blocks"}, {"blocks", {{"timer", timer}}}};
    auto* services = new testing::StillServices(std::make_shared<const Json>(cfg));
    return new qtui::stream::CountdownCard(*services, blocks::settings(cfg), {}, {});
}

void build(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* v = new QVBoxLayout(parent);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(20);
    v->addWidget(card(Json::object()));
    auto* custom = card({{"background", "custom"},
                         {"bg_color", "#0047AB"},
                         {"size", 320},
                         {"digits", "font"},
                         {"on_top", false},
                         {"track_color", "#334155"}});
    custom->_more();
    v->addWidget(custom);
    v->addStretch(1);
}

GallerySection countdown_card_section{{"stream_countdown_card", QSize(1000, 1120), build, {}, {}}};

}  // namespace

}  // namespace ostrel::gallery
