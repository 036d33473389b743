// The SAVE ME stream window: a countdown on the dark panel with its red frame and no gift picture
// ("?"), a countdown on chroma green with a picture (a wide cover, centred in its box), "SAVED!"
// on a custom magenta key, the empty window between countdowns, and a countdown on hold.

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/qtui/stream/save_me_window.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {

namespace {

QLabel* shot(const Json& section, const Json& pk) {
    auto* services = new testing::StillServices(
        std::make_shared<const Json>(Json{{"mode", "parkour"}, {"parkour", section}}));
    qtui::stream::SaveMeWindow w(*services, nullptr, [] { return 1000.0; });
    w.update_state(pk);
    auto* l = new QLabel;
    l->setPixmap(w.grab());
    return l;
}

void build(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(20);
    const std::string cover = std::string(OSTREL_SOURCE_DIR) + "/assets/covers/parkour.png";
    grid->addWidget(
        captioned(shot({{"overlay_background", "dark"}},
                       {{"reset", {{"remaining", 12.2}}}, {"save_gift", {{"name", "Rose"}, {"icon", ""}}}}),
                  "dark, 12.2 s, no picture"),
        0, 0);
    grid->addWidget(captioned(shot({{"overlay_background", "green"}},
                                   {{"reset", {{"remaining", 4.0}}},
                                    {"save_gift", {{"name", "Galaxy"}, {"icon", cover}}}}),
                              "green, 4 s, picture"),
                    0, 1);
    grid->addWidget(captioned(shot({{"overlay_background", "custom"}, {"overlay_color", "#FF00FF"}},
                                   {{"reset", nullptr}, {"notes", {{3, "SAVED!", "green", 999.0}}}}),
                              "custom, SAVED! 1 s ago"),
                    0, 2);
    grid->addWidget(
        captioned(shot({{"overlay_background", "dark"}}, {{"reset", nullptr}}), "between countdowns"), 0, 3);
    grid->addWidget(captioned(shot({{"overlay_background", "dark"}},
                                   {{"reset", {{"remaining", 44.2}, {"hold", "game not in a run"}}},
                                    {"save_gift", {{"name", "Rose"}, {"icon", ""}}}}),
                              "dark, on hold at 45 s"),
                    0, 4);
}

GallerySection save_me_section{{"stream_save_me", QSize(2150, 660), build, {}, {}}};

}  // namespace

}  // namespace ostrel::gallery
