// The chip field (one chip hovered) on a card, block swatches of the colour table and hints, and
// two save bars: unsaved changes, and a refused save with its reason.

#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/kit/stage/blocks.hpp"
#include "ostrel/qtui/kit/stage/chip_field.hpp"
#include "ostrel/qtui/kit/stage/save_bar.hpp"

namespace ostrel::gallery {

namespace {

// A row of named swatches at 14 and 16 px.
class Swatches : public QWidget {
public:
    // Room for the four rows that 20 names make: the last starts at 3 * 36 = 108 and its text ends
    // at 132.
    Swatches() { setFixedHeight(150); }

protected:
    void paintEvent(QPaintEvent*) override {
        const char* names[] = {"tnt",        "water",         "lava",       "magma_block",  "honey_block",
                               "sand",       "diamond",       "gold_block", "obsidian",     "slime_block",
                               "Oak Fence",  "Stained Glass", "Spruce Log", "Iron Ore",     "White Wool",
                               "Tall Grass", "cobblestone",   "Netherrack", "Stone Bricks", "Cherry Leaves"};
        QPainter p(this);
        QFont f = font();
        f.setPixelSize(12);
        p.setFont(f);
        int i = 0;
        for (const char* name : names) {
            // Five to a row: index 7 gives column 2, row 1, so its swatch and name start at x 300,
            // y 36.
            int col = i % 5;
            int row = i / 5;
            QPointF at(col * 150, row * 36);
            qtui::stage::paint_block(p, QRectF(at.x(), at.y() + 4, 16, 16), qtui::stage::block_color(name));
            // Set for each name after paint_block has used the same painter, so the text colour
            // does not depend on what the swatch left behind.
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(QRectF(at.x() + 24, at.y(), 120, 24), Qt::AlignVCenter | Qt::AlignLeft, name);
            ++i;
        }
    }
};

// An empty widget to carry a save bar. It has no layout or size hint to claim space, so the
// minimum height keeps it from collapsing in the column.
class Page : public QWidget {
public:
    Page() {
        setMinimumHeight(110);
        setAttribute(Qt::WA_StyledBackground, false);
    }
};

void build(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* v = new QVBoxLayout(parent);
    v->setContentsMargins(32, 28, 32, 16);
    v->setSpacing(16);
    auto* card = glass_frame("Card");
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(24, 20, 24, 20);
    inner->setSpacing(12);
    auto* title = new QLabel("Blocks chat may not vote for");
    title->setProperty("role", "cardTitle");
    inner->addWidget(title);
    auto* field = new qtui::stage::ChipField({"honey_block", "tnt", "magma_block", "powder_snow", "cobweb",
                                              "Oak Fence", "diamond_block", "sculk_vein"});
    field->setObjectName("Chips");
    // Text still being typed: it is set in the edit without Return, so the field is pictured in
    // mid-entry.
    field->add_edit()->setText("san");
    inner->addWidget(field);
    inner->addWidget(new Swatches);
    v->addWidget(card);
    for (const char* error : {"", "Enter a whole number of seconds"}) {
        auto* page = new Page;
        auto* bar = new qtui::stage::SaveBar(page, [] {});
        // The save callback is empty, as nothing is saved here. The error text travels as a
        // property on the bar, for after_show to read.
        bar->setProperty("error", QString(error));
        v->addWidget(page);
    }
}

void after_show(QWidget* root) {
    // Each bar brings its own text, so the order of the search does not matter: the empty one
    // shows plain unsaved changes, the other the refused save.
    for (auto* bar : root->findChildren<qtui::stage::SaveBar*>()) {
        bar->set_dirty(true, bar->property("error").toString());
    }
    if (auto* field = root->findChild<qtui::stage::ChipField*>("Chips")) {
        auto chips = field->findChildren<qtui::stage::Chip*>();
        if (chips.size() > 1) {
            // No real pointer hovers over the picture, so the enter event is made by hand.
            // sendEvent delivers it before returning, which is why it may live on the stack.
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(chips[1], &enter);
        }
    }
}

GallerySection chips{{"chips_savebar", QSize(1000, 720), build, after_show, {}}};

}  // namespace

}  // namespace ostrel::gallery
