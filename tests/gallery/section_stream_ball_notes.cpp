// The ball notifications window: four lines (adds in red, removes in green, one fading in, one
// fading out) stacked from the top on the custom magenta key, from the bottom on the dark panel and
// in the middle on a transparent window, aligned centre, left and right.

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/stream/ball_notes_window.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {

namespace {

QLabel* shot(const Json& pr) {
    auto* services = new testing::StillServices(
        std::make_shared<const Json>(Json{{"mode", "playrooms"}, {"playrooms", pr}}));
    qtui::stream::BallNotesWindow w(*services);
    w.push("+500 BALLS", "#FF3B3B");
    w.push("\u2212200 BALLS", "#33E06A");
    w.push("+1000 BALLS", "#FF3B3B");
    w.push("\u221250 BALLS", "#33E06A");
    w._tick();
    // Ages: held, held, fading out, fading in; the stack already at its places.
    const double now = qtui::motion::now();
    const double ages[] = {1.5, 1.0, 3.445, 0.11};
    for (std::size_t i = 0; i < w.active.size() && i < 4; ++i) w.active[i].born = now - ages[i];
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    auto* l = new QLabel;
    l->setPixmap(
        QPixmap::fromImage(img.scaled(img.size() / 2, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return l;
}

void build(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(24);
    grid->addWidget(captioned(shot(Json::object()), "custom #FF00FF, top, centre (half size)"), 0, 0);
    grid->addWidget(
        captioned(
            shot({{"notify_background", "dark"}, {"notify_anchor", "bottom"}, {"notify_align", "left"}}),
            "dark, bottom, left"),
        0, 1);
    grid->addWidget(captioned(shot({{"notify_background", "transparent"},
                                    {"notify_anchor", "middle"},
                                    {"notify_align", "right"}}),
                              "transparent, middle, right"),
                    0, 2);
}

GallerySection ball_notes_section{{"stream_ball_notes", QSize(1040, 560), build, {}, {}}};

}  // namespace

}  // namespace ostrel::gallery
