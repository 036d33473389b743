// Pills of every tone and size, a loading and a loaded statistic tile, and the painted indicators: dots in
// tokens and fixed colours, bars at 0, 0.01, 0.5 and 1 (10 and 6 px), and world thumbnails of seeds 0, 1234
// and a world seed.

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/kit/widgets/indicators.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/stat_tile.hpp"

namespace ostrel::gallery {

namespace {

void build(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* v = new QVBoxLayout(parent);
    v->setContentsMargins(32, 28, 32, 28);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(10);
    // Each tone is also the pill's text, so the picture names the tone it shows.
    for (const char* tone : {"muted", "ok", "warn", "accent", "gold"})
        pills->addWidget(new qtui::widgets::Pill(tone, tone));
    pills->addWidget(new qtui::widgets::Pill("Saved", "ok", true));
    pills->addWidget(new qtui::widgets::Pill("Offline", "warn", true));
    pills->addStretch(1);
    v->addLayout(pills);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(16);
    // set is never called on this tile, and that is what keeps it in its loading state.
    tiles->addWidget(new qtui::widgets::StatTile("Gifts today"));
    auto* loaded = new qtui::widgets::StatTile("Viewers");
    loaded->set("1,234", "+56 in the last hour", "ok");
    tiles->addWidget(loaded);
    auto* warn = new qtui::widgets::StatTile("Queue");
    warn->set("18", "Waiting for the server", "warn");
    tiles->addWidget(warn);
    v->addLayout(tiles);
    // The name Card makes this frame paint milk glass in the night theme. It has no parent until
    // it is added to the column at the end of this function.
    auto* card = glass_frame("Card");
    auto* grid = new QGridLayout(card);
    grid->setContentsMargins(24, 20, 24, 20);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(12);
    // Counts the grid rows through all the blocks below: the dots take row 0, the four bar values
    // rows 1 to 4, and the thumbnails row 5. A block that doesn't advance it would be drawn over
    // by the next.
    int row = 0;
    auto* dots = new QHBoxLayout;
    // Theme tokens and fixed hex colours go through the same argument; the tokens can follow the
    // theme, the hex values can't.
    for (const char* c : {"muted", "accent", "ok_fg", "warn_fg", "#34D399", "#F87171"}) {
        dots->addWidget(new qtui::widgets::Dot(10, c));
        auto* name = new QLabel(c);
        name->setProperty("role", "muted");
        dots->addWidget(name);
        dots->addSpacing(10);
    }
    dots->addStretch(1);
    grid->addLayout(dots, row++, 0, 1, 3);
    // 0.01 is there to show how a nearly empty bar is drawn, beside the true 0.
    for (double value : {0.0, 0.01, 0.5, 1.0}) {
        auto* label = new QLabel(QString::number(value));
        label->setProperty("role", "muted");
        grid->addWidget(label, row, 0);
        auto* bar = new qtui::widgets::Bar(10);
        bar->set(value);
        grid->addWidget(bar, row, 1);
        // The thin bar also passes a fixed colour, while the thick one keeps its default.
        auto* thin = new qtui::widgets::Bar(6);
        thin->set(value, "#34D399");
        grid->addWidget(thin, row, 2);
        ++row;
    }
    auto* thumbs = new QHBoxLayout;
    thumbs->setSpacing(16);
    // The casts give the list a single 64-bit type. The last seed doesn't fit into 32 bits, so it
    // must not pass through an int on its way to the thumbnail.
    for (std::int64_t seed : {std::int64_t(0), std::int64_t(1234), std::int64_t(-4172144997902289642)}) {
        auto* big = new qtui::widgets::Thumb(150, std::nullopt, 12, seed);
        // No width was given to the constructor, so it is fixed here and the row's spare space
        // goes to the stretch at the end.
        big->setFixedWidth(220);
        thumbs->addWidget(big);
        thumbs->addWidget(new qtui::widgets::Thumb(56, 40, 8, seed));
    }
    thumbs->addStretch(1);
    grid->addLayout(thumbs, row++, 0, 1, 3);
    v->addWidget(card);
}

GallerySection indicators{{"indicators", QSize(1100, 760), build, {}, {}}};

}  // namespace

}  // namespace ostrel::gallery
