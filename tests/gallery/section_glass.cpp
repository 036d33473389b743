// Cards named "Card" and "Tile" over a vivid test backdrop: milk glass at night, the sheet's
// plain cards in the light theme.

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/kit/look/cardstyle.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"

namespace ostrel::gallery {

namespace {

// The card of the widget kit, reduced to what the glass needs.
class GlassCard : public QFrame {
public:
    // paintEvent compares this name, so it alone decides whether the frame gets glass; a name
    // other than Card or Tile leaves a plain QFrame.
    explicit GlassCard(const char* name) { setObjectName(name); }

protected:
    void paintEvent(QPaintEvent* e) override {
        auto* m = qtui::theme::manager();
        bool glass = objectName() == "Card" || objectName() == "Tile";
        // The glass goes down before QFrame paints, so the frame's own drawing lies on top of it.
        // In a light theme, or while there is no theme manager, only the QFrame part runs.
        if (glass && m && m->t().night()) qtui::cardstyle::paint(this);
        QFrame::paintEvent(e);
    }
};

}  // namespace

// Kept out of the unnamed namespace so that other sections can use it, as the indicators section
// does. The frame has no parent yet, so the caller must put it into a layout or own it.
QFrame* glass_frame(const char* object_name) { return new GlassCard(object_name); }

namespace {

void blobs(QPainter& p, QRect r) {
    struct Blob {
        double x, y, radius;
        QColor color;
    };
    const Blob list[] = {
        {0.18, 0.30, 0.35, QColor(155, 123, 255, 200)},
        {0.55, 0.70, 0.30, QColor(255, 122, 200, 170)},
        {0.85, 0.25, 0.28, QColor(255, 207, 122, 160)},
        {0.40, 0.05, 0.20, QColor(52, 211, 153, 120)},
    };
    for (const auto& b : list) {
        // Centres are fractions of the width and height, but the radius is a fraction of the width
        // alone, so the blobs stay circular in any shape of area. In 1100 by 560 the first one is
        // centred at 198, 168 with radius 385.
        QRadialGradient g(QPointF(r.width() * b.x, r.height() * b.y), r.width() * b.radius);
        QColor edge = b.color;
        edge.setAlpha(0);
        g.setColorAt(0, b.color);
        g.setColorAt(1, edge);
        // Past its radius a gradient goes on with its last stop, here alpha 0, so filling the
        // whole area leaves the earlier blobs visible.
        p.fillRect(r, g);
    }
}

void build(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(40, 40, 40, 40);
    grid->setSpacing(28);
    const char* names[] = {"Card", "Tile", "Card", "Tile", "Card", "Tile"};
    for (int i = 0; i < 6; ++i) {
        auto* card = new GlassCard(names[i]);
        card->setMinimumSize(300, 200);
        auto* v = new QVBoxLayout(card);
        v->setContentsMargins(24, 20, 24, 20);
        auto* kicker = new QLabel(i % 2 ? "TILE" : "CARD");
        kicker->setProperty("role", "kicker");
        auto* title = new QLabel(i % 2 ? "Milk glass tile" : "Milk glass card");
        title->setProperty("role", "cardTitle");
        auto* value = new QLabel(QString::number(1200 + 37 * i));
        value->setProperty("role", "statValue");
        auto* note = new QLabel("Blurred backdrop behind, edge and top light");
        note->setProperty("role", "muted");
        v->addWidget(kicker);
        v->addWidget(title);
        v->addWidget(value);
        v->addStretch(1);
        v->addWidget(note);
        // Three cards to a row: i = 4 lands in row 1, column 1, as a Tile with the value 1348.
        grid->addWidget(card, i / 3, i % 3);
    }
}

GallerySection section{{"glass", QSize(1100, 560), build, {}, blobs}};

}  // namespace

// A widget over a centred muted caption.
QWidget* captioned(QWidget* w, const char* text) {
    auto* cell = new QWidget;
    auto* v = new QVBoxLayout(cell);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    // The alignment keeps the widget at its own width; without it the layout would stretch it to
    // the width of the cell.
    v->addWidget(w, 0, Qt::AlignHCenter);
    auto* note = new QLabel(text);
    note->setProperty("role", "muted");
    note->setAlignment(Qt::AlignHCenter);
    v->addWidget(note);
    return cell;
}

}  // namespace ostrel::gallery
