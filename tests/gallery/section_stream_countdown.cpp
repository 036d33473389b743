// The countdown stream window's frames: the defaults running, the warning and danger spans (the
// pulse at its widest), paused, deleting, no summary yet, the font digits, each background, and the window at
// 800 px.

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/qtui/stream/countdown_painter.hpp"
#include "ostrel/qtui/stream/countdown_window.hpp"

namespace ostrel::gallery {

namespace {

// Copies the default timer settings and lays the changes over them key by key, so each frame names
// only what differs: {"digits": "font"} keeps the default colours and size. An empty object gives
// the plain defaults. The merge is one level deep, so a nested value is replaced whole.
Json look(const Json& changes = Json::object()) {
    Json tm = blocks::DEFAULT_SETTINGS()["timer"];
    for (auto it = changes.begin(); it != changes.end(); ++it) tm[it.key()] = it.value();
    return tm;
}

// Builds the live state that the painter gets beside the settings: voting, not paused, 60 s long.
// Changes can replace a key, as {"paused": true} does, or add a new one such as "deleting". The
// duration does not follow the first argument, so summary(120) has twice as much time left as the
// round lasts.
Json summary(double remaining, const Json& changes = Json::object()) {
    Json b = {{"remaining", remaining}, {"duration", 60}, {"phase", "voting"}, {"paused", false}, {"t", 0}};
    for (auto it = changes.begin(); it != changes.end(); ++it) b[it.key()] = it.value();
    return b;
}

// One frame as the window paints it (a cleared background shows the page behind).
QLabel* frame(const Json& tm, const Json& b, double remaining, double shown_scale = 1.0) {
    // The window's own rule gives the size, so a "size" of 800 in the settings yields a larger
    // image without any change here.
    const QSize size = qtui::stream::CountdownWindow::size_for(tm);
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The inner block destroys the painter, and so ends painting, before the image is turned
        // into a pixmap.
        QPainter p(&img);
        qtui::stream::CountdownPainter().paint(p, QSizeF(size), tm, b, remaining);
    }
    auto* l = new QLabel;
    // At scale 1.0 the image is used pixel for pixel, without smoothing. The exact comparison
    // holds because the default is the literal 1.0.
    l->setPixmap(QPixmap::fromImage(
        shown_scale == 1.0
            ? img
            : img.scaled(img.size() * shown_scale, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return l;
}

// The first row steps through the states of a countdown and the second mostly through its looks.
// Each time left is written twice, once in the summary and once as the frame's own argument; keep
// the two equal, or the painter is handed two different times.
void build(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(20);
    const Json dark = look({{"background", "dark"}});
    grid->addWidget(captioned(frame(look(), summary(45), 45), "defaults, 45 s"), 0, 0);
    grid->addWidget(captioned(frame(look(), summary(8), 8), "warning, 8 s"), 0, 1);
    grid->addWidget(captioned(frame(look(), summary(4), 4), "danger, 4 s, pulse 1.0"), 0, 2);
    grid->addWidget(captioned(frame(dark, summary(3, {{"paused", true}}), 3), "paused, dark"), 0, 3);
    // The doubled braces around "n" make the object {"n": 1}; with a single pair the JSON library
    // would build the array ["n", 1].
    grid->addWidget(captioned(frame(dark, summary(0, {{"phase", "deleting"}, {"deleting", {{"n", 1}}}}), 0),
                              "deleting, dark"),
                    0, 4);
    // An empty object rather than summary(0): the painter finds no remaining time, phase or paused
    // flag at all.
    grid->addWidget(captioned(frame(look(), Json::object(), 0), "no summary yet"), 1, 0);
    grid->addWidget(captioned(frame(look({{"digits", "font"}}), summary(45), 45), "font digits"), 1, 1);
    grid->addWidget(captioned(frame(look({{"digits", "font"}, {"background", "dark"}}), summary(120), 120),
                              "font digits, 120 s"),
                    1, 2);
    grid->addWidget(
        captioned(frame(look({{"background", "custom"}, {"bg_color", "#FF00FF"}}), summary(45), 45),
                  "custom #FF00FF"),
        1, 3);
    grid->addWidget(
        captioned(frame(look({{"background", "transparent"}}), summary(45, {{"paused", true}}), 45),
                  "transparent, paused"),
        1, 4);
}

void build_800(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* v = new QVBoxLayout(parent);
    v->setContentsMargins(24, 24, 24, 24);
    v->addWidget(
        captioned(frame(look({{"size", 800}, {"background", "dark"}}), summary(7, {{"paused", true}}), 7),
                  "800 px, paused at 7 s"),
        0, Qt::AlignLeft | Qt::AlignTop);
}

GallerySection countdown_section{{"stream_countdown", QSize(1500, 760), build, {}, {}}};
GallerySection countdown_800_section{{"stream_countdown_800", QSize(860, 1020), build_800, {}, {}}};

}  // namespace

}  // namespace ostrel::gallery
