// The launcher's sidebar pieces: the brand row, navigation and game rows (checked, hovered,
// running, external, a game without art), the status pill in every tone, each in its full and its
// compact form, on the sidebar's dark panel; and the cover drawing with and without art.

#include <QCoreApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/launcher/brand_row.hpp"
#include "ostrel/qtui/launcher/cover.hpp"
#include "ostrel/qtui/launcher/nav_row.hpp"
#include "ostrel/qtui/launcher/status_pill.hpp"

namespace ostrel::gallery {

namespace {

using namespace qtui::launcher;

QWidget* column(QWidget* parent, int width) {
    auto* panel = new QWidget(parent);
    panel->setFixedWidth(width);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, qtui::tokens::qc(qtui::tokens::BG_2));
    panel->setPalette(pal);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(10, 12, 10, 12);
    v->setSpacing(2);
    v->addWidget(new BrandRow);
    struct Nav {
        const char* text;
        const char* icon;
        const char* mark;
        bool checked;
    };
    for (const Nav& n : {Nav{"Home", "home", "", true}, Nav{"Library", "library", "", false},
                         Nav{"Store", "store", "external", false}, Nav{"Support", "support", "external", false}}) {
        auto* row = new NavRow(n.text, n.icon);
        row->mark = n.mark;
        row->setChecked(n.checked);
        v->addWidget(row);
    }
    struct Game {
        const char* name;
        const char* mode;
    };
    for (const Game& g : {Game{"Survival", "survival"}, Game{"Parkour", "parkour"}, Game{"Horror", "horror"},
                          Game{"Block Destruction", "blocks"}, Game{"Chunk Replacement", "replace"},
                          Game{"Dropper", "dropper"}, Game{"Playrooms", "playrooms"}, Game{"No art yet", "nope"}}) {
        auto* row = new NavRow(g.name, {}, g.mode);
        if (std::string_view(g.mode) == "survival") row->mark = "running";
        if (std::string_view(g.mode) == "parkour") row->setProperty("gallery_hover", true);
        row->setToolTip(g.name);
        v->addWidget(row);
    }
    v->addStretch(1);
    struct Tone {
        const char* text;
        const char* tone;
    };
    for (const Tone& t : {Tone{"LIVE", "ok"}, Tone{"Reconnecting", "warn"}, Tone{"Not LIVE", "muted"},
                          Tone{"Other tone", "other"}}) {
        auto* pill = new StatusPill;
        pill->set(t.text, t.tone);
        v->addWidget(pill);
    }
    return panel;
}

void build_launcher(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(24);
    row->addWidget(column(parent, 252));
    row->addWidget(column(parent, 72));
    // Covers: art at zoom 1 and 1.05, a game without art, and the small icon size.
    auto* covers = new QLabel(parent);
    QImage img(360, 560, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw_cover(p, QRectF(0, 0, 320, 180), "blocks", 22);
    draw_cover(p, QRectF(0, 190, 320, 180), "horror", 22, 1.05);
    draw_cover(p, QRectF(0, 380, 200, 120), "nope", 16);
    draw_cover(p, QRectF(220, 380, 32, 22), "dropper", 5);
    p.end();
    covers->setPixmap(QPixmap::fromImage(img));
    row->addWidget(covers, 0, Qt::AlignTop);
    row->addStretch(1);
}

void hover_rows(QWidget* root) {
    for (auto* r : root->findChildren<NavRow*>())
        if (r->property("gallery_hover").toBool()) {
            QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(r, &e);
        }
}

GallerySection launcher{{"launcher", QSize(860, 640), build_launcher, hover_rows, {}}};

}  // namespace

}  // namespace ostrel::gallery
