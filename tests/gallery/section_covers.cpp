// The seven covers as a contact sheet with their ids, and every gift action's icon by section.

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/kit/look/action_meta.hpp"
#include "ostrel/qtui/kit/look/cover_art.hpp"

namespace ostrel::gallery {

namespace {

// Draws two independent contact sheets, each filling a grid from a list of keys. build_covers
// decodes a PNG for each mode id and sets it over the id, three to a row. build_icons takes the
// action keys in the order action_meta gives and starts a new column at each section, with glyph
// and name side by side.
void build_covers(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(16);
    const char* modes[] = {"survival", "parkour", "horror", "blocks", "replace", "dropper", "playrooms"};
    int i = 0;
    for (const char* mode : modes) {
        auto* cell = new QWidget;
        auto* v = new QVBoxLayout(cell);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        auto* picture = new QLabel;
        QPixmap pm;
        // Without bytes the pixmap stays null and so does its scaled copy: the cell then shows the
        // id alone.
        if (auto bytes = qtui::cover_art::png(mode)) pm.loadFromData(*bytes, "PNG");
        picture->setPixmap(pm.scaled(384, 216, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        auto* id = new QLabel(mode);
        id->setProperty("role", "strong");
        v->addWidget(picture);
        v->addWidget(id);
        grid->addWidget(cell, i / 3, i % 3);
        ++i;
    }
}

void build_icons(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(24, 20, 24, 20);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(4);
    std::vector<std::string> keys;
    for (const auto& m : qtui::action_meta::META) keys.emplace_back(m.key);
    // One key added by hand, so the lookups below also run on a key that was not read from META.
    keys.emplace_back("streamer_added_action");
    int row = 0, col = 0;
    std::string_view current;
    for (const auto& key : qtui::action_meta::ordered(keys)) {
        auto section = qtui::action_meta::section(key);
        // A head is written whenever the section changes, so ordered must keep the keys of a
        // section together or its head would repeat.
        if (section != current) {
            if (row > 0) {
                row = 0;
                col += 1;
            }
            auto* head = new QLabel(QString::fromUtf8(section.data(), qsizetype(section.size())).toUpper());
            head->setProperty("role", "section");
            // Each column of the sheet is two grid columns, glyph and name: col 2 uses 4 and 5.
            // The head spans both and moves row on to 1.
            grid->addWidget(head, row++, col * 2, 1, 2);
            current = section;
        }
        // Keys fill rows 1 to 17. An 18th in the same section goes on in the next column, also
        // from row 1, leaving the head's row empty there.
        if (row > 17) {
            row = 1;
            col += 1;
        }
        auto* glyph = new QLabel;
        glyph->setPixmap(qtui::action_meta::icon(key).pixmap(48, 48));
        auto* name = new QLabel(QString::fromStdString(key));
        name->setProperty("role", "name");
        name->setToolTip(QString::fromUtf8(qtui::action_meta::description(key).data()));
        grid->addWidget(glyph, row, col * 2);
        grid->addWidget(name, row, col * 2 + 1);
        ++row;
    }
    // An empty row below the last key row takes the spare height, so the rows above stay close
    // together.
    grid->setRowStretch(19, 1);
}

GallerySection covers{{"covers", QSize(1260, 760), build_covers, {}, {}}};
GallerySection icons{{"action_icons", QSize(1720, 720), build_icons, {}, {}}};

}  // namespace

}  // namespace ostrel::gallery
